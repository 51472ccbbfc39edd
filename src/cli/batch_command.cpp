/*
 * Runs the folder batch from the command line. Options start from the user's settings, are parsed
 * with every method's own options, and are checked before any folder is touched. RunBatch then
 * gets a factory whose every call parses the same arguments again, so each processor owns separate
 * method objects. ConsoleObserver keeps status lines from different workers apart, and
 * BatchInteraction answers the reprocess question from --reprocess. The report then decides what
 * is printed and the exit status.
 */
#include "cli/batch_command.h"

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "cli/enhance_command.h"
#include "cli/methods.h"
#include "cli/options.h"
#include "cli/terminal.h"
#include "cli/user_settings.h"
#include "imaging/image_io.h"
#include "support/message_box.h"
#include "workflow/batch.h"
#include "workflow/batch_methods.h"
#include "workflow/result_naming.h"
#include "workflow/settings.h"

namespace velmora::cli {
namespace {

// Options of the methods that name one file for the whole run make no sense for a folder.
constexpr const char* kSingleFileOptions[] = {"mask", "mask-out", "accept-many-regions"};

// Filled first from the settings, then overwritten by each option given, in the order of the
// command line.
struct BatchCliOptions {
  bool method1 = true, method2 = false;  // the settings' batch methods ("cbM1.DatB", "cbM2.DatB")
  int depth = 8;
  BatchOptions options;              // the settings' Options: format, suffixes
  std::optional<int> jpegQuality;    // the settings' "JpgQuality", when they have one
  std::optional<int> chosenQuality;  // --quality
  unsigned jobs = 0;                 // 0: one per core
  bool reprocess = false;
  bool quiet = false;
  bool help = false;
};

struct Setup {
  BatchCliOptions o;
  OptionTable table;
  std::vector<std::unique_ptr<EnhancementMethod>> methods;
  std::vector<std::string> folders;

  // Linear search by number; null when no method has it, which Check and the factory both test
  // for.
  EnhancementMethod* Method(int number) const {
    for (const auto& m : methods)
      if (m->Number() == number) return m.get();
    return nullptr;
  }
};

// What the window's batch would take: the Options variables and the batch method
// boxes of the user's settings, or the built-in defaults where the file has none.
BatchCliOptions SettingsDefaults(const SettingsPaths& paths) {
  // Only the listed keys are read; a value the file lacks stays at its built-in default in `user`.
  const UserSettings user = ReadUserSettings(
      paths, {"JpgQuality", "Method1Ext", "Method2Ext", "TrgtFormat", "cbM1.DatB", "cbM2.DatB"});
  BatchCliOptions o;
  o.options = user.values.options;
  o.jpegQuality = user.jpegQuality;
  o.method1 = user.values.cbM1;
  o.method2 = user.values.cbM2;
  return o;
}

std::string Suffix(const std::string& option, const std::string& value) {
  // Returns the value unchanged or throws UsageError naming the option, so a bad suffix stops the
  // command before any file is read.
  if (!IsSafeNamePart(value))
    throw UsageError(option + ": \"" + value +
                     "\" must not contain \"/\", \"\\\" or \"..\" (results stay in TARGET_DIR)");
  return value;
}

void RegisterBatchOptions(Setup& s) {
  BatchCliOptions& o = s.o;
  // Captured by value, so the option can refuse method 2 when fewer than two methods exist.
  const int count = static_cast<int>(s.methods.size());
  s.table.AddValue("method", 0, "1|2|both",
                   "enhancement method(s) for every image (default: the settings' batch methods, else 1)",
                   [&o, count](const std::string& n, const std::string& v) {
                     // "1" gives method1 only, "2" gives method2 only, and "both" sets both flags.
                     if (v != "1" && v != "2" && v != "both")
                       throw UsageError(n + ": \"" + v + "\" is not a method (allowed: 1, 2 or both)");
                     if (v != "1" && count < 2) throw UsageError(n + ": method 2 is not available");
                     o.method1 = v != "2";
                     o.method2 = v != "1";
                   });
  s.table.AddValue("format", 0, ResultFormats("|", "|"),
                   "file format and extension of the results (default: the settings', else jpg; " +
                       std::string(kHeicReadOnly) + ")",
                   [&o](const std::string& n, const std::string& v) {
                     // The format must equal one of the writable extensions exactly; the value is
                     // stored as given.
                     const auto& formats = WritableExtensions();
                     if (std::find(formats.begin(), formats.end(), v) == formats.end())
                       throw UsageError(n + ": \"" + v +
                                        "\" is not a format (allowed: " + ResultFormats(", ", ", ") + ")");
                     o.options.targetFormat = v;
                   });
  s.table.AddValue("suffix1", 0, "S",
                   "appended to the base name of method-1 results (default: the settings', else _1)",
                   [&o](const std::string& n, const std::string& v) { o.options.method1Ext = Suffix(n, v); });
  s.table.AddValue("suffix2", 0, "S",
                   "appended to the base name of method-2 results (default: the settings', else _2)",
                   [&o](const std::string& n, const std::string& v) { o.options.method2Ext = Suffix(n, v); });
  s.table.AddValue(
      "quality", 0, "Q",
      "JPEG quality of the results, 1..100 (default: the settings' \"JpgQuality\", else each "
      "source's own, else 70)",
      [&o](const std::string& n, const std::string& v) { o.chosenQuality = ParseIntOption(n, v, 1, 100); });
  s.table.AddValue("jobs", 'j', "N", "files processed at the same time (default: the number of cores)",
                   [&o](const std::string& n, const std::string& v) {
                     // The range 1..256 means jobs is never 0 once the option is given; 0 is left
                     // only for the default.
                     o.jobs = static_cast<unsigned>(ParseIntOption(n, v, 1, 256));
                   });
  s.table.AddValue("depth", 0, "8|16", "bits per channel to process at (default 8)",
                   [&o](const std::string& n, const std::string& v) {
                     if (v != "8" && v != "16")
                       throw UsageError(n + ": \"" + v + "\" is not a depth (allowed: 8 or 16)");
                     o.depth = v == "8" ? 8 : 16;
                   });
  AddMemoryLimitOption(s.table);
  s.table.AddFlag("reprocess", 0,
                  "when TARGET_DIR is SOURCE_DIR, process earlier results too (default: leave them out)",
                  [&o] { o.reprocess = true; });
  s.table.AddFlag("quiet", 'q', "no status lines", [&o] { o.quiet = true; });
  s.table.AddFlag("help", 'h', "show this help", [&o] { o.help = true; });
}

// Parses the command line into a fresh set of method objects; every worker gets
// its own, so no method state is shared between threads.
std::unique_ptr<Setup> Parse(const std::vector<std::string>& args, const BatchCliOptions& defaults) {
  // The defaults are copied before parsing, so every option given overrides the settings' value.
  auto s = std::make_unique<Setup>();
  s->o = defaults;
  s->methods = EnhancementMethods();
  RegisterBatchOptions(*s);
  for (auto& m : s->methods) m->RegisterOptions(s->table);
  // What the table does not take as an option is kept as the folder list.
  s->folders = s->table.Parse(args);
  return s;
}

void Check(const Setup& s) {
  // Group 0 options are common; groups 1 and 2 belong to one method.
  for (const auto& given : s.table.Given()) {
    for (const char* single : kSingleFileOptions)
      if (given.longName == single)
        throw UsageError("--" + given.longName + " is not available in batch processing");
    // For example --method 2 together with an option of method 1 is refused, and so is the
    // reverse.
    if ((given.group == 1 && !s.o.method1) || (given.group == 2 && !s.o.method2))
      throw UsageError("--" + given.longName + " applies to method " + std::to_string(given.group) + " only");
  }
  // Reachable when the settings have both batch boxes off and no --method is given.
  if (!s.o.method1 && !s.o.method2)
    throw UsageError("the settings choose no batch method: use --method 1, 2 or both");
  if (s.folders.size() < 2) throw UsageError("SOURCE_DIR and TARGET_DIR are needed");
  if (s.folders.size() > 2) throw UsageError("unexpected argument: " + s.folders[2]);
  // Only the chosen methods are looked up and validated against the depth, e.g. --depth 16 with a
  // method that cannot take it.
  for (int number : {1, 2}) {
    if (!(number == 1 ? s.o.method1 : s.o.method2)) continue;
    const EnhancementMethod* m = s.Method(number);
    if (!m) throw UsageError("method " + std::to_string(number) + " is not available");
    m->Validate(s.o.depth);
  }
}

// Status lines and the stop key; called from every worker.
class ConsoleObserver : public BatchObserver {
 public:
  explicit ConsoleObserver(bool quiet) : quiet_(quiet) {}
  // The lock keeps lines written at the same moment by two workers from mixing.
  void Status(const std::string& text) override {
    if (quiet_) return;
    std::lock_guard guard(lock_);
    std::cerr << ConsoleText(text) << '\n';
  }
  // The fraction is ignored; the answer is only whether Ctrl-C was pressed.
  bool Report(const std::string&, double) override { return StopRequested(); }
  bool Aborted() override { return StopRequested(); }

 private:
  bool quiet_;
  std::mutex lock_;
};

// The reprocess question answered from the command line; other boxes printed.
class BatchInteraction : public UserInteraction {
 public:
  explicit BatchInteraction(bool reprocess) : reprocess_(reprocess) {}
  int MsgBox(const std::string&, const std::string& text, const std::vector<std::string>& buttons,
             MsgSound) override {
    // A box with three buttons is taken as the reprocess question: 0 (yes) with --reprocess, 1
    // (no) without it.
    if (buttons.size() == 3) {
      std::cerr << "velmora-cli: " << ConsoleText(text) << ' '
                << (reprocess_ ? "yes (--reprocess)" : "no (use --reprocess to include them)") << '\n';
      return reprocess_ ? 0 : 1;
    }
    // Any other box gets 0 and prints nothing.
    return 0;  // the final error box: the summary below says it
  }

 private:
  bool reprocess_;
};

}  // namespace

std::string BatchUsage() {
  // A separate setup without the settings' defaults, used only for its help text.
  auto s = std::make_unique<Setup>();
  s->methods = EnhancementMethods();
  RegisterBatchOptions(*s);
  for (auto& m : s->methods) m->RegisterOptions(s->table);
  std::ostringstream out;
  out << "Usage: velmora-cli batch SOURCE_DIR TARGET_DIR [options]\n\n"
         "Enhances every readable image directly in SOURCE_DIR and writes each result\n"
         "as TARGET_DIR/NAME + suffix + \".\" + format (beach.png -> beach_1.jpg).\n"
         "TARGET_DIR is created when missing; existing results are replaced. Other\n"
         "files are skipped. Exit status 1 when any file failed.\n\n"
         "Options:\n"
      << s->table.Help(0);
  for (const auto& m : s->methods) {
    std::string help = s->table.Help(m->Number());
    // Removes the whole line where "--" plus the option's name first appears, including its
    // newline; when it is the last line, everything from its start to the end is removed.
    for (const char* single : kSingleFileOptions) {
      const std::size_t at = help.find(std::string("--") + single);
      if (at == std::string::npos) continue;
      const std::size_t begin = help.rfind('\n', at) == std::string::npos ? 0 : help.rfind('\n', at) + 1;
      const std::size_t end = help.find('\n', at);
      help.erase(begin, end == std::string::npos ? std::string::npos : end - begin + 1);
    }
    out << "\nOptions of " << m->Title() << ":\n" << help;
  }
  return out.str();
}

int RunBatchCommand(const std::vector<std::string>& args) {
  // Read once; the factory parses again from these same defaults.
  const BatchCliOptions defaults = SettingsDefaults(DefaultSettingsPaths());
  std::unique_ptr<Setup> setup;
  try {
    // --help is answered before Check, so it works without folders.
    setup = Parse(args, defaults);
    if (setup->o.help) {
      std::cout << BatchUsage();
      return kExitOk;
    }
    Check(*setup);
  } catch (const UsageError& e) {
    std::cerr << "velmora-cli batch: " << e.what() << "\nTry 'velmora-cli batch --help'.\n";
    return kExitUsage;
  }
  const BatchCliOptions& o = setup->o;

  BatchRequest request;
  request.source = setup->folders[0];
  request.target = setup->folders[1];
  request.method1 = o.method1;
  request.method2 = o.method2;
  request.options = o.options;
  unsigned jobs = o.jobs;
  // hardware_concurrency may return 0; max keeps at least one job.
  if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());

  // Captures by reference; safe only because RunBatch returns before this function does.
  const BatchProcessorFactory makeProcessor = [&args, &defaults, &o] {
    // A shared_ptr, because each run lambda copies `own` to keep the method object that `m` points
    // into alive.
    std::shared_ptr<Setup> own = Parse(args, defaults);
    FileBatchMethods methods;
    const int depth = own->o.depth;
    for (int number : {1, 2}) {
      EnhancementMethod* m = own->Method(number);
      // Every available method is set up, whether or not it was chosen; the request says which
      // ones run.
      if (!m) continue;
      BatchMethodRun run = [own, m, depth](Document& document, const Progress& progress) {
        return m->Run(document, depth, progress, Document::SourcePixels::Keep);  // both methods may run
      };
      (number == 1 ? methods.method1 : methods.method2) = std::move(run);
    }
    // The --quality value comes first, then the settings' JpgQuality, as the help text describes.
    methods.save.jpegQuality = o.chosenQuality;
    methods.save.settingsJpegQuality = o.jpegQuality;
    // Bytes per pixel follow the chosen methods and the depth, not the methods the processor
    // holds.
    methods.runBytesPerPixel = RunBytesPerPixel(o.method1, o.method2, depth == 16);
    return std::make_unique<FileBatchProcessor>(std::move(methods));
  };

  // Installed before the run, so Ctrl-C only sets the flag that the observer reports.
  InstallStopKey();
  ConsoleObserver observer(o.quiet);
  BatchInteraction ui(o.reprocess);
  BatchReport report;
  try {
    // Anything RunBatch throws ends the command with status 1 and no summary.
    report = RunBatch(request, makeProcessor, observer, ui, jobs);
  } catch (const std::exception& e) {
    std::cerr << "velmora-cli: " << ConsoleText(e.what()) << '\n';
    return kExitFailed;
  }
  std::string hint;
  for (const std::string& line : report.errors) {
    std::cerr << "velmora-cli: " << ConsoleText(line) << '\n';
    // Only the first error that has a hint chooses it; that hint is printed once after all errors.
    if (hint.empty()) hint = HintFor(line);
  }
  if (!hint.empty()) std::cerr << "velmora-cli: " << hint << '\n';
  for (const std::string& line : report.renamed) std::cerr << "velmora-cli: " << ConsoleText(line) << '\n';
  for (const std::string& line : report.warnings) std::cerr << "velmora-cli: " << ConsoleText(line) << '\n';
  // A cancelled batch ends with status 0 and no summary, unlike an aborted one.
  if (report.cancelled) return kExitOk;
  std::cerr << "velmora-cli: " << report.processed << " of " << report.total << " files processed, "
            << report.written.size() << " results written, " << report.errors.size() << " errors\n";
  // A stop from Ctrl-C: the summary is printed first, then status 130.
  if (report.aborted) {
    std::cerr << "velmora-cli: stopped; no partly processed result was written\n";
    return kExitInterrupted;
  }
  return report.errors.empty() ? kExitOk : kExitFailed;
}

}  // namespace velmora::cli
