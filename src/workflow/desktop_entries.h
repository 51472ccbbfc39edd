#pragma once
// The program's own installation duties on a freedesktop desktop: menu entries for
// the user (the program and "uninstall Velmora", which starts the program with "U"),
// a launcher on the desktop, the "Installed" flag, and the uninstallation that takes
// exactly those entries and the scrambled settings file away again.
//
// Every entry written here carries the line "X-Velmora-Entry=<kind>"; removal takes
// only regular files with that line, so a user's own file under the same name, or a
// link put there, survives.
#include <string>
#include <string_view>
#include <vector>

#include "support/resource_strings.h"
#include "workflow/settings.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsSuccessfullyUninstalled, " has been successfully uninstalled.");
VELMORA_RESOURCE_STRING(rsUninstallEntryName, "uninstall Velmora");
VELMORA_RESOURCE_STRING(rsEntryComment, "Automatic contrast and colour enhancement of photographs");
VELMORA_RESOURCE_STRING(rsUninstallEntryComment, "Removes the menu entries and settings of Velmora");

inline constexpr std::string_view kApplicationTitle = "Velmora";
// The first command-line argument that makes the program uninstall and end.
inline constexpr std::string_view kUninstallArgument = "U";
// File names of the entries.
inline constexpr std::string_view kMenuEntryFile = "velmora.desktop";
inline constexpr std::string_view kUninstallEntryFile = "velmora-uninstall.desktop";
inline constexpr std::string_view kDesktopEntryFile = "velmora.desktop";

// The user's folders the entries go to, each without a final "/" (empty: unknown).
struct UserDesktopFolders {
  std::string applications;  // $XDG_DATA_HOME/applications (~/.local/share/applications)
  std::string desktop;       // the desktop folder when it exists, else empty
};
// From the user's environment: XDG_DATA_HOME, and the desktop named by XDG_DESKTOP_DIR
// in $XDG_CONFIG_HOME/user-dirs.dirs (what xdg-user-dir reads), else ~/Desktop.
UserDesktopFolders UserDesktopFoldersFromEnvironment();
// The desktop folder the user-dirs file names ("$HOME/Schreibtisch" or an absolute
// path); empty when it names none.
std::string DesktopFolderFromUserDirs(std::string_view userDirsText, const std::string& home);

// An argument of an Exec line: quoted and escaped so that the desktop runs exactly
// this path as one argument, whatever characters it holds ("%" doubled, \ " ` $
// escaped). Empty for a text that cannot stand in an entry (a line break, a control
// character).
std::string QuoteExecArgument(std::string_view argument);

// The image types the program opens, as a desktop entry's MimeType value (the
// shipped entry resources/velmora.desktop lists the same).
inline constexpr std::string_view kImageMimeTypes =
    "image/jpeg;image/png;image/tiff;image/bmp;image/heic;image/heif;image/avif;image/webp;image/jxl;"
    "image/x-adobe-dng;image/x-canon-cr2;image/x-canon-cr3;"
    "image/x-canon-crw;image/x-nikon-nef;image/x-nikon-nrw;image/x-sony-arw;image/x-sony-sr2;"
    "image/x-sony-srf;image/x-olympus-orf;image/x-panasonic-rw2;image/x-panasonic-rw;image/x-pentax-pef;"
    "image/x-fuji-raf;image/x-samsung-srw;image/x-kodak-dcr;image/x-kodak-kdc;image/x-minolta-mrw;"
    "image/x-sigma-x3f;image/x-dcraw;";

// The text of an entry that starts `programPath` with `arguments` (each quoted).
// `icon` is a theme icon name or an absolute file; `kind` marks the entry as ours.
// An entry that `opensFiles` hands the file it is asked to open to the program
// ("%f") and names the image types, so that file managers offer "Open with".
std::string DesktopEntryText(std::string_view name, std::string_view comment, const std::string& programPath,
                             const std::vector<std::string>& arguments, std::string_view icon,
                             std::string_view kind, bool opensFiles = false);

// Creates the entries that are asked for: the desktop launcher (`desktop`: in wanted,
// out created) and the menu entries for the program and for its uninstallation
// (`menu`: in wanted, out created). A failure only clears its flag.
void CreateShortcuts(const std::string& programPath, std::string_view icon, bool& desktop, bool& menu,
                     const UserDesktopFolders& folders);
// Removes the entries this program wrote, and nothing else. Failures are ignored.
void RemoveShortcuts(const UserDesktopFolders& folders);

// The icon an entry names: the program's icon file among its data files (a program
// run from where it was built or unpacked), else the theme name "velmora".
std::string ProgramIconForEntries();

// Whether the first start asks the installation question.
bool ShouldAskInstallation(const SessionSettings& s);

enum class InstallAnswer { Yes, NextTime, DontAskAgain };
// The effects of the installation question's answer. "&yes" with at least one box
// checked replaces old entries by new ones and sets "Installed"; with none checked it
// writes nothing, leaves "Installed" and returns false (the window beeps). "&don't ask
// again" sets "Installed"; "&next time" keeps "FirstTime" so that the question comes
// again. Every answer but "&next time" clears "FirstTime".
bool AnswerInstallation(SessionSettings& s, InstallAnswer answer, bool desktop, bool menu,
                        const std::string& programPath, std::string_view icon,
                        const UserDesktopFolders& folders);

// Whether the command line asks for the uninstallation (its first argument is "U").
bool IsUninstallRequest(const std::vector<std::string>& arguments);
// Removes the entries and the scrambled settings file (the plain one stays) and
// returns the message to show: "Velmora has been successfully uninstalled.".
std::string Uninstall(const UserDesktopFolders& folders, const std::string& scrambledSettingsPath);

}  // namespace velmora
