/*
 * Prints one line for each file the program needs, showing its path or "missing", and ends with
 * status 1 when any line says missing. Any argument gets the usage text instead: --help or -h on
 * stdout with status 0, anything else on stderr with status 2.
 */
#include "cli/files_command.h"

#include <iostream>
#include <string_view>

#include "cli/enhance_command.h"
#include "image/mbitmap_files.h"
#include "image/plugin_loader.h"
#include "support/data_files.h"
#include "support/language.h"

namespace velmora::cli {
namespace {

constexpr std::string_view kUsage =
    "Usage: velmora-cli files\n\n"
    "Shows where the program found its own files: the help pages, the German language\n"
    "module, the sample photograph and the codec plug-in. They are looked for beside the\n"
    "program, then in the installed layout (<prefix>/share/velmora, <prefix>/lib/velmora)\n"
    "of a program in <prefix>/bin. Exit status 1 when one is missing.\n";

// Returns whether the path was found, so the caller can combine all lines with &=.
bool Line(std::string_view what, const std::string& path) {
  std::cout << what << (path.empty() ? std::string("missing") : path) << '\n';
  return !path.empty();
}

}  // namespace

int RunFilesCommand(const std::vector<std::string>& args) {
  if (!args.empty()) {
    const bool help = args[0] == "--help" || args[0] == "-h";
    (help ? std::cout : std::cerr) << kUsage;
    return help ? kExitOk : kExitUsage;
  }
  bool complete = true;
  // When this has a value, the required help page is shown as missing with the place it was
  // expected.
  const auto missing = PreStartCheck();
  complete &= Line("help page (required): ", missing ? std::string() : FindDataFile(kRequiredHelpPage));
  if (missing) std::cout << "  expected: " << *missing << '\n';
  complete &= Line("help page (ENG):      ", FindHelpPage(kLanguageEnglish));
  complete &= Line("help page (DEU):      ", FindDataFile(kHelpPageGerman));
  complete &= Line("language module DEU:  ", FindDataFile(LanguageModulePath(kLanguageGerman, "")));
  complete &= Line("sample photograph:    ", FindDataFile(kSamplePhotograph));

  // The path is taken first and cleared when loading fails, so a file that exists but cannot be
  // loaded shows as missing.
  std::string plugin = PluginPath(kCodecLibrary);
  try {
    ModuleHandle module = nullptr;
    LoadPlugin(kCodecLibrary, "", nullptr, module);
  } catch (const std::exception& e) {
    std::cerr << "velmora-cli: " << e.what() << '\n';
    plugin.clear();
  }
  complete &= Line("codec plug-in:        ", plugin);
  return complete ? kExitOk : kExitFailed;
}

}  // namespace velmora::cli
