/*
 * Wraps POSIX calls for the program's file work. It finds the program's own folder through
 * /proc/self/exe and its settings and undo folders under the XDG locations, reads whole files
 * through one checked descriptor, and replaces files through a synced temporary file renamed over
 * the target. It deletes folder trees through descriptors opened relative to their parent.
 * Failures either throw Exception with resource text, path and system text, or collect into CR LF
 * separated report lines.
 */
#include "support/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <system_error>
#include <utility>

#include "support/error.h"
#include "support/exception.h"
#include "support/message_box.h"
#include "support/string_utils.h"

namespace velmora {
namespace {

constexpr std::string_view kLineBreak = "\r\n";

// The delimiter a path is written with: "\" only for a path that has no "/" but a "\".
char PathDelimiter(std::string_view path) {
  if (path.find('/') != std::string_view::npos) return '/';
  return path.find('\\') != std::string_view::npos ? '\\' : '/';
}

std::string Join(const std::string& folder, std::string_view name) {
  std::string out = folder;
  if (out.empty() || out.back() != '/') out += '/';
  return out.append(name);
}

// Owns one descriptor and closes it when destroyed or reset, while release hands it out unclosed;
// copying is deleted so nothing is closed twice.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

[[noreturn]] void ThrowFileError(const ResString& what, const std::string& path, int err) {
  throw Exception(SystemErrorSuffix(Res(what) + path, err));
}

// write may take only part of the text, so the rest is written in a loop; EINTR retries, and any
// other error returns false with errno left for the caller.
bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// --- deleting a tree ------------------------------------------------------------------

// Deeper trees than this are reported instead of entered (each level holds a handle).
constexpr int kMaxTreeDepth = 256;

// Each folder is opened relative to its parent's descriptor and its entries are removed through
// that descriptor, so renaming a folder above during the walk cannot send the deletion elsewhere.
// Failures do not stop the walk; they add lines to the returned report, which is empty when
// everything went.
class TreeDeleter {
 public:
  TreeDeleter(bool removeSubfolders, std::vector<std::string>* log)
      : removeSubfolders_(removeSubfolders), log_(log) {}

  // Empties the open folder `dir`, known to the user as `path`; returns the report.
  std::string Empty(int dir, const std::string& path, int depth) {
    std::string report;
    struct stat self {};
    // Missing owner read, write or search rights are added so the entries can be listed and
    // removed; & 07777 drops the file-type bits that st_mode also carries.
    if (::fstat(dir, &self) == 0 && (self.st_mode & S_IRWXU) != S_IRWXU)
      ::fchmod(dir, (self.st_mode | S_IRWXU) & 07777);
    std::vector<std::string> names;
    // A folder that cannot be listed yields only this line, and nothing inside it is attempted.
    if (!ReadNames(dir, names)) {
      const int err = errno;
      return SystemErrorLine(std::string(kLineBreak) + Res(rsCannotReadFolder) + path, err);
    }
    for (const std::string& name : names) {
      const std::string full = Join(path, name);
      try {
        struct stat st {};
        // Links are examined themselves, never their targets, so a link to a folder is unlinked
        // like a file and never entered. ENOENT means the entry vanished after the listing and is
        // not reported.
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
          const int err = errno;
          if (err != ENOENT) Fail(report, full, err);
          continue;
        }
        if (!S_ISDIR(st.st_mode)) {
          if (::unlinkat(dir, name.c_str(), 0) != 0)
            Fail(report, full, errno);
          else
            Log(rsDeletedFile, full);
          continue;
        }
        // A subfolder at depth 256 or more is reported with ELOOP's text instead of being opened,
        // which caps the descriptors held at once.
        if (depth >= kMaxTreeDepth) {
          Fail(report, full, ELOOP);
          continue;
        }
        Fd sub(OpenSubfolder(dir, name));
        if (sub.get() < 0) {
          Fail(report, full, errno);
          continue;
        }
        report += Empty(sub.get(), full, depth + 1);
        ::close(sub.release());
        if (removeSubfolders_) {
          if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0)
            Fail(report, full, errno);
          else
            Log(rsRemovedFolder, full);
        }
      } catch (const std::exception& e) {
        report.append(kLineBreak).append(e.what());
      }
    }
    return report;
  }

  // Appends two lines after whatever the report held: CR LF with the remove text and the path,
  // then CR LF with "Systemerror: " and the system's text.
  void Fail(std::string& report, const std::string& path, int err) {
    report = SystemErrorLine(report + std::string(kLineBreak) + Res(rsUnableToRemove) + path, err);
  }

  void Log(const ResString& what, const std::string& path) {
    if (log_) log_->push_back(Res(what) + path);
  }

 private:
  static bool ReadNames(int dir, std::vector<std::string>& names) {
    // fdopendir takes ownership of its descriptor and closedir closes it, so a fresh handle on "."
    // is opened and the caller's dir stays open.
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* d = ::fdopendir(fd);
    if (!d) {
      const int err = errno;
      ::close(fd);
      errno = err;
      return false;
    }
    // readdir returns null both at the end and on an error; only errno, cleared before each call,
    // tells them apart, and it is restored after closedir for the caller's message.
    errno = 0;
    while (const dirent* e = ::readdir(d)) {
      const std::string_view n = e->d_name;
      if (n != "." && n != "..") names.emplace_back(n);
      errno = 0;
    }
    const int err = errno;
    ::closedir(d);
    errno = err;
    // Sorting makes the deletion order and the report independent of the order the file system
    // lists entries in.
    std::sort(names.begin(), names.end());
    return err == 0;
  }

  // Opens a subfolder without following a link; a folder its owner may not read or
  // search gets those permissions first.
  static int OpenSubfolder(int dir, const std::string& name) {
    // O_NOFOLLOW makes a link standing in a folder's place fail instead of being entered.
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(dir, name.c_str(), flags);
    if (fd >= 0 || errno != EACCES) return fd;
    // Change the folder that the handle names, not whatever the name points to now.
    Fd path(::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (path.get() < 0 || ::fstat(path.get(), &st) != 0) return -1;
    // The O_PATH handle needs no read right on the folder, and chmod through its /proc/self/fd
    // entry changes the folder the handle holds even if the name was swapped meanwhile.
    const std::string proc = "/proc/self/fd/" + std::to_string(path.get());
    if (::chmod(proc.c_str(), (st.st_mode | S_IRWXU) & 07777) != 0) return -1;
    fd = ::openat(dir, name.c_str(), flags);
    return fd;
  }

  bool removeSubfolders_;
  std::vector<std::string>* log_;
};

}  // namespace

// Creates each prefix ending before a "/" and then the whole path, mode 0700: "/a/b/c" tries "/a",
// "/a/b" and "/a/b/c". Existing folders keep their mode, and any other mkdir error ends the loop
// silently.
void MakePrivateFolders(const std::string& path) {
  for (std::size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos < path.size() && path[pos] != '/') continue;
    const std::string part = path.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

std::string HomeFolder() {
  // HOME counts only when absolute; otherwise the user's entry in the password database is read
  // with the reentrant call.
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

std::string XdgFolder(const char* variable, std::string_view fallback) {
  // A relative value is ignored; with HOME "/home/u", XdgFolder("XDG_CONFIG_HOME", ".config")
  // falls back to "/home/u/.config", and it is empty when no home is known.
  if (const char* v = std::getenv(variable); v && v[0] == '/') return StripTrailingBackslash(v);
  const std::string home = HomeFolder();
  if (home.empty()) return {};
  return Join(StripTrailingBackslash(home), fallback);
}

// --- whole files ---------------------------------------------------------------------

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

enum class ReadOutcome { Ok, Missing, Folder, NotRegular, Failed, TooLarge };

// One open, checked as opened, then read to the end. Non-blocking open: a pipe or
// device under the name must not hang the program. At most maxBytes + 1 bytes are
// read: more than maxBytes is TooLarge.
ReadOutcome ReadRegular(const std::string& path, std::string& bytes, int& err,
                        std::size_t maxBytes = std::numeric_limits<std::size_t>::max()) {
  err = 0;
  // O_NONBLOCK keeps a FIFO without a writer from blocking the open, and O_NOCTTY keeps a terminal
  // from becoming the controlling one; an empty path counts as ENOENT without a call.
  Fd fd(path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    err = path.empty() ? ENOENT : errno;
    // ENOTDIR (a path part is a file) and ELOOP (a link loop) count as missing, like ENOENT; other
    // errors such as EACCES are Failed.
    return err == ENOENT || err == ENOTDIR || err == ELOOP ? ReadOutcome::Missing : ReadOutcome::Failed;
  }
  // Type and size come from the open descriptor, so the file that is checked is the file that is
  // read.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    err = errno;
    return ReadOutcome::Failed;
  }
  if (S_ISDIR(st.st_mode)) return ReadOutcome::Folder;
  if (!S_ISREG(st.st_mode)) return ReadOutcome::NotRegular;
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return ReadOutcome::TooLarge;
  bytes.clear();
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const std::size_t room = maxBytes - bytes.size();
    // Near the limit only room + 1 bytes are requested, so a file that grew after fstat shows one
    // extra byte: with maxBytes 10 and a file grown to 20, 11 bytes arrive and the result is
    // TooLarge. The +1 is added only below 64 KiB of room, so it cannot overflow.
    const ssize_t n = ::read(fd.get(), buf, room < sizeof buf ? room + 1 : sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return ReadOutcome::Failed;
    }
    bytes.append(buf, static_cast<std::size_t>(n));
    if (bytes.size() > maxBytes) return ReadOutcome::TooLarge;  // grew while read
  }
  return ReadOutcome::Ok;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// Removes the temporary file on every way out but the final rename.
struct TempName {
  std::string path;
  ~TempName() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace

std::string LoadTextFile(const std::string& path) {
  return *LoadTextFileUpTo(path, std::numeric_limits<std::size_t>::max());
}

// Oversize gives nullopt rather than an exception, so callers can tell it from a failure; absent
// paths, folders and special files throw the does-not-exist text.
std::optional<std::string> LoadTextFileUpTo(const std::string& path, std::size_t maxBytes) {
  std::string text;
  int err = 0;
  switch (ReadRegular(path, text, err, maxBytes)) {
    case ReadOutcome::Ok:
      return text;
    case ReadOutcome::TooLarge:
      return std::nullopt;
    case ReadOutcome::Missing:
    case ReadOutcome::Folder:
    case ReadOutcome::NotRegular:
      throw Exception(Res(rsFileDoesNotExist) + path);
    case ReadOutcome::Failed:
      break;
  }
  ThrowFileError(rsCannotReadFile, path, err);
}

std::string ReadRegularFile(const std::string& path) {
  std::string bytes;
  int err = 0;
  switch (ReadRegular(path, bytes, err)) {
    case ReadOutcome::Ok:
      return bytes;
    case ReadOutcome::Folder:
      throw Exception("this is a folder, not a file");
    case ReadOutcome::NotRegular:
      throw Exception("not a regular file");
    case ReadOutcome::Missing:
    case ReadOutcome::Failed:
    case ReadOutcome::TooLarge:
      break;
  }
  throw Exception(std::strerror(err));
}

// The write goes through ReplaceFileWith and follows a link, so the file it points to is replaced
// and the link kept.
void SaveTextFile(const std::string& path, std::string_view text) {
  ReplaceFileWith(
      path, [&](int fd) { WriteAllBytes(fd, text, path); }, LinkHandling::WriteThrough);
}

void WriteAllBytes(int fd, std::string_view bytes, const std::string& path) {
  if (!WriteAll(fd, bytes)) ThrowFileError(rsCannotCreateFile, path, errno);
}

// The whole 1 MiB buffer (1 << 20 bytes) is the put area; nothing reaches the file until it fills
// or is flushed.
FdOutBuffer::FdOutBuffer(int fd, std::string path)
    : fd_(fd), path_(std::move(path)), buffer_(std::size_t{1} << 20) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

void FdOutBuffer::Drain() {
  const std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
  // The put area is reset before writing, so when the write throws the pending bytes are dropped
  // rather than written again by a later flush.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  if (!pending.empty()) WriteAllBytes(fd_, pending, path_);
}

// Called when the put area is full: after the drain there is room, so c becomes the first byte of
// the fresh area, while eof only flushes. Write errors throw instead of returning eof.
FdOutBuffer::int_type FdOutBuffer::overflow(int_type c) {
  Drain();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int FdOutBuffer::sync() {
  Drain();
  return 0;
}

void FdOutBuffer::Finish() { Drain(); }

void ReplaceFileWith(const std::string& path, const std::function<void(int fd)>& write, LinkHandling links) {
  if (path.empty()) ThrowFileError(rsCannotCreateFile, path, ENOENT);
  std::string target = path;
  struct stat st {};
  // With WriteThrough a link is resolved and its final target replaced. If realpath fails, as for
  // a dangling link, the link name itself is the target and the rename replaces the link.
  if (links == LinkHandling::WriteThrough && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  const std::string folder = FolderOf(target);
  // The hidden temporary name must fit where the target's own name just fits.
  const std::string name = ExtractFileName(target).substr(0, 128);

  // Process id, a counter shared by all calls and threads, and a random part make each name
  // distinct; O_EXCL turns a clash into EEXIST and another try, up to 100, while any other error
  // stops at once.
  static std::atomic<unsigned> counter{0};
  std::random_device entropy;
  TempName temp;
  Fd fd;
  for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
    const std::string candidate =
        Join(folder, "." + name + ".tmp" + std::to_string(::getpid()) + "-" +
                         std::to_string(counter.fetch_add(1)) + "-" + std::to_string(entropy() % 100000));
    // 0666 lets the umask decide for a new file, as for any file the user creates.
    fd.reset(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.get() >= 0) temp.path = candidate;
    if (fd.get() < 0 && errno != EEXIST) break;
  }
  if (fd.get() < 0) ThrowFileError(rsCannotCreateFile, path, errno);

  // If write throws, the Fd closes the file and TempName unlinks it, leaving the target untouched.
  write(fd.get());
  struct stat old {};
  // A replaced regular file passes its permission bits on; a new file keeps the mode the umask
  // decided.
  if (::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
      ::fchmod(fd.get(), old.st_mode & 07777) != 0)
    ThrowFileError(rsCannotCreateFile, path, errno);
  // Syncing before the rename keeps the new name from ever pointing at data not yet on disk after
  // a crash.
  if (::fsync(fd.get()) != 0) ThrowFileError(rsCannotCreateFile, path, errno);
  if (::close(fd.release()) != 0) ThrowFileError(rsCannotCreateFile, path, errno);
  // rename replaces the target in one step, so readers see the old file or the new one, never a
  // partial one.
  if (::rename(temp.path.c_str(), target.c_str()) != 0) ThrowFileError(rsCannotCreateFile, path, errno);
  temp.path.clear();
  // The new name must reach the disk too; failing here loses nothing written.
  if (Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.get() >= 0) ::fsync(dir.get());
}

// Device and inode name a file regardless of its path, so two paths with equal identities reach
// the same file; stat follows links.
std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

void ScrambleBuffer(char* buffer, std::size_t length, std::uint32_t seed) {
  // A linear congruential generator whose high byte is the key. The generator lives
  // only for the call, so no other random numbers of the program are disturbed.
  std::uint32_t state = seed;
  // Each byte is XORed with the top byte of the advanced state, so a second call with the same
  // seed restores the buffer. From seed 0 the first state is 1, whose top byte is 0, so the first
  // byte stays unchanged.
  for (std::size_t i = 0; i < length; ++i) {
    state = state * 0x08088405u + 1u;
    buffer[i] = static_cast<char>(static_cast<unsigned char>(buffer[i]) ^ (state >> 24));
  }
}

void ScrambleBuffer(std::string& buffer, std::uint32_t seed) {
  ScrambleBuffer(buffer.data(), buffer.size(), seed);
}

// --- paths --------------------------------------------------------------------------

std::string AddTrailingDelimiter(std::string_view path) {
  std::string out(path);
  if (out.empty()) return out;
  const char delimiter = PathDelimiter(path);
  if (out.back() == '/' || out.back() == delimiter) return out;
  out += delimiter;
  return out;
}

std::string StripTrailingBackslash(std::string_view path) {
  std::string out(path);
  if (out.empty()) return out;
  // At most one delimiter is removed: "/a/" gives "/a" and "/a//" gives "/a/", while the root "/",
  // "C:/" and "C:\" are kept.
  const bool driveRoot = out.size() == 3 && out[1] == ':';
  if (out.back() == '/' && out.size() > 1 && !driveRoot)
    out.pop_back();
  else if (out.back() == '\\' && out.size() > 3 && PathDelimiter(path) == '\\')
    out.pop_back();
  return out;
}

std::string ExtractFileName(std::string_view path) {
  const std::size_t d = path.find_last_of(PathDelimiter(path));
  return std::string(d == std::string_view::npos ? path : path.substr(d + 1));
}

std::string ExtractFileExt(std::string_view path) {
  const std::string name = ExtractFileName(path);
  const std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The list must hold uppercase extensions with a blank on each side, such as " JPG PNG ":
// "photo.jpg" builds the probe " JPG " and matches. The probe is stored even without a match, and
// a name without an extension never matches.
bool ExtInList(std::string_view fileName, std::string_view list, std::string* extension) {
  std::string ext = UpperCase(ExtractFileExt(fileName));
  if (!ext.empty()) ext.erase(0, 1);
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  while (!ext.empty() && ext.front() == ' ') ext.erase(0, 1);
  const std::string probe = " " + ext + " ";
  if (extension) *extension = probe;
  return !ext.empty() && list.find(probe) != std::string_view::npos;
}

bool FindFiles(const std::string& folder, std::string_view pattern, bool recurse, std::string& error,
               std::vector<std::string>& list, bool foldersOnly) {
  namespace fs = std::filesystem;
  error.clear();
  const std::string upperPattern = UpperCase(pattern);
  // A pattern containing ".*" takes every file; otherwise it must equal an entry's extension
  // ignoring case, so ".jpg" matches "A.JPG".
  const bool allFiles = upperPattern.find(".*") != std::string::npos;
  const std::string base = AddTrailingDelimiter(folder);

  struct Entry {
    std::string name;
    bool isFolder;
    bool isLink;
  };
  std::vector<Entry> entries;
  std::error_code ec;
  fs::directory_iterator it(base.empty() ? fs::path(".") : fs::path(base), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code typeEc;
    const bool isLink = it->is_symlink(typeEc);
    // is_directory follows links, so a link to a folder counts as a folder; an entry whose type
    // cannot be read counts as neither.
    const bool isFolder = it->is_directory(typeEc);
    entries.push_back({it->path().filename().string(), isFolder, isLink});
  }
  if (ec) {
    error = SystemErrorSuffix(Res(rsCannotReadFolder) + base, ec.value());
    return false;
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

  for (const Entry& e : entries) {
    if (e.isFolder) {
      if (!recurse) continue;
      const std::string sub = base + e.name + std::string(1, base.empty() ? '/' : base.back());
      list.push_back(sub);
      // Linked folders are listed but not entered, which keeps link loops from recursing forever;
      // a failure deeper down ends the whole search, keeping what was already listed.
      if (!e.isLink && !FindFiles(sub, pattern, recurse, error, list, foldersOnly)) return false;
      continue;
    }
    if (foldersOnly) continue;
    if (allFiles || upperPattern == UpperCase(ExtractFileExt(e.name))) list.push_back(base + e.name);
  }
  return true;
}

bool IsReadOnlyPath(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
}

bool ClearReadOnly(const std::string& path) {
  struct stat st {};
  // Links and paths the owner can already write are left alone; a folder also gets owner read and
  // search rights so it can be listed.
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || (st.st_mode & S_IWUSR)) return false;
  mode_t mode = st.st_mode | S_IWUSR;
  if (S_ISDIR(st.st_mode)) mode |= S_IRUSR | S_IXUSR;
  return ::chmod(path.c_str(), mode & 07777) != 0;
}

bool DeleteFolderTree(const std::string& folder, bool removeSubfolders, bool removeFolder,
                      std::string& report, std::vector<std::string>* log, bool show) {
  // Success is an empty report; every failure adds lines to it, and show puts the finished report
  // into an error box.
  report.clear();
  if (!DirectoryExists(folder)) {
    report = Res(rsPathDoesNotExist) + folder + std::string(kLineBreak) + report;
  } else {
    const std::string base = StripTrailingBackslash(folder);
    TreeDeleter deleter(removeSubfolders, log);
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES && !ClearReadOnly(base))
      fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      deleter.Fail(report, base, errno);
    } else {
      Fd dir(fd);
      report = deleter.Empty(dir.get(), base, 0);
    }
    if (removeFolder && DirectoryExists(base)) {
      ClearReadOnly(base);
      if (::rmdir(base.c_str()) != 0)
        deleter.Fail(report, base, errno);
      else
        deleter.Log(rsRemovedFolder, base);
    }
  }
  if (show && !report.empty())
    Interaction().MsgBox(Res(rsErrorTitle), report, {Res(rsBtnOk)}, MsgSound::Error);
  return report.empty();
}

// --- the program's folders -------------------------------------------------------------

std::string ProgramPath() {
  // Computed once for the whole run; the initialisation of the static is thread-safe.
  static const std::string path = [] {
    std::string buf(4096, '\0');
    for (;;) {
      const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
      if (n < 0) return std::string();
      // readlink neither terminates the text nor reports truncation, so a result that fills the
      // buffer is retried at twice the size; a failure caches an empty path.
      if (static_cast<std::size_t>(n) < buf.size()) {
        buf.resize(static_cast<std::size_t>(n));
        break;
      }
      buf.resize(buf.size() * 2);
    }
    // A program file replaced while it runs still names its folder.
    constexpr std::string_view deleted = " (deleted)";
    // Linux appends " (deleted)" to this link when the running file was removed or replaced.
    if (buf.size() > deleted.size() && buf.ends_with(deleted)) buf.resize(buf.size() - deleted.size());
    return buf;
  }();
  return path;
}

std::string ProgramFolder() {
  const std::string path = ProgramPath();
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "./";
  return path.substr(0, slash + 1);
}

std::string ProgramSubfolderPath(std::string_view fileName, std::string_view subfolder) {
  std::string folder = ProgramFolder() + std::string(subfolder);
  if (!DirectoryExists(folder)) ::mkdir(folder.c_str(), 0777);
  if (fileName.empty()) return folder;
  return Join(folder, ExtractFileName(fileName));
}

bool IsWritableFolder(const std::string& folder) {
  return DirectoryExists(folder) && ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::string SettingsFolder() { return SettingsFolderFor(ProgramFolder()); }

std::string SettingsFolderFor(const std::string& programFolder) {
  // A copy carried around with its settings keeps using them; otherwise the program
  // never writes beside itself.
  const std::string beside = AddTrailingDelimiter(programFolder);
  // A settings file of the program's base name ending in ".wxc" or ".ini" beside the program keeps
  // the settings there.
  for (const char* ext : {".wxc", ".ini"})
    if (FileExists(beside + std::string(kProgramBaseName) + ext)) return beside;
  // Otherwise the XDG config folder plus the base name is created with mode 0700; with no home
  // known, the settings go beside the program after all.
  const std::string base = XdgFolder("XDG_CONFIG_HOME", ".config");
  if (base.empty()) return beside;
  const std::string folder = Join(base, kProgramBaseName);
  MakePrivateFolders(folder);
  return folder + "/";
}

std::string UndoBaseFolder() {
  std::string base;
  // The runtime folder counts only when absolute and writable, then the cache folder, then "/tmp";
  // the result ends in the base name and the process id.
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && run[0] == '/' && IsWritableFolder(run))
    base = StripTrailingBackslash(run);
  else
    base = XdgFolder("XDG_CACHE_HOME", ".cache");
  if (base.empty()) base = "/tmp";
  // One folder per running program, so that two windows never share their states.
  return Join(Join(base, kProgramBaseName), std::to_string(::getpid()));
}

std::string UndoFolder() { return UndoFolderFor(UndoBaseFolder()); }

std::string UndoFolderFor(const std::string& baseFolder) {
  return UndoFolderFor(baseFolder, kUndoFolderName);
}

bool IsPrivateFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

std::string UndoFolderFor(const std::string& baseFolder, std::string_view folderName) {
  const std::string folder = Join(StripTrailingBackslash(baseFolder), folderName);
  MakePrivateFolders(folder);
  // An existing folder of ours is made private too, through a handle on the folder
  // itself; anything else is left alone. What others may have put into it while
  // they could write there goes.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  // The open refuses a link at that name. && runs the steps in order: a folder of ours in any mode
  // other than 0700 is set to 0700, and it is emptied only when group or others could write, so
  // 0755 is just tightened and 0777 is also emptied.
  if (dir.get() >= 0 && ::fstat(dir.get(), &st) == 0 && st.st_uid == ::geteuid() &&
      (st.st_mode & 07777) != 0700 && ::fchmod(dir.get(), 0700) == 0 && (st.st_mode & 022) != 0)
    TreeDeleter(true, nullptr).Empty(dir.get(), folder, 0);
  return folder;
}

bool RemovePrivateFolder(const std::string& path, std::string& report) {
  report.clear();
  const std::string base = StripTrailingBackslash(path);
  Fd dir(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  // Only a real folder owned by the effective user with no group or other rights is touched,
  // checked through the open handle; otherwise the result is false with an empty report.
  if (dir.get() < 0 || ::fstat(dir.get(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    return false;
  TreeDeleter deleter(true, nullptr);
  report = deleter.Empty(dir.get(), base, 0);
  struct stat now {};
  // The folder is removed only while the name still refers to the emptied folder (same device and
  // inode), so a name swapped meanwhile is not removed.
  if (::lstat(base.c_str(), &now) == 0 && S_ISDIR(now.st_mode) && now.st_dev == st.st_dev &&
      now.st_ino == st.st_ino && ::rmdir(base.c_str()) != 0)
    deleter.Fail(report, base, errno);
  return report.empty();
}

// --- system ---------------------------------------------------------------------------

std::uint64_t FreePhysicalMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    // "MemAvailable:" is 13 characters long; "MemAvailable: 2048 kB" gives 2048 KiB, which is
    // 2097152 bytes.
    if (!line.starts_with("MemAvailable:")) continue;
    std::istringstream in(line.substr(13));
    std::uint64_t kib = 0;
    if (in >> kib) return kib * 1024;
  }
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return 0;
  return (static_cast<std::uint64_t>(info.freeram) + info.bufferram) * info.mem_unit;
}

std::string FormatByteSize(std::uint64_t bytes) {
  const double b = static_cast<double>(bytes);
  double value;
  std::string_view unit;
  // Units are powers of 1024: 1536 gives "1.50 KB", 0 gives "0.00 KB", and 3 × 1024³ gives "3.00
  // GB".
  if (b / 1073741824.0 >= 1) {
    value = b / 1073741824.0;
    unit = " GB";
  } else if (b / 1048576.0 >= 1) {
    value = b / 1048576.0;
    unit = " MB";
  } else {
    value = b / 1024.0;
    unit = " KB";
  }
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
  return std::string(buf, r.ptr).append(unit);
}

}  // namespace velmora
