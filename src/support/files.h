#pragma once
// File, folder and system helpers: whole-file reading and writing, the settings
// scrambler, folder listing and deleting, path and extension tests, the program's
// own folders and a few system queries. Paths use "/"; a path written with "\"
// only (a Windows path from a file or the command line) keeps its "\".
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "support/resource_strings.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsFileDoesNotExist, "523 File does not exist: ");
VELMORA_RESOURCE_STRING(rsCannotReadFile, "Cannot read file: ");
VELMORA_RESOURCE_STRING(rsCannotCreateFile, "Cannot create file: ");
VELMORA_RESOURCE_STRING(rsCannotReadFolder, "Cannot read folder: ");
VELMORA_RESOURCE_STRING(rsPathDoesNotExist, "Path does not exist: ");
VELMORA_RESOURCE_STRING(rsUnableToRemove, "Unable to remove: ");
VELMORA_RESOURCE_STRING(rsDeletedFile, "Deleted file: ");
VELMORA_RESOURCE_STRING(rsRemovedFolder, "Removed folder: ");
VELMORA_RESOURCE_STRING(rsErrorTitle, "Error");

// The name the program's own files carry beside it ("velmora.ini", "velmora.DEU").
inline constexpr std::string_view kProgramBaseName = "velmora";
// The mask editor's undo folder.
inline constexpr std::string_view kUndoFolderName = "Temp_MI2";

// --- whole files -------------------------------------------------------------------

bool FileExists(const std::string& path);       // a regular file (links followed)
bool DirectoryExists(const std::string& path);  // a folder (links followed)

// The whole file as bytes. A missing file raises "523 File does not exist: " + path;
// any other failure raises Exception with the path and the system's reason.
std::string LoadTextFile(const std::string& path);
// The same for a file that may hold at most maxBytes: none when it holds more (no
// more than maxBytes + 1 bytes are read then).
std::optional<std::string> LoadTextFileUpTo(const std::string& path, std::size_t maxBytes);
// Writes the bytes as the whole file through ReplaceFileWith, writing through a
// link: on failure the old file stays as it was and Exception is raised.
void SaveTextFile(const std::string& path, std::string_view text);

// The whole of a regular file read through one descriptor. The name is opened without
// blocking and checked as opened, so a pipe or device put under it is refused instead
// of waited for. Throws Exception with the bare reason ("this is a folder, not a
// file", "not a regular file", or the system's text).
std::string ReadRegularFile(const std::string& path);

// What a save does with a symbolic link at the target's name.
enum class LinkHandling {
  ReplaceLink,   // the link gives way to the new file; what it pointed to is untouched
  WriteThrough,  // the file the link points to is replaced and the link stays
};

// Every file the program writes goes through here. `write` fills a new temporary
// file beside the target through the descriptor it gets; then the file is synced,
// takes the permissions of the file it replaces (a new file: 0666 under the umask),
// is renamed over the target as the very last step, and the folder is synced. When
// anything fails (`write` throwing included) the temporary file is removed and the
// target is left byte-identical; a failure of the file system raises
// Exception("Cannot create file: " + path + the system's reason).
void ReplaceFileWith(const std::string& path, const std::function<void(int fd)>& write,
                     LinkHandling links = LinkHandling::ReplaceLink);
// Writes every byte to the descriptor (ReplaceFileWith's `write` uses it); a failure
// (a full disk) raises Exception("Cannot create file: " + path + reason).
void WriteAllBytes(int fd, std::string_view bytes, const std::string& path);

// A stream buffer that writes to a file descriptor in blocks of 1 MB, so that a
// large file never sits in memory whole. A failed write raises the file error
// of WriteAllBytes (an ostream over it rethrows it when badbit is in its
// exceptions()); Finish writes the rest.
class FdOutBuffer : public std::streambuf {
 public:
  FdOutBuffer(int fd, std::string path);
  void Finish();

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  void Drain();
  int fd_;
  std::string path_;
  std::vector<char> buffer_;
};

// Device and inode of the file a path leads to (links followed); none when it
// cannot be reached. Two names of the same file have the same identity.
struct FileIdentity {
  std::uint64_t device = 0, inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOf(const std::string& path);

// Exclusive-or of every byte with a key stream that depends only on `seed`; the same
// call with the same seed turns the bytes back.
void ScrambleBuffer(char* buffer, std::size_t length, std::uint32_t seed);
void ScrambleBuffer(std::string& buffer, std::uint32_t seed);

// --- paths -------------------------------------------------------------------------

// Ends the path with its delimiter: "/" unless the path is written with "\" only.
// An empty path stays empty. "a/b" → "a/b/", "data" → "data/", "C:\data" → "C:\data\".
std::string AddTrailingDelimiter(std::string_view path);
// Removes one final delimiter, never from a root: "/" and "C:\" stay, "/a/" → "/a",
// "C:\a\" → "C:\a".
std::string StripTrailingBackslash(std::string_view path);
// The name after the last delimiter; the extension of it with the dot ("" for none).
std::string ExtractFileName(std::string_view path);
std::string ExtractFileExt(std::string_view path);

// True when " " + the upper-cased extension (without dot) + " " occurs in the
// blank-separated list (" JPG JPEG TIF TIFF BMP "). `extension` gets that probe.
bool ExtInList(std::string_view fileName, std::string_view list, std::string* extension = nullptr);

// Appends folder + name for every file of the folder whose upper-cased extension
// (".BMP") equals the upper-cased pattern, or every file when the pattern holds ".*".
// With `recurse`, subfolders are listed as folder + name + "/" and searched too
// (links to folders are listed, never entered). With `foldersOnly` no file is listed.
// Names come in byte order. An error ends the search and lands in `error`; returns
// whether there was none.
bool FindFiles(const std::string& folder, std::string_view pattern, bool recurse, std::string& error,
               std::vector<std::string>& list, bool foldersOnly = false);

// Read-only here means the owner may not write.
bool IsReadOnlyPath(const std::string& path);
// Gives a read-only file or folder the owner's write permission (a folder also the
// owner's read and search permission). Links are left alone. True only when that
// change failed.
bool ClearReadOnly(const std::string& path);

// Deletes every file below the folder; subfolders are emptied, and removed when
// `removeSubfolders` is set; the folder itself is removed when `removeFolder` is
// set. A symbolic link found inside is removed as a link and never followed. Errors
// are collected into `report` (the deletion goes on); `log`, when given, gets a line
// per deleted file and removed folder; `show` shows a non-empty report in an error
// box. Returns whether the report is empty.
bool DeleteFolderTree(const std::string& folder, bool removeSubfolders, bool removeFolder,
                      std::string& report, std::vector<std::string>* log = nullptr, bool show = false);

// --- the program's folders ------------------------------------------------------------

// The running program's file (from /proc/self/exe) and its folder with a final "/".
std::string ProgramPath();
std::string ProgramFolder();
// Program folder + subfolder (created when missing); with a file name, + "/" + the
// file's name without its folder.
std::string ProgramSubfolderPath(std::string_view fileName, std::string_view subfolder);

// A folder the program may create files in.
bool IsWritableFolder(const std::string& folder);
// Where the settings files live, with a final "/": the program's folder when a
// settings file is already there (a portable copy), otherwise
// $XDG_CONFIG_HOME/velmora/ (~/.config/velmora/), created with private permissions.
std::string SettingsFolder();
std::string SettingsFolderFor(const std::string& programFolder);
// Where this running program keeps its undo folders: $XDG_RUNTIME_DIR/velmora/<pid>,
// else $XDG_CACHE_HOME/velmora/<pid> (~/.cache/velmora/<pid>); never the program's
// folder. No final "/"; not created here.
std::string UndoBaseFolder();
// The mask editor's undo folder "Temp_MI2" inside a base folder (no final "/"):
// UndoFolder() uses UndoBaseFolder(). Created with permissions 0700; an existing
// folder of this user is made private, and emptied when others could write into it.
// A link or someone else's folder in its place is left alone (IsPrivateFolder tells).
std::string UndoFolder();
std::string UndoFolderFor(const std::string& baseFolder);
// The same for any undo folder name ("Temp_" + a view's name).
std::string UndoFolderFor(const std::string& baseFolder, std::string_view folderName);
// A real folder (not a link) owned by this user that only this user may enter.
bool IsPrivateFolder(const std::string& path);
// Empties and removes a private folder (IsPrivateFolder) without ever following a
// link: the folder is opened as itself and checked as opened, everything inside is
// removed relative to it (a link goes, never what it points to), and its name is
// removed only while it still names that folder. False when the path is no private
// folder (nothing is touched) or something could not be removed (`report` says what).
bool RemovePrivateFolder(const std::string& path, std::string& report);

// Creates the missing folders of an absolute path, each with permissions 0700
// (existing ones are left as they are).
void MakePrivateFolders(const std::string& path);

// The user's home folder ($HOME when absolute, else the password database's); empty
// when unknown.
std::string HomeFolder();
// A user folder of the XDG base directories: $VARIABLE when it holds an absolute
// path, else home + "/" + fallback (".config", ".cache", ".local/share"); no final
// "/"; empty when neither is known.
std::string XdgFolder(const char* variable, std::string_view fallback);

// --- system ------------------------------------------------------------------------

// The physical memory available to programs now, in bytes.
std::uint64_t FreePhysicalMemory();
// "0.50 KB", "286.10 MB", "3.00 GB": GB from 2^30 bytes, MB from 2^20, else KB.
std::string FormatByteSize(std::uint64_t bytes);

}  // namespace velmora
