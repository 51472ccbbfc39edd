#include "support/data_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "common/scoped_env.h"
#include "common/temp_dir.h"
#include "support/files.h"

namespace velmora {
namespace {

using test::ScopedEnv;
using test::TempDir;

// An installed program: <prefix>/bin/velmora with its files under share/ and lib/.
class InstalledTree : public ::testing::Test {
 protected:
  void SetUp() override {
    bin = dir.Folder("usr/bin") + "/";
    share = dir.Folder("usr/share/velmora") + "/";
    lib = dir.Folder("usr/lib/velmora") + "/";
    for (std::string_view name : {kRequiredHelpPage, kHelpPageEnglish, kHelpPageGerman, kSamplePhotograph})
      dir.Write("usr/share/velmora/" + std::string(name), "<html></html>");
    dir.Write("usr/share/velmora/velmora.DEU", "rsBtnOk = \"OK (de)\"\n");
    dir.Write("usr/lib/velmora/imageio.so", "elf");
  }
  TempDir dir;
  std::string bin, share, lib;
};

TEST_F(InstalledTree, FindsEveryFileInItsPlace) {
  EXPECT_EQ(DataFolders(bin), (std::vector<std::string>{bin, share}));
  EXPECT_EQ(PluginFolders(bin), (std::vector<std::string>{bin, lib}));
  EXPECT_EQ(FindDataFile(kSamplePhotograph, bin), share + "winter.jpg");
  EXPECT_EQ(FindDataFile("velmora.DEU", bin), share + "velmora.DEU");
  EXPECT_EQ(FindPluginFile("imageio.so", bin), lib + "imageio.so");
  // Data files are not plug-ins and the other way round.
  EXPECT_EQ(FindPluginFile("velmora.DEU", bin), "");
  EXPECT_EQ(FindDataFile("imageio.so", bin), "");
  EXPECT_EQ(PreStartCheck(bin), std::nullopt);
}

TEST_F(InstalledTree, AFileBesideTheProgramComesFirst) {
  dir.Write("usr/bin/winter.jpg");
  dir.Write("usr/bin/imageio.so");
  EXPECT_EQ(FindDataFile(kSamplePhotograph, bin), bin + "winter.jpg");
  EXPECT_EQ(FindPluginFile("imageio.so", bin), bin + "imageio.so");
  // A folder under the name is no file.
  dir.Folder("usr/bin/helpvq.htm");
  EXPECT_EQ(FindHelpPage("ENG", bin), share + "helpvq.htm");
}

TEST_F(InstalledTree, HelpPagePerLanguage) {
  EXPECT_EQ(FindHelpPage("DEU", bin), share + "helpvqdeu.htm");
  EXPECT_EQ(FindHelpPage("ENG", bin), share + "helpvq.htm");
  EXPECT_EQ(FindHelpPage("", bin), share + "helpvq.htm");
  std::filesystem::remove(share + "helpvqdeu.htm");
  EXPECT_EQ(FindHelpPage("DEU", bin), share + "helpvq.htm");
  std::filesystem::remove(share + "helpvq.htm");
  EXPECT_EQ(FindHelpPage("DEU", bin), "");
}

TEST_F(InstalledTree, PreStartCheckNamesTheMissingPage) {
  std::filesystem::remove(share + "helpVQ.htm");
  // The pages of the other names do not stand in for it (names are case-sensitive).
  EXPECT_EQ(PreStartCheck(bin), share + "helpVQ.htm");
  // A program without a data folder of its own misses the page beside itself.
  std::filesystem::remove_all(share);
  EXPECT_EQ(PreStartCheck(bin), bin + "helpVQ.htm");
  const std::string text = InvalidInstallationText(bin + "helpVQ.htm");
  EXPECT_EQ(text, "Invalid installation, file not found: \r\n" + bin +
                      "helpVQ.htm\r\nPlease extract all files from the Velmora.zip - file\r\n"
                      "before running the program.");
}

TEST_F(InstalledTree, OnlyTheProgramsOwnFoldersAreSearched) {
  // A program outside a "bin" folder has no installed layout.
  const std::string elsewhere = dir.Folder("usr/programs") + "/";
  EXPECT_EQ(DataFolders(elsewhere), std::vector<std::string>{elsewhere});
  EXPECT_EQ(FindDataFile(kSamplePhotograph, elsewhere), "");
  EXPECT_EQ(FindPluginFile("imageio.so", elsewhere), "");
  EXPECT_EQ(PreStartCheck(elsewhere), elsewhere + "helpVQ.htm");

  // Names cannot leave the folders, and an unknown program folder finds nothing.
  for (const char* name : {"../lib/velmora/imageio.so", "/usr/lib/velmora/imageio.so", "..", "", "."})
    EXPECT_EQ(FindDataFile(name, bin), "") << name;
  EXPECT_EQ(FindPluginFile("../share/velmora/winter.jpg", bin), "");
  EXPECT_TRUE(DataFolders("usr/bin/").empty());
  EXPECT_EQ(FindDataFile(kSamplePhotograph, ""), "");

  // Neither the current folder nor the environment adds a place.
  const std::string other = dir.Folder("other");
  dir.Write("other/velmora.DEU");
  dir.Write("other/imageio.so");
  ScopedEnv data("XDG_DATA_DIRS", other), path("PATH", other), libs("LD_LIBRARY_PATH", other);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(other);
  EXPECT_EQ(FindDataFile("velmora.DEU", elsewhere), "");
  EXPECT_EQ(FindPluginFile("imageio.so", elsewhere), "");
  std::filesystem::current_path(previous);
}

}  // namespace
}  // namespace velmora
