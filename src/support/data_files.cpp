/*
 * Builds the list of folders where the program's own files may lie, derived only from the program
 * folder, and looks a bare file name up in them, best folder first. Each lookup rebuilds the list
 * from ProgramFolder() or from the given folder, so nothing is cached. PreStartCheck runs the same
 * search for the required help page and, when it is absent, reports where it was expected.
 */
#include "support/data_files.h"

#include "support/files.h"
#include "support/language.h"

namespace velmora {
namespace {

// "<prefix>/" for a program folder "<prefix>/bin/", else empty.
std::string InstallPrefix(const std::string& programFolder) {
  // For "/usr/local/bin/" the stripped folder is "/usr/local/bin", its last part is "bin", and the
  // prefix is "/usr/local/"; a folder such as "/home/x/build/" gives an empty prefix.
  const std::string folder = StripTrailingBackslash(programFolder);
  const std::size_t slash = folder.find_last_of('/');
  if (slash == std::string::npos || folder.substr(slash + 1) != "bin") return {};
  return folder.substr(0, slash + 1);
}

std::vector<std::string> Folders(const std::string& programFolder, std::string_view installedSubfolder) {
  // A relative or empty program folder gives no folders at all, so no file is ever looked up
  // relative to the current folder.
  if (programFolder.empty() || programFolder.front() != '/') return {};
  std::vector<std::string> folders{AddTrailingDelimiter(programFolder)};
  if (const std::string prefix = InstallPrefix(programFolder); !prefix.empty())
    folders.push_back(prefix + std::string(installedSubfolder));
  return folders;
}

std::string FindIn(const std::vector<std::string>& folders, std::string_view name) {
  // Refusing any "/" as well as "." and ".." keeps every hit directly inside one of the listed
  // folders.
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") return {};
  // Folders are tried in list order, so a file beside the program wins over one in the installed
  // folder.
  for (const std::string& folder : folders)
    if (const std::string path = folder + std::string(name); FileExists(path)) return path;
  return {};
}

}  // namespace

std::vector<std::string> DataFolders(const std::string& programFolder) {
  return Folders(programFolder, "share/velmora/");
}
std::vector<std::string> PluginFolders(const std::string& programFolder) {
  return Folders(programFolder, "lib/velmora/");
}
std::vector<std::string> DataFolders() { return DataFolders(ProgramFolder()); }
std::vector<std::string> PluginFolders() { return PluginFolders(ProgramFolder()); }

std::string FindDataFile(std::string_view name, const std::string& programFolder) {
  return FindIn(DataFolders(programFolder), name);
}
std::string FindDataFile(std::string_view name) { return FindDataFile(name, ProgramFolder()); }
std::string FindPluginFile(std::string_view name, const std::string& programFolder) {
  return FindIn(PluginFolders(programFolder), name);
}
std::string FindPluginFile(std::string_view name) { return FindPluginFile(name, ProgramFolder()); }

std::string FindHelpPage(std::string_view languageCode, const std::string& programFolder) {
  if (languageCode == kLanguageGerman)
    if (std::string page = FindDataFile(kHelpPageGerman, programFolder); !page.empty()) return page;
  return FindDataFile(kHelpPageEnglish, programFolder);
}
std::string FindHelpPage(std::string_view languageCode) {
  return FindHelpPage(languageCode, ProgramFolder());
}

std::optional<std::string> PreStartCheck(const std::string& programFolder) {
  if (!FindDataFile(kRequiredHelpPage, programFolder).empty()) return std::nullopt;
  const std::vector<std::string> folders = DataFolders(programFolder);
  // With no folders, because the program folder is not absolute, only the bare name can be
  // reported.
  if (folders.empty()) return std::string(kRequiredHelpPage);
  // An installed program misses the file in its data folder; a program that was
  // unpacked or built misses it beside itself.
  const std::string& expected = folders.size() > 1 && DirectoryExists(folders[1]) ? folders[1] : folders[0];
  return expected + std::string(kRequiredHelpPage);
}
std::optional<std::string> PreStartCheck() { return PreStartCheck(ProgramFolder()); }

std::string InvalidInstallationText(const std::string& missingPath) {
  return Res(rsInvalidInstallation) + "\r\n" + missingPath + "\r\n" + Res(rsExtractAllFiles) + "\r\n" +
         Res(rsBeforeRunning);
}

}  // namespace velmora
