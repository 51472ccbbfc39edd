// velmora-cli batch takes its defaults from the user's settings (the Options and
// the batch method boxes the window saved), lets the command line override them
// and never writes the settings.
//
// A copy of the program with settings files beside it uses those (a portable
// copy), so the tests run a copy in a folder of their own; without them it would
// read the user's folder, which the tests point elsewhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/run_cli.h"
#include "common/temp_dir.h"
#include "imaging/image_io.h"
#include "support/files.h"
#include "workflow/settings.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Fixture for batch runs against a private copy of the program: the copy and its settings folder
// are shared by every test in the suite, while each test gets its own temporary folder holding one
// input image and the numbered output folders of its runs.
class BatchSettings : public ::testing::Test {
 protected:
  // Points XDG_CONFIG_HOME into the copy's own folder before any run, so the user-level settings
  // the program would fall back to also live under the test's temporary tree; VELMORA_BIN must
  // name the folder holding the built program.
  static void SetUpTestSuite() {
    const char* bin = std::getenv("VELMORA_BIN");
    ASSERT_NE(bin, nullptr) << "VELMORA_BIN is not set";
    // Created with new and freed in TearDownTestSuite; if the assertion above fails, the function
    // returns first, program_ stays null, and SetUp's check stops every test.
    program_ = new test::TempDir;
    ::setenv("XDG_CONFIG_HOME", (*program_ / "user-config").c_str(), 1);
    // Only the program and its image library are copied, and into a fresh folder, so copy_file
    // never meets an existing target.
    for (const char* file : {"velmora-cli", "imageio.so"})
      fs::copy_file(fs::path(bin) / file, *program_ / file);
  }
  // Resets the pointer after deleting it so a later SetUp sees null rather than a freed folder.
  static void TearDownTestSuite() {
    delete program_;
    program_ = nullptr;
  }

  // Deletes any settings files an earlier test left beside the copy, then checks that the settings
  // folder resolves to the redirected user folder, not to the copy itself.
  void SetUp() override {
    ASSERT_NE(program_, nullptr);
    for (const char* file : {"velmora.wxc", "velmora.ini"}) fs::remove(*program_ / file);
    ASSERT_EQ(SettingsFolderFor(program_->path()), *program_ / "user-config/velmora/");
    // Builds the only input: two brightness bands split at x = 50, each with a repeating texture
    // of 0..49. For example, x = 60, y = 0, c = 1 gives 150 + (420 + 5) % 50 = 175, and the
    // largest value, 199, still fits in a byte.
    TIEBitmap b(120, 90, TIEPixelFormat::ie24RGB);
    for (int y = 0; y < 90; ++y)
      for (int x = 0; x < 120; ++x)
        for (int c = 0; c < 3; ++c)
          b.ScanLine(y)[3 * x + c] =
              static_cast<std::uint8_t>((x < 50 ? 40 : 150) + (x * 7 + y * 3 + c * 5) % 50);
    // Because the input is named a.png, every output file name in these tests starts with "a".
    SaveImageFile(in_ + "/a.png", b, ImageParams{});
  }

  // As the window leaves them at shutdown.
  static void SaveSettings(const SessionSettings& s) {
    // Writes the same two files, beside the copy, that the window writes when it closes; those
    // files make the copy read them instead of the user folder.
    SettingsStore store({*program_ / "velmora.ini", *program_ / "velmora.wxc", program_->path()});
    store.WriteAtShutdown(s);
  }

  // Runs the copied program's batch into a fresh folder; the names and contents written.
  std::map<std::string, std::string> Batch(const std::vector<std::string>& options, int expectedStatus = 0) {
    // runs_ gives each call its own folder (out1, out2, ...), so a run never sees the files of an
    // earlier one.
    const std::string out = dir_ / ("out" + std::to_string(++runs_));
    std::vector<std::string> args{"batch", in_, out, "-q"};
    args.insert(args.end(), options.begin(), options.end());
    const test::CliRun r = test::RunCli(*program_ / "velmora-cli", args, dir_.path());
    // The status check does not stop the test, and the error text is kept so later checks can look
    // for a message.
    EXPECT_EQ(r.status, expectedStatus) << r.err;
    lastErr_ = r.err;
    std::map<std::string, std::string> files;
    // A failed run may create no output folder; it then yields an empty map. Keys are file names
    // and values are file contents, so comparing two maps compares both names and bytes.
    if (fs::exists(out))
      for (const auto& e : fs::directory_iterator(out))
        files[e.path().filename().string()] = test::ReadAll(e.path().string());
    return files;
  }

  // Map iteration is ordered, so the names come out sorted, for example "a-grid.png" before
  // "a-regions.png".
  static std::vector<std::string> Names(const std::map<std::string, std::string>& files) {
    std::vector<std::string> names;
    for (const auto& [name, content] : files) names.push_back(name);
    return names;
  }

  // program_ is shared by the whole suite. dir_ is declared before in_, so it exists when in_ asks
  // it for the "in" folder.
  static test::TempDir* program_;
  test::TempDir dir_;
  std::string in_ = dir_.Folder("in");
  std::string lastErr_;
  int runs_ = 0;
};

test::TempDir* BatchSettings::program_ = nullptr;

TEST_F(BatchSettings, WithoutSettingsTheBuiltInDefaultsApplyAndNothingIsCreated) {
  // With no settings the output is named a_1.jpg, and asking for quality 70 gives the same bytes,
  // so the built-in quality behaves as 70 here.
  const auto files = Batch({"--cell-width", "10"});
  EXPECT_EQ(Names(files), std::vector<std::string>{"a_1.jpg"});
  EXPECT_EQ(files, Batch({"--cell-width", "10", "--quality", "70"}));
  // A batch run creates neither settings file.
  EXPECT_FALSE(fs::exists(*program_ / "velmora.wxc"));
  EXPECT_FALSE(fs::exists(*program_ / "velmora.ini"));
}

TEST_F(BatchSettings, TheSettingsChooseAndTheCommandLineOverrides) {
  // These settings pick PNG output and new suffixes, and turn on only the second batch method.
  SessionSettings s;
  s.options.targetFormat = "png";
  s.options.method1Ext = "-grid";
  s.options.method2Ext = "-regions";
  s.cbM1 = false;
  s.cbM2 = true;
  SaveSettings(s);
  // The settings files and their write time are taken now and compared after all the runs, so that
  // even a rewrite with identical contents is caught.
  const std::string wxc = test::ReadAll(*program_ / "velmora.wxc");
  const std::string ini = test::ReadAll(*program_ / "velmora.ini");
  const auto changed = fs::last_write_time(*program_ / "velmora.wxc");

  // Each case lists the extra options, the sorted output names and the exit status. With no
  // options, only method 2 runs, giving a-regions.png. --method and --format override the
  // settings, and --suffix2 replaces "-regions".
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> names;
    int status = 0;
  } cases[] = {
      {{}, {"a-regions.png"}},
      {{"--method", "both", "--cell-width", "10"}, {"a-grid.png", "a-regions.png"}},
      {{"--method", "1", "--cell-width", "10", "--format", "tiff"}, {"a-grid.tiff"}},
      {{"--suffix2", "_r", "--format", "bmp"}, {"a_r.bmp"}},
      // Method 1 is not among the settings' batch methods.
      {{"--cell-width", "10"}, {}, 2},
  };
  // The error text checked after the loop comes from the last case, the one that ends with status
  // 2.
  for (const auto& c : cases) EXPECT_EQ(Names(Batch(c.options, c.status)), c.names) << lastErr_;
  EXPECT_NE(lastErr_.find("--cell-width applies to method 1 only"), std::string::npos) << lastErr_;

  EXPECT_EQ(test::ReadAll(*program_ / "velmora.wxc"), wxc);
  EXPECT_EQ(test::ReadAll(*program_ / "velmora.ini"), ini);
  EXPECT_EQ(fs::last_write_time(*program_ / "velmora.wxc"), changed);
}

TEST_F(BatchSettings, JpegQualityFromTheSettings) {
  // This run comes before any settings exist, so its quality 30 comes from the command line alone.
  const auto q30 = Batch({"--cell-width", "10", "--quality", "30"});
  SessionSettings s;
  s.options.jpegQuality = 30;
  SaveSettings(s);
  // A settings quality of 30 gives the same bytes as asking for 30, and an explicit 90 still
  // overrides it with a larger file under the same name.
  EXPECT_EQ(Batch({"--cell-width", "10"}), q30);
  const auto q90 = Batch({"--cell-width", "10", "--quality", "90"});
  EXPECT_EQ(Names(q90), Names(q30));
  EXPECT_GT(q90.at("a_1.jpg").size(), q30.at("a_1.jpg").size());
}

// One rule for both commands: the quality asked for, else the settings', else the
// source's own. Same file and options give the same bytes from enhance and batch.
TEST_F(BatchSettings, EnhanceAndBatchWriteTheSameBytesWithOneQualityRule) {
  // The source is a JPEG saved at quality 85, so "the source's own" quality is a known number.
  const std::string photos = dir_.Folder("photos");
  TIEBitmap b(160, 120, TIEPixelFormat::ie24RGB);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x)
      for (int c = 0; c < 3; ++c)
        b.ScanLine(y)[3 * x + c] =
            static_cast<std::uint8_t>((x < 70 ? 30 : 140) + (x * 5 + y * 7 + c * 11) % 60);
  ImageParams jpeg;
  jpeg.jpegQuality = 85;
  SaveImageFile(photos + "/p.jpg", b, jpeg);

  // Reads back the JPEG quality the loader reports for a written file.
  auto quality = [](const std::string& path) {
    TIEBitmap image;
    ImageParams params;
    LoadImageFile(path, image, params);
    return params.jpegQuality;
  };
  // Each call gets a fresh folder q1, q2, ...; enhance writes e.jpg and batch writes b/p_1.jpg,
  // and the two files must be byte for byte equal.
  int run = 0;
  auto both = [&](const std::vector<std::string>& options) {
    const std::string out = dir_.Folder("q" + std::to_string(++run));
    std::vector<std::string> enhance{"enhance",         "-q", "--cell-width", "10",
                                     photos + "/p.jpg", "-o", out + "/e.jpg"};
    std::vector<std::string> batch{"batch", "-q", "--cell-width", "10", photos, out + "/b"};
    enhance.insert(enhance.end(), options.begin(), options.end());
    batch.insert(batch.end(), options.begin(), options.end());
    EXPECT_EQ(test::RunCli(*program_ / "velmora-cli", enhance, dir_.path()).status, 0);
    EXPECT_EQ(test::RunCli(*program_ / "velmora-cli", batch, dir_.path()).status, 0);
    const std::string e = test::ReadAll(out + "/e.jpg");
    EXPECT_FALSE(e.empty());
    EXPECT_EQ(e, test::ReadAll(out + "/b/p_1.jpg"));
    return quality(out + "/e.jpg");
  };
  // Order of the rule, step by step: no option and no settings keeps 85; an option gives 40;
  // settings of 55 replace the source's 85; an option still beats the settings.
  EXPECT_EQ(both({}), 85);  // the source's own
  EXPECT_EQ(both({"--quality", "40"}), 40);
  SessionSettings s;
  s.options.jpegQuality = 55;
  SaveSettings(s);
  EXPECT_EQ(both({}), 55);
  EXPECT_EQ(both({"--quality", "40"}), 40);
}

TEST_F(BatchSettings, ValuesThatDoNotConvertKeepTheirDefaults) {
  // Writes the settings file directly, bypassing SessionSettings, so that a quality that is not a
  // number can be stored next to a valid suffix.
  TMConfig raw(*program_ / "velmora.wxc");
  raw.WriteString("JpgQuality", "high");
  raw.WriteString("Method1Ext", "-one");
  raw.Save(SettingsStorage::Scrambled);
  const auto files = Batch({"--cell-width", "10"});
  // The run warns and names the bad key instead of failing.
  EXPECT_NE(lastErr_.find("JpgQuality"), std::string::npos) << lastErr_;
  // The bad quality falls back to 70 while the valid suffix is still used.
  EXPECT_EQ(files, Batch({"--cell-width", "10", "--quality", "70", "--suffix1", "-one"}));
  EXPECT_EQ(Names(files), std::vector<std::string>{"a-one.jpg"});
}

TEST_F(BatchSettings, SettingsWithoutABatchMethodAskForOne) {
  // With method 1 turned off and no other method turned on here, the settings name no batch
  // method.
  SessionSettings s;
  s.cbM1 = false;
  SaveSettings(s);
  // Without --method the run exits with status 2 and writes nothing; giving the method explicitly
  // works and uses the default suffix "_2".
  EXPECT_TRUE(Batch({}, 2).empty());
  EXPECT_NE(lastErr_.find("use --method 1, 2 or both"), std::string::npos) << lastErr_;
  EXPECT_EQ(Names(Batch({"--method", "2"})), std::vector<std::string>{"a_2.jpg"});
}

}  // namespace
}  // namespace velmora
