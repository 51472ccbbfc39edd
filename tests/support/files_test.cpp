/*
 * Exercises the file and folder layer against a real temporary folder per test. It covers path
 * helpers for delimiters and extensions, whole-file loading and saving, ReplaceFileWith with the
 * descriptor buffer used inside its writers, filtered folder searches, tree deletion and
 * private-folder removal, and the folders chosen for settings and undo data. Saving goes through a
 * replacement step, so tests check that a failure keeps the old bytes, leaves no extra file, and
 * replaces a link or writes through it only as asked. Deletion tests plant links that lead outside
 * the tree and check their targets survive. Mode and Names read results back independently of the
 * code under test.
 */
#include "support/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "common/scoped_env.h"
#include "common/scripted_interaction.h"
#include "common/temp_dir.h"
#include "support/error.h"
#include "support/exception.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::ReadAll;
using test::ScopedEnv;
using test::TempDir;

// lstat reports a link itself rather than its target. Its result is not checked, so a missing path
// reads as mode 0 from the zeroed struct. The mask keeps the permission bits together with the
// setuid, setgid and sticky bits.
mode_t Mode(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // directory_iterator gives no fixed order and skips "." and "..", so names are sorted before
  // comparison.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Paths, AddTrailingDelimiter) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"", ""},
               {"/home/a", "/home/a/"},
               {"/home/a/", "/home/a/"},
               {"a/b", "a/b/"},
               {"data", "data/"},
               {"/", "/"},
               {"C:\\data", "C:\\data\\"},
               {"C:\\data\\", "C:\\data\\"},
               // A "\" inside a name on a "/" path is just a character of the name.
               {"/tmp/odd\\", "/tmp/odd\\/"}};
  // The delimiter added matches the path's style: "\" after a drive path, "/" otherwise. An empty
  // path stays empty, and a path already ending in its delimiter is unchanged.
  for (const auto& c : cases) EXPECT_EQ(AddTrailingDelimiter(c.in), c.out) << c.in;
}

TEST(Paths, StripTrailingBackslashKeepsRoots) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"/", "/"},           {"/a/", "/a"},  {"/a", "/a"},
               {"/a//", "/a/"},      {"", ""},       {"C:\\", "C:\\"},
               {"C:\\a\\", "C:\\a"}, {"C:/", "C:/"}, {"/tmp/odd\\", "/tmp/odd\\"}};
  // Only one trailing delimiter is removed ("/a//" gives "/a/"). Roots such as "/", "C:\" and
  // "C:/" are kept whole.
  for (const auto& c : cases) EXPECT_EQ(StripTrailingBackslash(c.in), c.out) << c.in;
}

TEST(Paths, ExtInList) {
  const char* list = " JPG JPEG TIF TIFF BMP ";
  const struct {
    const char* name;
    bool in;
    const char* ext;
  } cases[] = {
      {"photo.jpeg", true, " JPEG "},    {"photo.jp", false, " JP "},  {"photo", false, "  "},
      {"/a.b/photo", false, "  "},       {"PHOTO.Tif", true, " TIF "}, {"x.tiff.bak", false, " BAK "},
      {"/d/archive.JPG", true, " JPG "}, {"dot.", false, "  "}};
  // ext comes back upper-cased between single blanks so it can be matched as a whole word in the
  // list. This is why "JP" does not match " JPEG ". A dot in a folder name, a trailing dot, or no
  // dot at all gives "  ", and only the last extension counts, so "x.tiff.bak" yields " BAK ".
  for (const auto& c : cases) {
    std::string ext;
    EXPECT_EQ(ExtInList(c.name, list, &ext), c.in) << c.name;
    EXPECT_EQ(ext, c.ext) << c.name;
  }
  EXPECT_TRUE(ExtInList("scan.tiff", " TIF TIFF "));
  EXPECT_FALSE(ExtInList("scan.if", " TIF TIFF "));
}

TEST(Paths, ExtractFileNameAndExt) {
  EXPECT_EQ(ExtractFileName("/a/b/c.jpg"), "c.jpg");
  EXPECT_EQ(ExtractFileName("C:\\x\\y.bmp"), "y.bmp");
  // The dot in "a.d" belongs to the folder, so the file has no extension. For "file.tar.gz" only
  // ".gz" is returned.
  EXPECT_EQ(ExtractFileExt("/a.d/file"), "");
  EXPECT_EQ(ExtractFileExt("/a/file.tar.gz"), ".gz");
}

class Folder : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(Folder, LoadTextFileIsByteExactAndNamesAMissingFile) {
  // The content holds CR LF, a NUL and 0xFF, nine bytes in all. The load must give them back
  // unchanged, with no line-ending translation and no stop at the NUL.
  const std::string bytes("a\r\nb\0c\xff\n", 9);
  const std::string path = dir.Write("t.txt", bytes);
  EXPECT_EQ(LoadTextFile(path), bytes);
  EXPECT_EQ(LoadTextFile(dir.Write("empty.txt", "")), "");
  // A missing name, a folder, and a path that goes through a file all raise the same "523 File
  // does not exist: " text. Here the number has not yet been turned into a code line.
  for (const std::string& missing : {dir / "nope.txt", dir.path(), dir / "t.txt/below"}) {
    try {
      LoadTextFile(missing);
      ADD_FAILURE() << missing;
    } catch (const Exception& e) {
      EXPECT_EQ(e.what(), "523 File does not exist: " + missing);
    }
  }
}

TEST_F(Folder, SaveTextFileReplacesWholeAndLeavesNoTemporaryFile) {
  const std::string path = dir / "out.txt";
  // The length 7 is passed explicitly so the NUL and the byte after it are part of what is saved.
  SaveTextFile(path, std::string("first\0x", 7));
  EXPECT_EQ(ReadAll(path), std::string("first\0x", 7));
  ::chmod(path.c_str(), 0640);
  SaveTextFile(path, "second");
  EXPECT_EQ(ReadAll(path), "second");
  EXPECT_EQ(Mode(path), 0640u);  // the file keeps its permissions
  // Only out.txt remains, so the replacement step leaves no temporary file behind.
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST_F(Folder, SaveTextFileFailureKeepsTheOldStateAndSaysWhy) {
  // A folder in the way: the write cannot replace it, and nothing is left behind.
  const std::string blocked = dir.Folder("blocked");
  dir.Write("blocked/keep.txt", "kept");
  try {
    // A folder sits at the target name, so the file cannot be created. The message starts with the
    // SystemErrorSuffix form of "Cannot create file".
    SaveTextFile(blocked, "text");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot create file: " + blocked + ". (Systemerror: ", 0), 0u)
        << e.what();
  }
  EXPECT_EQ(ReadAll(dir / "blocked/keep.txt"), "kept");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"blocked"});
  // A missing parent folder also ends in an Exception, not in silent success.
  EXPECT_THROW(SaveTextFile(dir / "no/such/folder/f.txt", "x"), Exception);
}

TEST_F(Folder, SaveTextFileThroughALinkKeepsTheLink) {
  const std::string real = dir.Write("real.txt", "old");
  const std::string link = dir / "link.txt";
  fs::create_symlink(real, link);
  // SaveTextFile writes through a link to its target. ReplaceFileWith, by default, replaces the
  // link itself.
  SaveTextFile(link, "new");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadAll(real), "new");
}

TEST_F(Folder, ReplaceFileWithPermissionsLinksAndFailures) {
  // A new file gets the user's umask, an existing one keeps its permissions.
  const mode_t oldMask = ::umask(027);
  const std::string fresh = dir / "fresh.bin";
  ReplaceFileWith(fresh, [&](int fd) { WriteAllBytes(fd, "new", fresh); });
  ::umask(oldMask);
  EXPECT_EQ(Mode(fresh), 0640u);
  ::chmod(fresh.c_str(), 0604);
  ReplaceFileWith(fresh, [&](int fd) { WriteAllBytes(fd, "again", fresh); });
  EXPECT_EQ(Mode(fresh), 0604u);
  EXPECT_EQ(ReadAll(fresh), "again");

  // A link at the name is replaced itself unless writing through it was asked for.
  const std::string real = dir.Write("real.bin", "original");
  const std::string link = dir / "link.bin";
  fs::create_symlink(real, link);
  // By default the link is replaced by a regular file holding the result, and its old target keeps
  // "original".
  ReplaceFileWith(link, [&](int fd) { WriteAllBytes(fd, "result", link); });
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(ReadAll(link), "result");
  EXPECT_EQ(ReadAll(real), "original");
  fs::remove(link);
  fs::create_symlink(real, link);
  ReplaceFileWith(
      link, [&](int fd) { WriteAllBytes(fd, "through", link); }, LinkHandling::WriteThrough);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadAll(real), "through");

  // A writer that fails half-way: the old file stays byte-identical, no temporary file.
  EXPECT_THROW(ReplaceFileWith(fresh,
                               [&](int fd) {
                                 WriteAllBytes(fd, "half", fresh);
                                 throw Exception("encoder failed");
                               }),
               Exception);
  EXPECT_EQ(ReadAll(fresh), "again");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"fresh.bin", "link.bin", "real.bin"}));
}

TEST_F(Folder, FdOutBufferWritesEveryByteAndRaisesAFailedWrite) {
  // More than one buffer's worth, with a tail: every byte arrives in order.
  std::string bytes(2'500'001, '\0');
  // Each byte depends on its index, so lost, repeated or reordered chunks show up in the
  // comparison.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  const std::string path = dir / "big.bin";
  ReplaceFileWith(path, [&](int fd) {
    FdOutBuffer buffer(fd, path);
    std::ostream out(&buffer);
    // With badbit in the exception mask, the stream rethrows an exception from its buffer instead
    // of only setting a state flag.
    out.exceptions(std::ios::badbit);
    // Half is written with write and half with operator<<, so both paths into the buffer are
    // exercised. Finish follows the flush.
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
    out << bytes.substr(bytes.size() / 2);
    out.flush();
    buffer.Finish();
  });
  EXPECT_EQ(LoadTextFile(path), bytes);

  // A descriptor that takes no bytes (as a full disk): the file error, not silence.
  const int readOnly = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(readOnly, 0);
  FdOutBuffer buffer(readOnly, "/the/target.bmp");
  std::ostream out(&buffer);
  out.exceptions(std::ios::badbit);
  EXPECT_THROW(
      {
        out << bytes;
        out.flush();
        buffer.Finish();
      },
      Exception);
  ::close(readOnly);
}

// ReadRegularFile returns the bytes of a regular file, NUL included. A folder, a pipe or a missing
// name raises an Exception whose text is only the reason, without the path.
TEST_F(Folder, ReadRegularFileRefusesFoldersPipesAndMissingNames) {
  EXPECT_EQ(ReadRegularFile(dir.Write("a.bin", std::string("x\0y", 3))), std::string("x\0y", 3));
  const std::string fifo = dir / "pipe.jpg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path, reason;
  } cases[] = {
      {dir.path(), "this is a folder, not a file"},
      {fifo, "not a regular file"},  // returns at once: nobody writes into the pipe
      {dir / "missing.jpg", "No such file or directory"},
  };
  for (const auto& c : cases) {
    try {
      ReadRegularFile(c.path);
      ADD_FAILURE() << c.path;
    } catch (const Exception& e) {
      EXPECT_EQ(e.what(), c.reason);
    }
  }
}

TEST(ScrambleBuffer, SameSeedTurnsItBack) {
  const std::string plain = "MainForm.Left = 10\r\nGrids = 100\r\n";
  std::string s = plain;
  // Scrambling is its own inverse under the same seed, and the result depends only on the seed and
  // the text. Seeds 1234 and 1235 give different bytes.
  ScrambleBuffer(s, 1234);
  EXPECT_NE(s, plain);
  std::string again = plain;
  ScrambleBuffer(again, 1234);
  EXPECT_EQ(s, again);  // depends on the seed only
  std::string other = plain;
  ScrambleBuffer(other, 1235);
  EXPECT_NE(other, s);
  ScrambleBuffer(s, 1234);
  EXPECT_EQ(s, plain);
}

TEST_F(Folder, FindFilesByExtension) {
  for (const char* f : {"a.bmp", "b.BMP", "c.bmpx", "d.jpg", "sub/e.bmp", "sub/deeper/f.Bmp", "noext"})
    dir.Write(f);
  const std::string base = dir.path() + "/";
  std::string error = "old";
  std::vector<std::string> list;
  // The extension match ignores case but must be complete, so "c.bmpx" is left out. Without
  // recursion only files of the folder itself are listed, as full paths. A successful search
  // clears the error text.
  EXPECT_TRUE(FindFiles(dir.path(), ".BMP", false, error, list));
  EXPECT_EQ(error, "");
  EXPECT_EQ(list, (std::vector<std::string>{base + "a.bmp", base + "b.BMP"}));

  list.clear();
  // With recursion, folders also appear, each with a trailing "/". The expected list follows plain
  // string order, with "sub/" before what lies inside it.
  EXPECT_TRUE(FindFiles(dir.path(), ".bmp", true, error, list));
  EXPECT_EQ(list,
            (std::vector<std::string>{base + "a.bmp", base + "b.BMP", base + "sub/", base + "sub/deeper/",
                                      base + "sub/deeper/f.Bmp", base + "sub/e.bmp"}));
  list.clear();
  FindFiles(base, "*.*", false, error, list);
  // "*.*" matches every file, including "noext" with no dot. Without recursion the sub folder is
  // not counted, which leaves 5 entries.
  EXPECT_EQ(list.size(), 5u);
  list.clear();
  // The last argument set to true leaves only the folders in the result.
  FindFiles(base, "*.*", true, error, list, true);
  EXPECT_EQ(list, (std::vector<std::string>{base + "sub/", base + "sub/deeper/"}));
}

TEST_F(Folder, FindFilesNeverEntersALinkedFolder) {
  dir.Write("tree/x.bmp");
  // The link points back to the test folder, which contains tree itself. Entering it would make
  // the search recurse through the same folders again.
  fs::create_directory_symlink(dir.path(), dir / "tree/loop");
  std::string error;
  std::vector<std::string> list;
  EXPECT_TRUE(FindFiles(dir / "tree", ".BMP", true, error, list));
  // The linked folder is listed with a trailing "/", but none of its contents appear.
  EXPECT_EQ(list, (std::vector<std::string>{dir / "tree/loop/", dir / "tree/x.bmp"}));
}

TEST_F(Folder, FindFilesReportsAnUnreadableFolder) {
  std::string error;
  std::vector<std::string> list;
  EXPECT_FALSE(FindFiles(dir / "missing", "*.*", false, error, list));
  // The folder in the message carries the trailing "/" added for the search. The system reason
  // follows in the SystemErrorSuffix form.
  EXPECT_EQ(error, "Cannot read folder: " + dir / "missing/" + ". (Systemerror: No such file or directory)");
  EXPECT_TRUE(list.empty());
}

TEST_F(Folder, ReadOnlyAndClearReadOnly) {
  const std::string f = dir.Write("ro.txt");
  EXPECT_FALSE(IsReadOnlyPath(f));
  ::chmod(f.c_str(), 0444);
  EXPECT_TRUE(IsReadOnlyPath(f));
  // ClearReadOnly returns false here and again for a missing path below. The test therefore checks
  // the effect through the mode: 0444 becomes 0644, adding only the owner's write bit.
  EXPECT_FALSE(ClearReadOnly(f));
  EXPECT_FALSE(IsReadOnlyPath(f));
  EXPECT_EQ(Mode(f), 0644u);
  EXPECT_FALSE(IsReadOnlyPath(dir / "missing"));
  EXPECT_FALSE(ClearReadOnly(dir / "missing"));
}

class DeleteTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.Folder("root");
    for (const char* f :
         {"root/a.txt", "root/s1/b.txt", "root/s1/s2/c.txt", "root/ro/d.txt", "root/s3/.hidden"})
      dir.Write(f);
    dir.Folder("root/empty");
    ::chmod((dir / "root/s1/b.txt").c_str(), 0444);
    ::chmod((dir / "root/ro").c_str(), 0555);  // a read-only folder is emptied too
    // Links that lead out of the tree: only the links go.
    outsideFile = dir.Write("outside/keep.txt", "keep");
    fs::create_directory_symlink(dir / "outside", dir / "root/s1/to_outside");
    fs::create_symlink(outsideFile, dir / "root/file_link");
  }
  void ExpectOutsideIntact() {
    EXPECT_EQ(ReadAll(outsideFile), "keep");
    EXPECT_EQ(Names(dir / "outside"), std::vector<std::string>{"keep.txt"});
  }
  TempDir dir;
  std::string root, outsideFile;
};

TEST_F(DeleteTree, BothFlagsOffEmptiesEveryFolderAndKeepsThem) {
  std::string report = "old";
  std::vector<std::string> log;
  // The trailing "/" on the start folder is accepted, and the report is cleared on success. The
  // seven log lines are for a.txt, b.txt, c.txt, d.txt, .hidden and the two links. Links are
  // deleted as files and never entered.
  EXPECT_TRUE(DeleteFolderTree(root + "/", false, false, report, &log));
  EXPECT_EQ(report, "");
  EXPECT_EQ(Names(root), (std::vector<std::string>{"empty", "ro", "s1", "s3"}));
  EXPECT_EQ(Names(root + "/s1"), std::vector<std::string>{"s2"});
  for (const char* d : {"/empty", "/ro", "/s1/s2", "/s3"}) EXPECT_TRUE(Names(root + d).empty()) << d;
  ExpectOutsideIntact();
  EXPECT_EQ(log.size(), 7u);
  EXPECT_NE(std::find(log.begin(), log.end(), "Deleted file: " + root + "/s1/s2/c.txt"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "Deleted file: " + root + "/s1/to_outside"), log.end());
}

TEST_F(DeleteTree, BothFlagsOnRemovesEverything) {
  std::string report;
  std::vector<std::string> log;
  // The starting folder is removed last, after everything inside it, so its line ends the log.
  EXPECT_TRUE(DeleteFolderTree(root, true, true, report, &log));
  EXPECT_EQ(report, "");
  EXPECT_FALSE(fs::exists(root));
  ExpectOutsideIntact();
  EXPECT_EQ(log.back(), "Removed folder: " + root);
  EXPECT_NE(std::find(log.begin(), log.end(), "Removed folder: " + root + "/s1/s2"), log.end());
}

TEST_F(DeleteTree, SubfoldersOnlyKeepsTheStartingFolder) {
  std::string report;
  // With only the second flag set, the subfolders go but the starting folder stays, now empty.
  EXPECT_TRUE(DeleteFolderTree(root, true, false, report));
  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_TRUE(Names(root).empty());
  ExpectOutsideIntact();
}

TEST_F(DeleteTree, AMissingFolderIsReportedAndShownOnRequest) {
  test::InstalledInteraction ui;
  std::string report;
  // A missing start adds "Path does not exist: …" and "\r\n" to the report. A box appears only
  // when the last argument is true; its title is "Error".
  EXPECT_FALSE(DeleteFolderTree(dir / "nope", true, true, report, nullptr, false));
  EXPECT_EQ(report, "Path does not exist: " + dir / "nope" + "\r\n");
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_FALSE(DeleteFolderTree(outsideFile, true, true, report, nullptr, true));  // a file is no folder
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].title, "Error");
  EXPECT_EQ(ui.boxes[0].sound, MsgSound::Error);
  ExpectOutsideIntact();
}

TEST_F(DeleteTree, AFolderThatCannotBeRemovedIsReportedWithTheSystemReason) {
  // The starting folder given through a link: its contents go, the link is no folder
  // to remove.
  fs::create_directory_symlink(root, dir / "root_link");
  std::string report;
  EXPECT_FALSE(DeleteFolderTree(dir / "root_link", false, true, report));
  // The report entry starts with "\r\n". It uses SystemErrorLine's form, where the reason comes
  // from removing the link as a folder.
  EXPECT_EQ(report, "\r\nUnable to remove: " + dir / "root_link" + "\r\nSystemerror: Not a directory");
  EXPECT_TRUE(fs::is_directory(root));
  ExpectOutsideIntact();
}

// The undo folder's removal: only a private folder of ours, opened as itself, and
// never through a link inside it.
class PrivateFolderRemoval : public ::testing::Test {
 protected:
  void SetUp() override {
    outsideFile = dir.Write("outside/keep.txt", "keep");
    // Mode 0700 makes the folder private. Inside it, one link leads to a file outside and one to a
    // folder outside.
    folder = dir.Folder("Temp_MI2");
    ::chmod(folder.c_str(), 0700);
    dir.Write("Temp_MI2/UD0.bmp", "state");
    dir.Write("Temp_MI2/sub/x.bmp", "state");
    fs::create_symlink(outsideFile, folder + "/UD1.bmp");
    fs::create_directory_symlink(dir / "outside", folder + "/sub/to_outside");
  }
  void ExpectOutsideIntact() {
    EXPECT_EQ(ReadAll(outsideFile), "keep");
    EXPECT_EQ(Names(dir / "outside"), std::vector<std::string>{"keep.txt"});
  }
  TempDir dir;
  std::string outsideFile, folder;
};

TEST_F(PrivateFolderRemoval, EverythingInsideGoesButNothingALinkPointsTo) {
  std::string report = "old";
  // Removal accepts a trailing "/". It deletes the links themselves, not what they point to, and
  // clears the report.
  EXPECT_TRUE(RemovePrivateFolder(folder + "/", report));
  EXPECT_EQ(report, "");
  EXPECT_FALSE(fs::exists(folder));
  ExpectOutsideIntact();
}

TEST_F(PrivateFolderRemoval, ALinkOrAnOpenFolderIsLeftAlone) {
  // A link in the folder's place, pointing at the real one.
  fs::rename(folder, dir / "real");
  fs::create_directory_symlink(dir / "real", folder);
  std::string report;
  // The link is refused whole: it stays a link and the real folder keeps all three entries.
  EXPECT_FALSE(RemovePrivateFolder(folder, report));
  EXPECT_TRUE(fs::is_symlink(folder));
  EXPECT_EQ(Names(dir / "real"), (std::vector<std::string>{"UD0.bmp", "UD1.bmp", "sub"}));
  // A folder others may enter is not ours to empty.
  fs::remove(folder);
  fs::rename(dir / "real", folder);
  ::chmod(folder.c_str(), 0755);
  // Mode 0755 is enough to refuse the removal, even though others can only read and enter the
  // folder.
  EXPECT_FALSE(RemovePrivateFolder(folder, report));
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"UD0.bmp", "UD1.bmp", "sub"}));
  ExpectOutsideIntact();
}

TEST_F(PrivateFolderRemoval, AnUndoFolderLeftOpenIsMadePrivateAndEmptied) {
  // Private already: what is in it is ours and stays.
  EXPECT_EQ(UndoFolderFor(dir.path()), folder);
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"UD0.bmp", "UD1.bmp", "sub"}));
  // Writable by others: anything may have been put there.
  ::chmod(folder.c_str(), 0777);
  // At 0777 the folder is reset to 0700 and emptied before it is returned. The links inside are
  // removed without touching their targets.
  EXPECT_EQ(UndoFolderFor(dir.path()), folder);
  EXPECT_EQ(Mode(folder), 0700u);
  EXPECT_TRUE(IsPrivateFolder(folder));
  EXPECT_TRUE(Names(folder).empty());
  ExpectOutsideIntact();
}

TEST_F(PrivateFolderRemoval, SomeoneElsesUndoFolderIsNeitherChangedNorAccepted) {
  // chown to another owner succeeds only for root, so the test is skipped otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder away needs root";
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  ::chmod(folder.c_str(), 0777);
  // The folder is still returned by name, but it is neither made private nor emptied, and
  // RemovePrivateFolder refuses it.
  EXPECT_EQ(UndoFolderFor(dir.path()), folder);
  EXPECT_EQ(Mode(folder), 0777u);
  EXPECT_FALSE(IsPrivateFolder(folder));
  std::string report;
  EXPECT_FALSE(RemovePrivateFolder(folder, report));
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"UD0.bmp", "UD1.bmp", "sub"}));
}

TEST(System, ByteSizesAndMemory) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {512, "0.50 KB"},  {3ull << 30, "3.00 GB"}, {300000000, "286.10 MB"},       {0, "0.00 KB"},
      {1023, "1.00 KB"}, {1u << 20, "1.00 MB"},   {(1u << 30) - 1, "1024.00 MB"}, {5ull << 40, "5120.00 GB"}};
  // The unit is KB up to below 1 MiB, MB up to below 1 GiB, and GB beyond, always with two
  // decimals. Worked cases: 512 gives 0.50 KB. 1023 gives 0.999 KB, which rounds to "1.00 KB".
  // 300000000 / 1048576 = 286.10 MB. One byte under 1 GiB is still in MB and rounds to "1024.00
  // MB". 5 TiB stays in GB as 5120.00.
  for (const auto& c : cases) EXPECT_EQ(FormatByteSize(c.bytes), c.text) << c.bytes;
  EXPECT_GT(FreePhysicalMemory(), 0u);
}

TEST(ProgramFolders, FromTheRunningProgram) {
  EXPECT_EQ(ExtractFileName(ProgramPath()), "test_support");
  EXPECT_EQ(ModuleFileName(), "test_support");
  // ProgramFolder ends with its delimiter, so appending the file name gives back ProgramPath.
  EXPECT_EQ(ProgramFolder() + "test_support", ProgramPath());
  const std::string sub = "h3_subfolder_probe";
  // ProgramSubfolderPath creates the subfolder beside the program and places the given path's file
  // name in it. An empty path yields the folder without a trailing "/". The probe folder is
  // removed afterwards.
  EXPECT_EQ(ProgramSubfolderPath("/x/y/file.txt", sub), ProgramFolder() + sub + "/file.txt");
  EXPECT_TRUE(DirectoryExists(ProgramFolder() + sub));
  EXPECT_EQ(ProgramSubfolderPath("", sub), ProgramFolder() + sub);
  fs::remove(ProgramFolder() + sub);
}

TEST(ProgramFolders, SettingsInTheUsersFolderUnlessAPortableCopyHasThemBesideIt) {
  TempDir dir;
  ScopedEnv xdg("XDG_CONFIG_HOME", dir / "cfg");
  // A writable program folder is not reason enough to write beside the program.
  EXPECT_EQ(SettingsFolderFor(dir.path()), dir / "cfg/velmora/");
  EXPECT_EQ(Mode(dir / "cfg/velmora"), 0700u);
  EXPECT_EQ(SettingsFolderFor(dir / "missing-program-folder"), dir / "cfg/velmora/");
  // Either settings file beside the program makes it a portable copy.
  for (const char* name : {"velmora.ini", "velmora.wxc"}) {
    TempDir portable;
    SaveTextFile(portable / name, "x");
    EXPECT_EQ(SettingsFolderFor(portable.path()), portable.path() + "/") << name;
  }
  {
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base-directory rules require, so
    // HOME/.config is used and created.
    ScopedEnv relative("XDG_CONFIG_HOME", std::string("relative/ignored"));
    ScopedEnv home("HOME", dir / "home");
    EXPECT_EQ(SettingsFolderFor(dir.path()), dir / "home/.config/velmora/");
    EXPECT_TRUE(DirectoryExists(dir / "home/.config/velmora"));
  }
}

TEST(ProgramFolders, UndoFoldersLieInTheRuntimeOrCacheFolderOnePerProgram) {
  TempDir dir;
  const std::string pid = std::to_string(::getpid());
  {
    // The runtime folder must exist to be used. The base folder is named after the process id, so
    // each running program gets its own, and Temp_MI2 is created there with mode 0700.
    ScopedEnv run("XDG_RUNTIME_DIR", dir / "run");
    fs::create_directory(dir / "run");
    EXPECT_EQ(UndoBaseFolder(), dir / ("run/velmora/" + pid));
    EXPECT_EQ(UndoFolder(), dir / ("run/velmora/" + pid + "/Temp_MI2"));
    EXPECT_EQ(Mode(dir / ("run/velmora/" + pid + "/Temp_MI2")), 0700u);
  }
  // Without a usable runtime folder the cache takes them; never the program's folder.
  ScopedEnv run("XDG_RUNTIME_DIR", dir / "missing");
  ScopedEnv cache("XDG_CACHE_HOME", dir / "cache");
  EXPECT_EQ(UndoBaseFolder(), dir / ("cache/velmora/" + pid));
  // UndoFolderFor puts Temp_MI2 directly in the given folder. It also resets a folder left at 0755
  // to 0700, whether or not the folder is given with a trailing "/".
  EXPECT_EQ(UndoFolderFor(dir.path()), dir / "Temp_MI2");
  EXPECT_EQ(Mode(dir / "Temp_MI2"), 0700u);
  ::chmod((dir / "Temp_MI2").c_str(), 0755);
  UndoFolderFor(dir.path() + "/");
  EXPECT_EQ(Mode(dir / "Temp_MI2"), 0700u);
}

TEST(ProgramFolders, UndoFolderPerViewAndItsPrivacy) {
  TempDir dir;
  // The second argument names the undo folder, and a new one is private.
  EXPECT_EQ(UndoFolderFor(dir.path(), "Temp_MI1"), dir / "Temp_MI1");
  EXPECT_TRUE(IsPrivateFolder(dir / "Temp_MI1"));
  // A link in its place is not made private, followed or accepted.
  ::mkdir((dir / "other").c_str(), 0755);
  ::symlink((dir / "other").c_str(), (dir / "Temp_MI3").c_str());
  // The link's target keeps mode 0755. IsPrivateFolder rejects the link, the open target and a
  // missing name alike.
  EXPECT_EQ(UndoFolderFor(dir.path(), "Temp_MI3"), dir / "Temp_MI3");
  EXPECT_FALSE(IsPrivateFolder(dir / "Temp_MI3"));
  EXPECT_EQ(Mode(dir / "other"), 0755u);
  EXPECT_FALSE(IsPrivateFolder(dir / "other"));
  EXPECT_FALSE(IsPrivateFolder(dir / "missing"));
}

}  // namespace
}  // namespace velmora
