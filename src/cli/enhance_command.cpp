/*
 * Runs the single-photo enhance command. Common options and each method's own are registered in
 * one table, parsed, and checked before any file is opened. RunEnhance then reads the input into a
 * Document, runs the chosen method, frees the source pixels and saves the result, timing each
 * step. A stop is looked for after reading, after the run and while saving; each stop ends the
 * progress display and returns 130. Running out of memory and other exceptions give status 1 with
 * a message and, for other exceptions, a hint where one is known.
 */
#include "cli/enhance_command.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "cli/methods.h"
#include "cli/options.h"
#include "cli/terminal.h"
#include "cli/user_settings.h"
#include "image/version_info.h"
#include "imaging/image_io.h"
#include "support/exception.h"
#include "support/files.h"
#include "support/memory_limit.h"
#include "support/parallel.h"
#include "support/progress.h"
#include "workflow/batch_methods.h"
#include "workflow/document.h"
#include "workflow/settings.h"

namespace velmora::cli {
namespace {

constexpr const char* kQualityHelp =
    "JPEG quality of the result, 1..100 (default: the settings' \"JpgQuality\", else the source's own, else "
    "70)";

// Defaults hold until the parsed options overwrite them; quality stays empty unless --quality is
// given.
struct EnhanceOptions {
  int method = 1;
  int depth = 8;
  std::optional<int> quality;
  int threads = 0;  // 0: every core
  std::string output;
  bool timing = false;
  bool quiet = false;
  bool progressLines = false;
  bool help = false;
  bool version = false;
};

void RegisterCommonOptions(OptionTable& table, EnhanceOptions& o, int methodCount) {
  table.AddValue("output", 'o', "OUTPUT",
                 "result file; its extension chooses the format (" + ResultFormats(", ", ", ") + ")",
                 [&o](const std::string&, const std::string& v) { o.output = v; });
  // The range follows the number of methods, so a new method widens it without other changes.
  table.AddValue("method", 0, "M", "enhancement method, 1.." + std::to_string(methodCount) + " (default 1)",
                 [&o, methodCount](const std::string& n, const std::string& v) {
                   o.method = ParseIntOption(n, v, 1, methodCount);
                 });
  table.AddValue("depth", 0, "8|16", "bits per channel to process at (default 8)",
                 [&o](const std::string& n, const std::string& v) {
                   if (v != "8" && v != "16")
                     throw UsageError(n + ": \"" + v + "\" is not a depth (allowed: 8 or 16)");
                   // Only the exact text "8" or "16" is accepted; "08" is refused.
                   o.depth = v == "8" ? 8 : 16;
                 });
  table.AddValue("quality", 0, "Q", kQualityHelp, [&o](const std::string& n, const std::string& v) {
    o.quality = ParseIntOption(n, v, 1, 100);
  });
  table.AddValue(
      "threads", 0, "N",
      "threads the enhancement may use, 1..256 (default: one per core); 1 when several "
      "velmora-cli run side by side",
      [&o](const std::string& n, const std::string& v) { o.threads = ParseIntOption(n, v, 1, 256); });
  AddMemoryLimitOption(table);
  table.AddFlag("timing", 0, "print the seconds spent reading, enhancing and writing",
                [&o] { o.timing = true; });
  table.AddFlag("quiet", 'q', "no progress display", [&o] { o.quiet = true; });
  table.AddFlag("progress", 0, "progress as a line per step on stderr, also when it is not a terminal",
                [&o] { o.progressLines = true; });
  table.AddFlag("help", 'h', "show this help", [&o] { o.help = true; });
  table.AddFlag("version", 0, "show the version", [&o] { o.version = true; });
}

struct Setup {
  EnhanceOptions options;
  OptionTable table;
  std::vector<std::unique_ptr<EnhancementMethod>> methods;
};

// Common options are registered before the methods' own, so their help comes first and their names
// are taken first.
std::unique_ptr<Setup> MakeSetup() {
  auto s = std::make_unique<Setup>();
  s->methods = EnhancementMethods();
  RegisterCommonOptions(s->table, s->options, static_cast<int>(s->methods.size()));
  for (auto& m : s->methods) m->RegisterOptions(s->table);
  return s;
}

// Wall time since `since`, e.g. 1500 ms gives 1.5.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The method the options choose, once the command line is known to be whole
// and every file it names can be written in its format. Throws UsageError.
EnhancementMethod& CheckCommandLine(const Setup& setup, const std::vector<std::string>& inputs) {
  const EnhanceOptions& o = setup.options;
  EnhancementMethod* method = nullptr;
  // The method's number must match --method, which ParseIntOption limited to 1..the method count.
  for (auto& m : setup.methods)
    if (m->Number() == o.method) method = m.get();
  // An option of another method is refused before the file checks, e.g. a method-2 option with the
  // default --method 1.
  for (const auto& given : setup.table.Given())
    if (given.group != 0 && given.group != o.method)
      throw UsageError("--" + given.longName + " applies to method " + std::to_string(given.group) + " only");
  // Exactly one input and an output are required; a second input is named in the message.
  if (inputs.empty()) throw UsageError("no input file given");
  if (inputs.size() > 1) throw UsageError("more than one input file given: " + inputs[1]);
  if (o.output.empty()) throw UsageError("no output file given (-o OUTPUT)");
  method->Validate(o.depth);
  // Known before the work starts, not after a long run.
  const std::string formatHelp =
      "the extension chooses the format: " + ResultFormats(", ", " or ") + " (" + kHeicReadOnly + ")";
  // Extra outputs of the method are checked as well, so a wrong extension fails now and not after
  // the run.
  for (const std::string& out : method->ExtraOutputs())
    if (!IsWritableExtension(out)) throw UsageError("\"" + out + "\": " + formatHelp);
  if (!IsWritableExtension(o.output)) throw UsageError("\"" + o.output + "\": " + formatHelp);
  return *method;
}

// A failure's reason and velmora-cli's advice for it, if it has any.
int Failed(const std::string& reason) {
  std::cerr << "velmora-cli: " << ConsoleText(reason) << '\n';
  if (const std::string hint = HintFor(reason); !hint.empty()) std::cerr << "velmora-cli: " << hint << '\n';
  return kExitFailed;
}

struct Timings {
  double read = 0, enhance = 0, write = 0;
};

void PrintTimings(const Timings& t) {
  // snprintf cuts the text at the buffer's size, so an over-long value cannot write past it.
  char line[160];
  std::snprintf(line, sizeof line, "read %.3f s\nenhance %.3f s\nwrite %.3f s\n", t.read, t.enhance, t.write);
  std::cerr << line;
}

}  // namespace

std::string VersionLine() { return "velmora-cli " + ProgramVersion().VersionText(); }

std::string EnhanceUsage() {
  auto s = MakeSetup();
  std::ostringstream out;
  out << "Usage: velmora-cli enhance [options] INPUT -o OUTPUT\n\n"
         "Enhances the contrast and colour of a photograph. Reads JPEG, PNG, TIFF, BMP,\n"
         "WebP, HEIC/HEIF, AVIF, JPEG XL and camera RAW files; writes JPEG, PNG, TIFF,\n"
         "BMP, WebP, AVIF and JPEG XL. HEIC/HEIF is read only: its HEVC encoder needs a\n"
         "patent licence. A 16-bit result is written at 16 bits per channel as TIFF, PNG\n"
         "or JPEG XL and as its high bytes in the other formats.\n\n"
         "Options:\n"
      << s->table.Help(0);
  for (const auto& m : s->methods)
    out << "\nOptions of " << m->Title() << ":\n" << s->table.Help(m->Number());
  return out.str();
}

int RunEnhance(const std::vector<std::string>& args) {
  auto setup = MakeSetup();
  const EnhanceOptions& o = setup->options;
  std::vector<std::string> inputs;
  EnhancementMethod* method = nullptr;
  try {
    inputs = setup->table.Parse(args);
    // Help and version are answered before CheckCommandLine, so they need no input or output.
    if (o.help) {
      std::cout << EnhanceUsage();
      return kExitOk;
    }
    if (o.version) {
      std::cout << VersionLine() << '\n';
      return kExitOk;
    }
    method = &CheckCommandLine(*setup, inputs);
  } catch (const UsageError& e) {
    std::cerr << "velmora-cli enhance: " << e.what() << "\nTry 'velmora-cli enhance --help'.\n";
    return kExitUsage;
  }

  // Never write over the photograph itself, under whatever name or link it is given.
  if (const auto in = IdentityOf(inputs[0]); in && in == IdentityOf(o.output)) {
    std::cerr << "velmora-cli: " << o.output << " is the input file itself; choose another output name\n";
    return kExitFailed;
  }

  // Without --threads the engine's own thread count is left unchanged.
  if (o.threads > 0) SetEngineThreads(o.threads);
  InstallStopKey();
  // --progress wins over --quiet; the terminal display needs stderr to be a terminal.
  TerminalProgress display(o.progressLines                  ? ProgressDisplay::Lines
                           : !o.quiet && StderrIsTerminal() ? ProgressDisplay::Terminal
                                                            : ProgressDisplay::None);
  const Progress progress = display.Callable();
  // Ends the display before the message, and returns status 130 for each stop below.
  auto stopped = [&] {
    display.End();
    std::cerr << "velmora-cli: stopped; nothing was written\n";
    return kExitInterrupted;
  };

  // The picture, its result and the method's buffers must fit the memory limit.
  const ImageMemoryRun memory(RunBytesPerPixel(o.method == 1, o.method == 2, o.depth == 16));
  SaveResultOptions save;
  save.jpegQuality = o.quality;
  // Only JpgQuality is read from the settings; --quality, when given, is stored beside it.
  save.settingsJpegQuality = ReadUserSettings(DefaultSettingsPaths(), {"JpgQuality"}).jpegQuality;
  Document document;
  Timings timings;
  try {
    auto start = std::chrono::steady_clock::now();
    try {
      document.Open(inputs[0], progress);
    } catch (const Exception&) {
      if (StopRequested()) return stopped();
      throw;
    }
    timings.read = Seconds(start);
    if (StopRequested()) return stopped();

    start = std::chrono::steady_clock::now();
    // Nothing reads the original after the run: it need not stay beside the result.
    const EngineOutcome outcome = method->Run(document, o.depth, progress, Document::SourcePixels::HandOver);
    timings.enhance = Seconds(start);
    display.End();
    // The flag is checked too, so a stop that comes after the run counts as a stop.
    if (outcome == RunOutcome::Stopped || StopRequested()) return stopped();
    // A refusal without a reason still gets a message.
    if (outcome == RunOutcome::Refused)
      return Failed(outcome.reason.empty() ? "the image was not processed" : outcome.reason);
    // A done run's reason is a note (a fitted cell width).
    if (!outcome.reason.empty()) std::cerr << "velmora-cli: " << outcome.reason << '\n';
    document.ReleaseSourcePixels();  // its memory is not needed while writing

    start = std::chrono::steady_clock::now();
    try {
      if (const std::string warning = document.SaveResult(o.output, save, progress); !warning.empty())
        std::cerr << "velmora-cli: " << warning << '\n';
    } catch (const StoppedException&) {
      return stopped();
    }
    display.End();
    // Extras are written after the result and counted in the write time.
    method->WriteExtras(document);
    timings.write = Seconds(start);
  } catch (const std::bad_alloc&) {
    display.End();
    std::cerr << "velmora-cli: not enough memory\n";
    return kExitFailed;
  } catch (const std::exception& e) {
    display.End();
    return Failed(e.what());
  }
  // Timings are printed only after a full success.
  if (o.timing) PrintTimings(timings);
  return kExitOk;
}

}  // namespace velmora::cli
