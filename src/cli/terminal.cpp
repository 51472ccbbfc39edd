/*
 * Signal handlers only set an atomic flag, which StopRequested reads. The progress callable draws
 * on stderr and returns that flag, so every progress report also tells the engine whether to stop.
 */
#include "cli/terminal.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace velmora::cli {
namespace {

std::atomic<bool> stopRequested{false};
// The flag is set inside a signal handler, which needs a lock-free atomic.
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) { stopRequested.store(true); }

}  // namespace

void InstallStopKey() {
  // The handler stays for every later signal too: ending the program at the
  // second one could cut a save short and leave its temporary file behind.
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // SA_RESTART lets system calls interrupted by the signal resume instead of failing.
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool StopRequested() { return stopRequested.load(); }

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

Progress TerminalProgress::Callable() {
  return [this](const std::string& caption, double fraction) {
    // A negative fraction ends the display.
    if (fraction < 0) {
      End();
    } else if (display_ == ProgressDisplay::Lines) {
      char line[256];
      // The percentage is rounded, so 0.456 gives 46, and a line is written only when its text has
      // changed.
      std::snprintf(line, sizeof line, "%s %d%%\n", caption.c_str(), static_cast<int>(fraction * 100 + 0.5));
      if (lastLine_ != line) {
        std::fputs(line, stderr);
        std::fflush(stderr);
        lastLine_ = line;
      }
    } else if (display_ == ProgressDisplay::Terminal) {
      char line[256];
      // The carriage return goes back to the line start, and the escape sequence clears whatever a
      // longer earlier line left behind.
      std::snprintf(line, sizeof line, "\r%s %3d%%\033[K", caption.c_str(),
                    static_cast<int>(fraction * 100 + 0.5));
      if (lastLine_ != line) {
        std::fputs(line, stderr);
        std::fflush(stderr);
        lastLine_ = line;
        lineOpen_ = true;
      }
    }
    return StopRequested();
  };
}

void TerminalProgress::End() {
  if (!lineOpen_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  lineOpen_ = false;
  lastLine_.clear();
}

}  // namespace velmora::cli
