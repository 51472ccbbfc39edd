#pragma once
// Where the program finds its own files: the language modules, the help pages, the
// sample photograph, the icon and the codec plug-in. They are looked for only in
// folders derived from the program's own location — never the current folder, the
// library search path or an environment variable — so nobody can slip in a module or
// a library by starting the program from somewhere else.
//
// Two layouts are known, tried in this order for every file:
//   beside the program   build/bin/velmora, build/bin/velmora.DEU, build/bin/imageio.so
//   installed            <prefix>/bin/velmora, <prefix>/share/velmora/velmora.DEU,
//                        <prefix>/lib/velmora/imageio.so
// The installed layout applies only to a program inside a folder named "bin".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/resource_strings.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsInvalidInstallation, "Invalid installation, file not found: ");
VELMORA_RESOURCE_STRING(rsExtractAllFiles, "Please extract all files from the Velmora.zip - file");
VELMORA_RESOURCE_STRING(rsBeforeRunning, "before running the program.");

// The help page whose presence shows a complete installation, and the pages the help
// command opens per language.
inline constexpr std::string_view kRequiredHelpPage = "helpVQ.htm";
inline constexpr std::string_view kHelpPageEnglish = "helpvq.htm";
inline constexpr std::string_view kHelpPageGerman = "helpvqdeu.htm";
inline constexpr std::string_view kSamplePhotograph = "winter.jpg";
inline constexpr std::string_view kProgramIcon = "velmora.svg";

// The folders searched for data files and for plug-ins, best first, each with a
// final "/". `programFolder` defaults to ProgramFolder(); empty lists when it is not
// an absolute path.
std::vector<std::string> DataFolders(const std::string& programFolder);
std::vector<std::string> PluginFolders(const std::string& programFolder);
std::vector<std::string> DataFolders();
std::vector<std::string> PluginFolders();

// The full path of the first regular file of that name in those folders; empty when
// there is none. Names with a folder part are refused (empty).
std::string FindDataFile(std::string_view name, const std::string& programFolder);
std::string FindDataFile(std::string_view name);
std::string FindPluginFile(std::string_view name, const std::string& programFolder);
std::string FindPluginFile(std::string_view name);

// The help page for a language code ("DEU" → the German page; every other code, or a
// missing German page, → the English one); empty when no page is there.
std::string FindHelpPage(std::string_view languageCode, const std::string& programFolder);
std::string FindHelpPage(std::string_view languageCode);

// The check before anything else starts: the path of the required help page where it
// was expected, when it is missing (the installed data folder when there is one, else
// beside the program); nothing when the installation is complete.
std::optional<std::string> PreStartCheck(const std::string& programFolder);
std::optional<std::string> PreStartCheck();
// The message for a missing file: "Invalid installation, file not found: " CR LF path
// CR LF and the two lines of advice.
std::string InvalidInstallationText(const std::string& missingPath);

}  // namespace velmora
