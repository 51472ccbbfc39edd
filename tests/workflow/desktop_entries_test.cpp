/*
 * Tests the code that writes and removes the program's menu and desktop launchers in a user's
 * home, and the code that finds where those folders are. The UserHome fixture builds a temporary
 * home and points a UserDesktopFolders at its menu and desktop folders. Each test then calls
 * CreateShortcuts, AnswerInstallation, Uninstall or RemoveShortcuts and checks the result by
 * listing folders, reading file modes and reading entry text. The two flags passed to
 * CreateShortcuts are in-out: they come back false for an entry that was not wanted or had no
 * folder to go in. The tests without the fixture check quoting of the Exec path, parsing of
 * user-dirs text and reading the folders from the environment.
 */
#include "workflow/desktop_entries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "common/scoped_env.h"
#include "common/temp_dir.h"
#include "support/files.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::ReadAll;
using test::ScopedEnv;
using test::TempDir;

// A user's home with a desktop and the menu folder of the XDG base directories.
class UserHome : public ::testing::Test {
 protected:
  void SetUp() override {
    // The menu folder is only named, not created, so the tests can check that CreateShortcuts
    // makes it with mode 0700 and that it stays absent when no menu entry is wanted; the desktop
    // folder is created because it has to exist for a launcher.
    folders.applications = dir / "home/.local/share/applications";
    folders.desktop = dir.Folder("home/Desktop");
  }
  std::vector<std::string> Files(const std::string& folder) const {
    std::vector<std::string> names;
    // directory_iterator gives no fixed order, so the names are sorted before they are compared
    // with fixed lists.
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The stat result is not checked; st is zero-initialised, so a path that does not exist reads as
  // mode 0.
  unsigned Mode(const std::string& path) const {
    struct stat st {};
    ::stat(path.c_str(), &st);
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type bits,
    // so a directory with mode 040700 reads as 0700.
    return st.st_mode & 07777;
  }

  TempDir dir;
  UserDesktopFolders folders;
  const std::string program = "/opt/velmora/bin/velmora";
};

TEST_F(UserHome, InstallCreatesTheEntriesThatStartTheProgram) {
  bool desktop = true, menu = true;
  CreateShortcuts(program, "velmora", desktop, menu, folders);
  EXPECT_TRUE(desktop);
  EXPECT_TRUE(menu);
  EXPECT_EQ(Files(folders.applications),
            (std::vector<std::string>{"velmora-uninstall.desktop", "velmora.desktop"}));
  EXPECT_EQ(Files(folders.desktop), std::vector<std::string>{"velmora.desktop"});
  EXPECT_EQ(Mode(folders.applications), 0700u);  // created private, as XDG asks
  // The launcher placed on the desktop is executable (0755), unlike the menu folder.
  EXPECT_EQ(Mode(folders.desktop + "/velmora.desktop"), 0755u);

  const std::string entry = ReadAll(folders.applications + "/velmora.desktop");
  // rfind with start position 0 can only match at the very beginning, so this checks that the
  // entry starts with these two lines.
  EXPECT_EQ(entry.rfind("[Desktop Entry]\nType=Application\n", 0), 0u);
  EXPECT_NE(entry.find("\nName=Velmora\n"), std::string::npos);
  EXPECT_NE(entry.find("\nIcon=velmora\n"), std::string::npos);
  // The program's entries open the file they are given ("Open with" in file managers).
  for (const std::string& opener : {entry, ReadAll(folders.desktop + "/velmora.desktop")}) {
    // The quoted program path is followed by %f, so the desktop passes the opened file as a single
    // argument.
    EXPECT_NE(opener.find("\nExec=\"/opt/velmora/bin/velmora\" %f\n"), std::string::npos) << opener;
    EXPECT_NE(opener.find("\nMimeType=image/jpeg;image/png;image/tiff;image/bmp;"), std::string::npos)
        << opener;
  }
  const std::string uninstall = ReadAll(folders.applications + "/velmora-uninstall.desktop");
  EXPECT_NE(uninstall.find("\nName=uninstall Velmora\n"), std::string::npos);
  // The uninstall entry runs the same program with the argument "U", which IsUninstallRequest
  // recognises further down.
  EXPECT_NE(uninstall.find("\nExec=\"/opt/velmora/bin/velmora\" \"U\"\n"), std::string::npos);
  // Without a MimeType line the uninstall entry is never offered as an opener for files.
  EXPECT_EQ(uninstall.find("MimeType="), std::string::npos);
  // command -v exits with 0 only when the validator is on the PATH; otherwise this extra check is
  // skipped and the test still passes.
  if (std::system("command -v desktop-file-validate >/dev/null") == 0) {
    for (const char* f : {"/velmora.desktop", "/velmora-uninstall.desktop"})
      EXPECT_EQ(std::system(("desktop-file-validate '" + folders.applications + f + "'").c_str()), 0) << f;
  }
}

TEST_F(UserHome, OnlyTheWantedEntriesAndNoDesktopWithoutItsFolder) {
  bool desktop = false, menu = true;
  CreateShortcuts(program, "velmora", desktop, menu, folders);
  EXPECT_FALSE(desktop);
  EXPECT_TRUE(menu);
  EXPECT_TRUE(Files(folders.desktop).empty());

  // Removing .local takes the menu folder with it, so the next call has to show that menu=false
  // does not create it again.
  fs::remove_all(dir / "home/.local");
  folders.desktop.clear();  // the user has no desktop folder
  desktop = true, menu = false;
  CreateShortcuts(program, "velmora", desktop, menu, folders);
  EXPECT_FALSE(desktop);
  EXPECT_FALSE(menu);
  EXPECT_FALSE(fs::exists(folders.applications));
}

TEST_F(UserHome, UninstallRemovesWhatTheInstallCreatedAndNothingElse) {
  // The user's own things in the same folders, one of them under our name.
  dir.Write("home/.local/share/applications/gimp.desktop", "[Desktop Entry]\nName=GIMP\n");
  dir.Write("home/.local/share/applications/notes.txt", "mine");
  dir.Write("home/Desktop/velmora.desktop", "[Desktop Entry]\nName=my own launcher\n");
  dir.Write("home/Desktop/holiday.jpg", "jpeg");
  // Uninstall is given the .wxc settings file to delete; the .ini file next to it must survive.
  const std::string scrambled = dir.Write("home/.config/velmora/velmora.wxc", "settings");
  const std::string plain = dir.Write("home/.config/velmora/velmora.ini", "placement");

  SessionSettings s;
  // Yes with both entries wanted is accepted and marks the session as installed.
  EXPECT_TRUE(AnswerInstallation(s, InstallAnswer::Yes, true, true, program, "velmora", folders));
  EXPECT_TRUE(s.installed);
  // The user's launcher keeps its name; ours is not written over it.
  EXPECT_EQ(ReadAll(dir / "home/Desktop/velmora.desktop"), "[Desktop Entry]\nName=my own launcher\n");
  EXPECT_EQ(Files(folders.applications),
            (std::vector<std::string>{"gimp.desktop", "notes.txt", "velmora-uninstall.desktop",
                                      "velmora.desktop"}));

  EXPECT_TRUE(IsUninstallRequest({"U"}));
  EXPECT_EQ(Uninstall(folders, scrambled), "Velmora has been successfully uninstalled.");
  EXPECT_EQ(Files(folders.applications), (std::vector<std::string>{"gimp.desktop", "notes.txt"}));
  EXPECT_EQ(Files(folders.desktop), (std::vector<std::string>{"holiday.jpg", "velmora.desktop"}));
  EXPECT_EQ(ReadAll(dir / "home/Desktop/velmora.desktop"), "[Desktop Entry]\nName=my own launcher\n");
  EXPECT_FALSE(fs::exists(scrambled));
  EXPECT_TRUE(fs::exists(plain));

  // A second "U" finds nothing left of ours and still reports success.
  EXPECT_EQ(Uninstall(folders, scrambled), "Velmora has been successfully uninstalled.");
  EXPECT_EQ(Files(folders.applications), (std::vector<std::string>{"gimp.desktop", "notes.txt"}));
}

// RemoveShortcuts deletes only the entries under its names that are not links: the link named
// velmora.desktop and its target both stay, while the other two entries are removed.
TEST_F(UserHome, UninstallNeverFollowsALinkUnderOurName) {
  bool desktop = true, menu = true;
  CreateShortcuts(program, "velmora", desktop, menu, folders);
  // Our entry moved elsewhere and a link put in its place: both stay.
  const std::string kept = dir / "kept.desktop";
  fs::rename(folders.applications + "/velmora.desktop", kept);
  fs::create_symlink(kept, folders.applications + "/velmora.desktop");
  RemoveShortcuts(folders);
  EXPECT_TRUE(fs::is_symlink(folders.applications + "/velmora.desktop"));
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_FALSE(fs::exists(folders.applications + "/velmora-uninstall.desktop"));
  EXPECT_FALSE(fs::exists(folders.desktop + "/velmora.desktop"));
}

TEST_F(UserHome, InstallQuestionAnswers) {
  struct Case {
    InstallAnswer answer;
    bool desktop, menu;
    bool accepted, firstTime, installed;
    std::size_t menuEntries;
  } cases[] = {
      {InstallAnswer::Yes, true, true, true, false, true, 2},
      {InstallAnswer::Yes, false, false, false, false, false, 0},  // the window beeps
      {InstallAnswer::NextTime, true, true, true, true, false, 0},
      {InstallAnswer::DontAskAgain, true, true, true, false, true, 0},
  };
  for (const Case& c : cases) {
    // Each case starts with no entries left over from the one before.
    RemoveShortcuts(folders);
    SessionSettings s;
    ASSERT_TRUE(ShouldAskInstallation(s));
    EXPECT_EQ(AnswerInstallation(s, c.answer, c.desktop, c.menu, program, "velmora", folders), c.accepted);
    EXPECT_EQ(s.firstTime, c.firstTime);
    EXPECT_EQ(s.installed, c.installed);
    // The question is asked again only while firstTime is set and the program is not installed.
    EXPECT_EQ(ShouldAskInstallation(s), c.firstTime && !c.installed);
    // When nothing was written the menu folder may not exist at all, which counts as zero entries.
    EXPECT_EQ(fs::exists(folders.applications) ? Files(folders.applications).size() : 0u, c.menuEntries);
  }
}

TEST_F(UserHome, WrittenEntriesPassTheValidator) {
  const char* validator = "/usr/bin/desktop-file-validate";
  // Without the validator the test is skipped rather than failed.
  if (!fs::exists(validator)) GTEST_SKIP() << "desktop-file-validate is not installed (desktop-file-utils)";
  bool desktop = true, menu = true;
  // The path contains a space, a percent sign and double quotes, and the icon is an absolute path,
  // so quoting is checked by the validator and not only by this code.
  CreateShortcuts("/opt/my programs/100% \"velmora\"/bin/velmora", "/opt/velmora.svg", desktop, menu,
                  folders);
  for (const std::string& entry :
       {folders.applications + "/velmora.desktop", folders.applications + "/velmora-uninstall.desktop",
        folders.desktop + "/velmora.desktop"}) {
    ASSERT_TRUE(fs::exists(entry));
    EXPECT_EQ(std::system((std::string(validator) + " '" + entry + "'").c_str()), 0) << ReadAll(entry);
  }
}

// A path is wrapped in double quotes and a % becomes %%. Each ", $ and ` gets a backslash in
// front, and that backslash is written doubled, as is any backslash already in the path. For
// example a"b becomes "a\\"b" and back\slash becomes "back\\\\slash". A newline or tab cannot be
// quoted, and the empty string marks that refusal.
TEST(ExecArgument, QuotedSoTheDesktopRunsExactlyThePath) {
  struct Case {
    const char* argument;
    const char* quoted;
  } cases[] = {
      {"/usr/bin/velmora", R"("/usr/bin/velmora")"},
      {"/home/a b/velmora", R"("/home/a b/velmora")"},
      {"/x/100%/v", R"("/x/100%%/v")"},
      {R"(/x/a"b)", R"("/x/a\\"b")"},
      {"/x/$HOME/`id`", R"("/x/\\$HOME/\\`id\\`")"},
      {R"(/x/back\slash)", R"("/x/back\\\\slash")"},
      {"/x/line\nbreak", ""},
      {"/x/tab\tstop", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteExecArgument(c.argument), c.quoted) << c.argument;
  // A program path that cannot be quoted makes DesktopEntryText give up and return an empty entry.
  EXPECT_EQ(DesktopEntryText("Velmora", "c", "/x/line\nbreak", {}, "velmora", "menu"), "");
  // A name cannot add a line to the entry.
  const std::string text = DesktopEntryText("Vel\nExec=evil", "c", "/v", {}, "velmora", "menu");
  EXPECT_EQ(text.find("\nExec=evil"), std::string::npos);
}

// XDG_DESKTOP_DIR is read from the user-dirs text. $HOME is replaced by the given home and a
// trailing slash is dropped, while leading spaces, comments and other keys are passed over. The
// result is empty for the home folder itself, a relative path, an unquoted value or empty text.
TEST(UserDirs, DesktopFolderAsXdgUserDirReadsIt) {
  struct Case {
    const char* text;
    const char* desktop;
  } cases[] = {
      {"XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "/home/u/Schreibtisch"},
      {"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/dl\"\n  XDG_DESKTOP_DIR=\"/data/desk/\"\n", "/data/desk"},
      {"XDG_DESKTOP_DIR=\"$HOME/\"\n", ""},  // the home folder itself is no desktop
      {"XDG_DESKTOP_DIR=\"relative\"\n", ""},
      {"XDG_DESKTOP_DIR=$HOME/unquoted\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DesktopFolderFromUserDirs(c.text, "/home/u"), c.desktop) << c.text;
}

// The desktop folder is reported only once it exists: first HOME/Desktop, then the folder named in
// user-dirs.dirs under XDG_CONFIG_HOME. The menu folder follows XDG_DATA_HOME and falls back to
// HOME/.local/share/applications when that is not set.
TEST(UserDirs, FoldersFromTheEnvironment) {
  TempDir dir;
  ScopedEnv home("HOME", dir / "home");
  ScopedEnv data("XDG_DATA_HOME", dir / "data");
  ScopedEnv config("XDG_CONFIG_HOME", dir / "config");
  // No desktop folder yet: no launcher place.
  EXPECT_EQ(UserDesktopFoldersFromEnvironment().applications, dir / "data/applications");
  EXPECT_EQ(UserDesktopFoldersFromEnvironment().desktop, "");
  dir.Folder("home/Desktop");
  EXPECT_EQ(UserDesktopFoldersFromEnvironment().desktop, dir / "home/Desktop");
  dir.Write("config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Arbeitsfläche\"\n");
  dir.Folder("home/Arbeitsfläche");
  EXPECT_EQ(UserDesktopFoldersFromEnvironment().desktop, dir / "home/Arbeitsfläche");
  ScopedEnv noData("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(UserDesktopFoldersFromEnvironment().applications, dir / "home/.local/share/applications");
}

}  // namespace
}  // namespace velmora
