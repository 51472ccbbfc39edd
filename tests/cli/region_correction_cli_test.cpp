// velmora-cli enhance --correct: region corrections as the region page makes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/run_cli.h"
#include "common/scripted_interaction.h"
#include "imaging/image_io.h"
#include "workflow/document.h"
#include "workflow/region_panel.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder holding src.png. The two parts come out as regions 0 and
// 1, and every run uses that source.
class CliRegionCorrection : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(test::FindCli(binary_));
    // A dark textured left part (50 columns) and a bright rest: regions 0 (dark) and 1.
    TIEBitmap b(120, 80, TIEPixelFormat::ie24RGB);
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 120; ++x) {
        // v is 40 to 79 on the left and 160 to 199 on the right. The channels are v, v+10 and
        // v-10, which span 30 to 209 and stay within a byte.
        const int v = (x < 50 ? 40 : 160) + (x * 7 + y * 3) % 40;
        std::uint8_t* p = b.ScanLine(y) + 3 * x;
        p[0] = static_cast<std::uint8_t>(v), p[1] = static_cast<std::uint8_t>(v + 10),
        p[2] = static_cast<std::uint8_t>(v - 10);
      }
    SaveImageFile(Path("src.png"), b, ImageParams{});
  }

  std::string Path(const std::string& name) const { return dir_ / name; }

  // Every call runs method 2 at distance 20, with the test's options placed before the source and
  // "-o". The run uses the fixture's folder as its working folder.
  test::CliRun Enhance(std::vector<std::string> args, const std::string& output) {
    std::vector<std::string> all{"enhance", "-q", "--method", "2", "--distance", "20"};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {Path("src.png"), "-o", Path(output)});
    return test::RunCli(binary_, all, dir_.path());
  }

  // Concatenates three bytes per pixel for each row, so comparisons cover every pixel byte but
  // none of the file's metadata.
  static std::vector<std::uint8_t> Pixels(const std::string& path) {
    TIEBitmap b;
    ImageParams params;
    LoadImageFile(path, b, params);
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < b.Height(); ++y)
      bytes.insert(bytes.end(), b.ScanLine(y), b.ScanLine(y) + 3 * b.Width());
    return bytes;
  }

  fs::path binary_;
  test::TempDir dir_;
};

TEST_F(CliRegionCorrection, GivesTheSameBytesAsThePanelDrivenByHand) {
  // Region 1 is corrected twice, and the replay below applies the three corrections in the same
  // order.
  const test::CliRun run = Enhance({"--correct", "1:hi=30,lo=-10,percent=70,channels=gb", "--correct",
                                    "0:hi=200", "--correct", "1:channels=b,lo=5"},
                                   "cli.png");
  ASSERT_EQ(run.status, 0) << run.err;

  // The same on the page: select, buttons, "hi shift", "lo shift", "percent", the timer.
  Document document;
  document.Open(Path("src.png"));
  RegionalParams params;
  params.Distance = 20;
  ASSERT_EQ(document.RunMethod2(params, {}), RunOutcome::Done);
  // The result is saved before any panel work, so it holds the run's result without corrections.
  const std::vector<std::uint8_t> plain = [&] {
    document.SaveResult(Path("plain.png"), {});
    return Pixels(Path("plain.png"));
  }();
  // Each correction is replayed as a region selection, channel clicks, the three values and a
  // timer tick that applies it. The second correction of region 1 sets hi 0 and percent 100
  // explicitly, even though the command line names neither.
  test::ScriptedInteraction ui;
  RegionPanel panel(document.Method2Session(), ui);
  ASSERT_TRUE(panel.Open());
  panel.SelectRegion(1);
  panel.ClickChannel(kChR);
  panel.SetHiShift(30);
  panel.SetLoShift(-10);
  panel.SetPercent(70);
  panel.TimerFired();
  panel.SelectRegion(0);
  panel.ClickChannel(kChR);
  panel.SetHiShift(200);
  panel.TimerFired();
  panel.SelectRegion(1);
  panel.ClickChannel(kChR);
  panel.ClickChannel(kChG);
  panel.SetHiShift(0);
  panel.SetLoShift(5);
  panel.SetPercent(100);
  panel.TimerFired();
  // Takes the panel's corrected result into the document before saving. Without this step,
  // SaveResult would write the uncorrected result.
  document.TakeMethod2Result(document.Tag());
  document.SaveResult(Path("panel.png"), {});

  const std::vector<std::uint8_t> cli = Pixels(Path("cli.png"));
  // The two results must match byte for byte. The corrections must change something, and no step
  // of the replay may beep.
  EXPECT_TRUE(cli == Pixels(Path("panel.png")));
  EXPECT_FALSE(cli == plain);
  EXPECT_EQ(ui.beeps, 0);
}

TEST_F(CliRegionCorrection, DefaultsOnlyLeaveTheRunsResult) {
  ASSERT_EQ(Enhance({}, "plain.png").status, 0);
  // Corrections with no keys, "0" and "1:", change nothing.
  const test::CliRun run = Enhance({"--correct", "0", "--correct=1:"}, "same.png");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Pixels(Path("same.png")) == Pixels(Path("plain.png")));
}

TEST_F(CliRegionCorrection, MissingRegionIsAnErrorAndNothingIsWritten) {
  // The first correction is valid, yet the run still fails with status 1 and writes no output,
  // because region 2 does not exist.
  const test::CliRun run = Enhance({"--correct", "0:hi=10", "--correct", "2:hi=10"}, "out.png");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("there is no region 2; the regions are numbered 0 to 1"), std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(Path("out.png")));
}

TEST_F(CliRegionCorrection, MalformedCorrectionsAreUsageErrors) {
  struct Case {
    std::string text, says;
  };
  // Each malformed text is a usage error with status 2, and its message must hold the given
  // fragment.
  for (const Case& c : std::vector<Case>{
           {"", "not a whole number"},
           {"x:hi=1", "not a whole number"},
           {"-1", "out of range"},
           {"1:hi", "is not KEY=VALUE"},
           {"1:hi=256", "out of range"},
           {"1:lo=-256", "out of range"},
           {"1:percent=101", "out of range"},
           {"1:hi=1.5", "not a whole number"},
           {"1:hi=1,hi=2", "hi is given twice"},
           {"1:shift=3", "unknown key \"shift\""},
           {"1:channels=", "at least one of r, g, b"},
           {"1:channels=rgbr", "each at most once"},
           {"1:channels=rx", "each at most once"},
           {"1:hi=1,", "missing after the last comma"},
       }) {
    const test::CliRun run = Enhance({"--correct", c.text}, "out.png");
    EXPECT_EQ(run.status, 2) << c.text;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.text << ": " << run.err;
  }
  // None of the malformed runs left an output file behind.
  EXPECT_FALSE(fs::exists(Path("out.png")));

  // Without --method 2, --correct is refused as a usage error.
  const test::CliRun method1 = test::RunCli(
      binary_, {"enhance", "--correct", "0:hi=5", Path("src.png"), "-o", Path("out.png")}, dir_.path());
  EXPECT_EQ(method1.status, 2);
  EXPECT_NE(method1.err.find("--correct applies to method 2 only"), std::string::npos) << method1.err;

  const test::CliRun help = test::RunCli(binary_, {"enhance", "--help"}, dir_.path());
  EXPECT_NE(help.out.find("--correct REGION:hi=H,lo=L,percent=P,channels=rgb"), std::string::npos);
}

}  // namespace
}  // namespace velmora
