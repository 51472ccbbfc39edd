// bench_window: the main window as the program builds it, on the offscreen
// platform, timed on one photograph the way a photographer uses it, with the
// process's peak memory; velmora-cli's peaks on the same picture for comparison.
//   bench_window [IMAGE]      (default: the sample photograph scaled to 6000 x 4000)
// Prints one line per figure: "figure NAME VALUE" (seconds, milliseconds, megabytes
// or a ratio); ui_max_gap_ms is the longest the event loop went unserved during
// the method-2 start.
// Method 1 and method 2 each run in a process of their own, so that their peaks
// are apart.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "app/regions_page.h"
#include "app/window_program.h"
#include "kit/application.h"
#include "support/files.h"
#include "support/message_box.h"
#include "workflow/region_panel.h"

extern char** environ;

namespace velmora {
namespace {

namespace fs = std::filesystem;

void Figure(const char* name, double value) {
  std::printf("figure %-22s %.3f\n", name, value);
  std::fflush(stdout);
}

double Seconds(const std::function<void()>& work) {
  const auto t0 = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The process's peak resident memory so far, in MB.
double PeakMb() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return static_cast<double>(use.ru_maxrss) * 1024.0 / 1e6;
}

// Runs a program to its end; returns its peak resident memory in MB, or -1.
double RunChild(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  rusage use{};
  if (wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(use.ru_maxrss) * 1024.0 / 1e6;
}

void PumpUntil(const std::function<bool()>& done, int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Runs go to the window's worker thread: a figure lasts until the run has ended.
void WaitForRun(const TMainForm& form) {
  PumpUntil([&] { return !form.Running(); }, 600000);
}

void Click(QWidget* w, QPoint at, QEvent::Type type, Qt::MouseButtons held) {
  QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// One part ("m1" or "m2") in this process: the window built as main() builds it.
int RunPart(const std::string& part, const std::string& image, int argc, char** argv) {
  const fs::path home = fs::temp_directory_path() / ("velmora-bench-window-" + std::to_string(getpid()));
  fs::create_directories(home / "runtime");
  fs::permissions(home / "runtime", fs::perms::owner_all);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
  int code = 0;
  {
    TMApplication app(argc, argv);
    const SettingsPaths paths{(home / "velmora.ini").string(), (home / "velmora.wxc").string(),
                              ProgramFolder()};
    {
      SettingsStore store(paths);
      SessionSettings settings;
      settings.firstTime = false;
      settings.installed = true;
      store.WriteAtShutdown(settings);
    }
    WindowProgram program(paths);
    ConsoleInteraction console;  // a question would wait for nobody
    SetInteraction(&console);
    TMainForm& form = program.Window();
    form.show();
    PumpUntil([&] { return form.Ready() && form.Doc().HasSource(); }, 30000);

    bool opened = false;
    const double open = Seconds([&] { opened = form.OpenImage(image, true); });
    if (!opened) {
      std::fprintf(stderr, "bench_window: cannot open %s\n", image.c_str());
      code = 1;
    } else if (part == "m1") {
      Figure("open_s", open);
      Figure("peak_rss_open_mb", PeakMb());
      form.ShowPage(WindowPage::Method1);
      Figure("m1_start_s", Seconds([&] {
               form.StartClicked();
               WaitForRun(form);
             }));
      QApplication::processEvents();
      Figure("peak_rss_m1_mb", PeakMb());

    } else {
      form.ShowPage(WindowPage::Method2);
      // How long the event loop went unserved: a 10 ms timer's largest gap.
      QElapsedTimer sinceTick;
      double maxGap = 0;
      QTimer ticks;
      ticks.setInterval(10);
      QObject::connect(&ticks, &QTimer::timeout,
                       [&] { maxGap = std::max(maxGap, static_cast<double>(sinceTick.restart())); });
      sinceTick.start();
      ticks.start();
      const double start = Seconds([&] {
        form.StartClicked();
        WaitForRun(form);
      });
      ticks.stop();
      Figure("m2_start_s", start);
      Figure("ui_max_gap_ms", maxGap);

      // A "high shift" change: the live re-run the slider's timer starts.
      bool blanked = false;
      QTimer watch;
      watch.setInterval(1);
      QObject::connect(&watch, &QTimer::timeout, [&] {
        if (form.Running() && form.MI2()->Picture().Empty()) blanked = true;
      });
      watch.start();
      form.Slider(MethodParam::Method2HighShift).slider->SetValue(45);
      form.TimerGeneral().stop();
      const double rerun = Seconds([&] {
        form.GeneralTimerFired();
        WaitForRun(form);
      });
      watch.stop();
      Figure("m2_rerun_shift_s", rerun);
      Figure("m2_rerun_to_start", rerun / start);
      Figure("result_kept_in_rerun", blanked ? 0 : 1);

      Figure("page_switch_s", Seconds([&] {
                                form.ShowPage(WindowPage::Method1);
                                form.ShowPage(WindowPage::Method2);
                              }) / 2);

      Figure("regions_page_open_s", Seconds([&] { form.OpenRegionsPage(); }));
      RegionsPage& regions = *form.Regions();
      if (regions.Panel()) {
        regions.Panel()->SetHiShift(40);
        regions.Timer().stop();
        Figure("region_reapply_s", Seconds([&] {
                 form.RunGuarded([&](const Progress&, UserInteraction&) { regions.Panel()->TimerFired(); });
                 WaitForRun(form);
               }));
      }
      Figure("regions_page_leave_s", Seconds([&] { form.ShowPage(WindowPage::Method2); }));

      Figure("mask_page_open_s", Seconds([&] { form.OpenMaskPage(); }));
      TZDImage* view = form.MI2();
      const QPoint centre = view->contentsRect().center();
      Figure("brush_stroke_s", Seconds([&] {
               Click(view, centre, QEvent::MouseButtonPress, Qt::LeftButton);
               for (int i = 1; i <= 20; ++i)
                 Click(view, centre + QPoint(4 * i, 2 * i), QEvent::MouseMove, Qt::LeftButton);
               Click(view, centre + QPoint(80, 40), QEvent::MouseButtonRelease, Qt::NoButton);
             }));
      Figure("apply_mask_s", Seconds([&] {
               form.ApplyMaskClicked();
               WaitForRun(form);
             }));
      QApplication::processEvents();
      Figure("peak_rss_m2_mb", PeakMb());
    }
    SetInteraction(nullptr);
    form.hide();
  }
  std::error_code ignored;
  fs::remove_all(home, ignored);
  return code;
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  using namespace velmora;
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 3 && args[0] == "--part") return RunPart(args[1], args[2], argc, argv);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::printf("usage: bench_window [IMAGE]   (default: the sample photograph scaled to 6000 x 4000)\n");
    return 0;
  }

  const fs::path bin = fs::path(ProgramPath()).parent_path();
  const fs::path work = fs::temp_directory_path() / ("velmora-bench-window-" + std::to_string(getpid()));
  fs::create_directories(work);
  std::string image = args.empty() ? std::string() : args[0];
  if (image.empty()) {
    image = (work / "sample_6000x4000.jpg").string();
    if (RunChild({(bin / "bench_figures").string(), "--sample", image}) < 0) {
      std::fprintf(stderr, "bench_window: bench_figures could not write the sample\n");
      return 1;
    }
  }
  std::printf("image %s\n", image.c_str());
  std::fflush(stdout);
  int code = 0;
  for (const char* part : {"m1", "m2"})
    if (RunChild({ProgramPath(), "--part", part, image}) < 0) code = 1;
  const std::string cli = (bin / "velmora-cli").string();
  const std::string out = (work / "out.jpg").string();
  const double cli1 = RunChild({cli, "enhance", "-q", "--method", "1", image, "-o", out});
  const double cli2 = RunChild({cli, "enhance", "-q", "--method", "2", image, "-o", out});
  Figure("peak_rss_cli_m1_mb", cli1);
  Figure("peak_rss_cli_m2_mb", cli2);
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return code || cli1 < 0 || cli2 < 0;
}
