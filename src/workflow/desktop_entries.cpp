/*
 * Writes and removes the program's freedesktop entries in the user's folders, and finds those
 * folders. DesktopEntryText builds an entry's text, quoting each Exec argument and ending with a
 * marker line. WriteEntry only ever creates new files, and RemoveOurEntry deletes a file only when
 * IsOurEntry finds the marker of the same kind in it. AnswerInstallation removes the old entries
 * before CreateShortcuts writes new ones, because a taken name is never overwritten; Uninstall
 * runs the same removal and also deletes the scrambled settings file.
 */
#include "workflow/desktop_entries.h"

#include <sys/stat.h>
#include <unistd.h>

#include "support/data_files.h"
#include "support/files.h"

namespace velmora {
namespace {

// The marker line is this key followed by one of the kinds below; IsOurEntry looks for exactly
// that line.
constexpr std::string_view kMarkKey = "X-Velmora-Entry=";
// The menu and desktop launchers share one file name in different folders, and removal demands the
// matching kind for each.
constexpr std::string_view kMenuKind = "menu";
constexpr std::string_view kUninstallKind = "uninstall";
constexpr std::string_view kDesktopKind = "desktop";

std::string Join(const std::string& folder, std::string_view name) {
  return StripTrailingBackslash(folder) + "/" + std::string(name);
}

// A value of a localestring key: one line, backslashes escaped.
std::string EntryValue(std::string_view text) {
  // A backslash is doubled so the value's own escaping keeps it, and a line break would end the
  // key's line early, so breaks and tabs become spaces.
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n' || c == '\r' || c == '\t')
      out += ' ';
    else
      out += c;
  }
  return out;
}

// True for a regular file (not a link) that this program wrote as `kind`.
bool IsOurEntry(const std::string& path, std::string_view kind) {
  struct stat st {};
  // lstat rather than stat, so a link to some other file is refused; the 64 KiB cap keeps a large
  // foreign file from being read at all.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 64 * 1024) return false;
  try {
    const std::string text = ReadRegularFile(path);
    // The mark has to stand on a line of its own after a line break, as DesktopEntryText writes
    // it; a longer key that merely contains the text does not count.
    const std::string mark = "\n" + std::string(kMarkKey) + std::string(kind) + "\n";
    return text.find(mark) != std::string::npos;
  } catch (const std::exception&) {
    // An unreadable file is treated as foreign and left in place.
    return false;
  }
}

void RemoveOurEntry(const std::string& folder, std::string_view file, std::string_view kind) {
  if (folder.empty()) return;
  const std::string path = Join(folder, file);
  if (IsOurEntry(path, kind)) ::unlink(path.c_str());
}

// Writes a new entry; a name already taken (by anything) is not overwritten.
bool WriteEntry(const std::string& folder, std::string_view file, const std::string& text, mode_t mode) {
  // An empty or relative folder is refused, so an entry never lands relative to the working
  // directory.
  if (folder.empty() || folder.front() != '/') return false;
  const std::string path = Join(folder, file);
  struct stat st {};
  // Any existing name, even a dangling link that lstat still sees, makes the write fail; callers
  // remove their own old entries first.
  if (::lstat(path.c_str(), &st) == 0) return false;
  try {
    ReplaceFileWith(path, [&](int fd) { WriteAllBytes(fd, text, path); });
    // Success includes the mode, since the desktop launcher needs its execute bits.
    return ::chmod(path.c_str(), mode) == 0;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// Each line setting XDG_DESKTOP_DIR is parsed and the last valid one wins; e.g.
// "XDG_DESKTOP_DIR="$HOME/Bureau"" with home "/home/u" gives "/home/u/Bureau".
std::string DesktopFolderFromUserDirs(std::string_view userDirsText, const std::string& home) {
  constexpr std::string_view key = "XDG_DESKTOP_DIR=";
  std::string found;
  while (!userDirsText.empty()) {
    const std::size_t end = userDirsText.find('\n');
    std::string_view line = userDirsText.substr(0, end);
    // Without a final line break, the rest of the text is the last line and the loop ends after
    // it.
    userDirsText.remove_prefix(end == std::string_view::npos ? userDirsText.size() : end + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with(key)) continue;
    line.remove_prefix(key.size());
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
      line.remove_suffix(1);
    if (line.size() < 2 || line.front() != '"' || line.back() != '"') continue;
    line = line.substr(1, line.size() - 2);
    std::string path;
    for (std::size_t i = 0; i < line.size(); ++i) {
      // A backslash takes the next character literally, so \" yields a quote; a lone final
      // backslash is kept.
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      path += line[i];
    }
    // The file's two forms: "$HOME/name" and an absolute path; the home folder
    // itself is no desktop.
    if (path.starts_with("$HOME/") && !home.empty())
      path = StripTrailingBackslash(home) + path.substr(5);
    else if (path.empty() || path.front() != '/')
      continue;
    found = StripTrailingBackslash(path);
    // A later line naming the home folder itself clears an earlier find.
    if (found == StripTrailingBackslash(home)) found.clear();
  }
  return found;
}

UserDesktopFolders UserDesktopFoldersFromEnvironment() {
  UserDesktopFolders folders;
  if (const std::string data = XdgFolder("XDG_DATA_HOME", ".local/share"); !data.empty())
    folders.applications = data + "/applications";
  const std::string home = HomeFolder();
  std::string desktop;
  if (const std::string config = XdgFolder("XDG_CONFIG_HOME", ".config"); !config.empty()) {
    try {
      // A missing or unreadable user-dirs file is ignored, and the ~/Desktop default below takes
      // over.
      desktop = DesktopFolderFromUserDirs(ReadRegularFile(config + "/user-dirs.dirs"), home);
    } catch (const std::exception&) {
    }
  }
  if (desktop.empty() && !home.empty()) desktop = StripTrailingBackslash(home) + "/Desktop";
  // The desktop is reported only when the folder exists, so no launcher goes into a folder the
  // user never had.
  if (DirectoryExists(desktop)) folders.desktop = desktop;
  return folders;
}

std::string QuoteExecArgument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    // A control character cannot stand in an entry, so the whole argument is refused. Example: a$b
    // becomes "a\\$b", and a\b becomes "a\\\\b".
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {};
    // Inside the quotes these four need a backslash; the value's own escaping then
    // doubles every backslash, and "%" would start a field code.
    if (c == '"' || c == '`' || c == '$')
      quoted += "\\\\";
    else if (c == '\\')
      quoted += "\\\\\\";
    else if (c == '%')
      quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

std::string DesktopEntryText(std::string_view name, std::string_view comment, const std::string& programPath,
                             const std::vector<std::string>& arguments, std::string_view icon,
                             std::string_view kind, bool opensFiles) {
  std::string exec = QuoteExecArgument(programPath);
  // One refused argument refuses the whole entry, which callers see as an empty text.
  if (exec.empty()) return {};
  for (const std::string& argument : arguments) {
    const std::string quoted = QuoteExecArgument(argument);
    if (quoted.empty()) return {};
    exec += " " + quoted;
  }
  if (opensFiles) exec += " %f";
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.4\n";
  text += "Name=" + EntryValue(name) + "\n";
  text += "Comment=" + EntryValue(comment) + "\n";
  text += "Exec=" + exec + "\n";
  if (!icon.empty()) text += "Icon=" + EntryValue(icon) + "\n";
  text += "Terminal=false\nCategories=Graphics;Photography;\n";
  if (opensFiles) text += "MimeType=" + std::string(kImageMimeTypes) + "\n";
  text += std::string(kMarkKey) + std::string(kind) + "\n";
  return text;
}

void CreateShortcuts(const std::string& programPath, std::string_view icon, bool& desktop, bool& menu,
                     const UserDesktopFolders& folders) {
  const std::string title(kApplicationTitle);
  // The menu entry's text is built before the flags are checked and is used only when a menu entry
  // is wanted.
  const std::string program =
      DesktopEntryText(title, Res(rsEntryComment), programPath, {}, icon, kMenuKind, true);
  if (desktop) {
    const std::string launcher =
        DesktopEntryText(title, Res(rsEntryComment), programPath, {}, icon, kDesktopKind, true);
    // File managers start launchers on the desktop only when they are executable.
    desktop = !launcher.empty() && WriteEntry(folders.desktop, kDesktopEntryFile, launcher, 0755);
  }
  if (menu) {
    // The applications folder may not exist yet, so it goes through MakePrivateFolders before the
    // write.
    if (!folders.applications.empty()) MakePrivateFolders(folders.applications);
    menu = !program.empty() && WriteEntry(folders.applications, kMenuEntryFile, program, 0644);
    const std::string uninstall =
        DesktopEntryText(Res(rsUninstallEntryName), Res(rsUninstallEntryComment), programPath,
                         {std::string(kUninstallArgument)}, icon, kUninstallKind);
    // The uninstall entry follows only a written menu entry, and its own failure leaves the menu
    // flag set.
    if (menu && !uninstall.empty()) WriteEntry(folders.applications, kUninstallEntryFile, uninstall, 0644);
  }
}

void RemoveShortcuts(const UserDesktopFolders& folders) {
  RemoveOurEntry(folders.desktop, kDesktopEntryFile, kDesktopKind);
  RemoveOurEntry(folders.applications, kMenuEntryFile, kMenuKind);
  RemoveOurEntry(folders.applications, kUninstallEntryFile, kUninstallKind);
}

std::string ProgramIconForEntries() {
  const std::string file = FindDataFile(kProgramIcon);
  // Without a program icon among the data files, the entry names a theme icon by the program's
  // base name.
  return file.empty() ? std::string(kProgramBaseName) : file;
}

bool ShouldAskInstallation(const SessionSettings& s) { return s.firstTime && !s.installed; }

bool AnswerInstallation(SessionSettings& s, InstallAnswer answer, bool desktop, bool menu,
                        const std::string& programPath, std::string_view icon,
                        const UserDesktopFolders& folders) {
  switch (answer) {
    case InstallAnswer::NextTime:
      s.firstTime = true;
      return true;
    case InstallAnswer::DontAskAgain:
      s.firstTime = false;
      s.installed = true;
      return true;
    case InstallAnswer::Yes:
      s.firstTime = false;
      // With no box checked nothing is written, but FirstTime has already been cleared.
      if (!desktop && !menu) return false;
      // Old entries go first, because WriteEntry never writes over an existing name.
      RemoveShortcuts(folders);
      CreateShortcuts(programPath, icon, desktop, menu, folders);
      // Installed is set even when CreateShortcuts cleared both flags.
      s.installed = true;
      return true;
  }
  // Reached only for a value outside the three answers.
  return false;
}

bool IsUninstallRequest(const std::vector<std::string>& arguments) {
  return !arguments.empty() && arguments.front() == kUninstallArgument;
}

std::string Uninstall(const UserDesktopFolders& folders, const std::string& scrambledSettingsPath) {
  RemoveShortcuts(folders);
  struct stat st {};
  if (!scrambledSettingsPath.empty() && ::lstat(scrambledSettingsPath.c_str(), &st) == 0 &&
      S_ISREG(st.st_mode))
    ::unlink(scrambledSettingsPath.c_str());
  return std::string(kApplicationTitle) + Res(rsSuccessfullyUninstalled);
}

}  // namespace velmora
