// The software text of velmora-cli's results: the source's text, then the program
// and its version and the run's parameter tag, for enhance and batch alike.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/run_cli.h"
#include "common/temp_dir.h"
#include "image/version_info.h"
#include "imaging/image_io.h"
#include "support/message_box.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The version text is read from the program file itself in each test's setup. Every expected tag
// is built from it.
class ResultTag : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(test::FindCli(binary_));
    version_ = TVersionInfo(binary_.string()).VersionText();
  }

  // A 120 x 90 JPEG with a dark and a bright half and the given software text.
  std::string Source(const std::string& name, const std::string& software) {
    TIEBitmap b(120, 90, TIEPixelFormat::ie24RGB);
    for (int y = 0; y < 90; ++y)
      for (int x = 0; x < 120; ++x) {
        std::uint8_t* p = b.ScanLine(y) + 3 * x;
        const int t = (x * 7 + y * 3) % 40;
        p[0] = static_cast<std::uint8_t>((x < 50 ? 40 : 160) + t);
        p[1] = static_cast<std::uint8_t>((x < 50 ? 50 : 170) + t);
        p[2] = static_cast<std::uint8_t>((x < 50 ? 30 : 150) + t);
      }
    ImageParams params;
    // An empty software text gives a source with no text, so its result's tag stands alone without
    // ", ".
    params.software = software;
    const std::string path = dir_ / name;
    SaveImageFile(path, b, params);
    return path;
  }

  static std::string SoftwareOf(const std::string& path) {
    TIEBitmap b;
    ImageParams p;
    LoadImageFile(path, b, p);
    return p.software;
  }

  test::CliRun Run(const std::vector<std::string>& args) { return test::RunCli(binary_, args, dir_.path()); }

  test::TempDir dir_;
  fs::path binary_;
  std::string version_;
};

// The same version line is printed for --version on its own and for --version after enhance.
TEST_F(ResultTag, VersionComesFromTheProgramFile) {
  ASSERT_TRUE(TVersionInfo(binary_.string()).HasData());
  const std::string line = "velmora-cli " + version_ + "\n";
  EXPECT_EQ(Run({"--version"}).out, line);
  EXPECT_EQ(Run({"enhance", "--version"}).out, line);
  EXPECT_EQ(version_, ProgramVersion().VersionText());  // the project's version, as every program carries it
}

TEST_F(ResultTag, EnhanceAppendsTheTagToTheSourcesSoftwareText) {
  const std::string camera = Source("camera.jpg", "Camera FW 1.0");
  const std::string plain = Source("plain.jpg", "");
  // The source's text and ", " come first, then the title, the version and a blank, and then the
  // tag in parentheses.
  const std::string velmora = ApplicationTitle() + " " + version_ + " ";
  const struct {
    std::vector<std::string> options;
    std::string source, expected;
  } cases[] = {
      {{"--cell-width", "10"}, camera, "Camera FW 1.0, " + velmora + "(M1|5|10|24RGB)"},
      {{"--cell-width", "10"}, plain, velmora + "(M1|5|10|24RGB)"},
      // Rounded to the nearest, ties to even; the 16-bit choice as asked for.
      {{"--cell-width", "12", "--contrast-limit", "2.5", "--depth", "16"},
       camera,
       "Camera FW 1.0, " + velmora + "(M1|2|12|48RGB)"},
      {{"--method", "1", "--cell-width", "11", "--contrast-limit", "3.6"},
       plain,
       velmora + "(M1|4|11|24RGB)"},
      {{"--method", "2"}, camera, "Camera FW 1.0, " + velmora + "(M2|140|2)"},
      {{"--method", "2", "--distance", "30", "--regions", "1"}, plain, velmora + "(M2|30|1)"},
  };
  // Each case overwrites the same out.jpg, so each check reads only that case's result.
  for (const auto& c : cases) {
    const std::string out = dir_ / "out.jpg";
    std::vector<std::string> args{"enhance", "-q"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {c.source, "-o", out});
    const test::CliRun r = Run(args);
    ASSERT_EQ(r.status, 0) << c.expected << "\n" << r.err;
    EXPECT_EQ(SoftwareOf(out), c.expected);
  }
}

TEST_F(ResultTag, ExiftoolReadsTheSoftwareText) {
  if (!fs::exists("/usr/bin/exiftool")) GTEST_SKIP() << "exiftool not installed";
  const std::string out = dir_ / "out.jpg";
  ASSERT_EQ(
      Run({"enhance", "-q", "--method", "2", "--regions", "1", Source("a.jpg", "Camera FW 1.0"), "-o", out})
          .status,
      0);
  // -s3 makes exiftool print the value alone, so the output is the whole software text and a
  // newline.
  const test::CliRun r = test::RunCli("/usr/bin/exiftool", {"-s3", "-Software", out}, dir_.path());
  EXPECT_EQ(r.out, "Camera FW 1.0, " + ApplicationTitle() + " " + version_ + " (M2|140|1)\n");
}

TEST_F(ResultTag, BatchResultsCarryTheirMethodsTags) {
  const std::string in = dir_.Folder("in");
  fs::rename(Source("beach.jpg", "Camera FW 1.0"), in + "/beach.jpg");
  const test::CliRun r =
      Run({"batch", in, dir_ / "out", "--method", "both", "--format", "jpg", "--suffix1", "_1", "--suffix2",
           "_2", "--cell-width", "10", "--contrast-limit", "7", "--distance", "40", "-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string velmora = "Camera FW 1.0, " + ApplicationTitle() + " " + version_ + " ";
  // Each batch result carries its own method's tag: limit 7 and width 10 for M1, and distance 40
  // with the default 2 regions for M2.
  EXPECT_EQ(SoftwareOf(dir_ / "out/beach_1.jpg"), velmora + "(M1|7|10|24RGB)");
  EXPECT_EQ(SoftwareOf(dir_ / "out/beach_2.jpg"), velmora + "(M2|40|2)");
}

}  // namespace
}  // namespace velmora
