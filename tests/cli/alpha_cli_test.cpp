// A transparent photograph through velmora-cli: the engines enhance its
// colour, its alpha reaches the result unchanged with either method and at
// either depth, and a result format without alpha says once that it was
// flattened.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "cli/run_cli.h"
#include "imaging/image_io.h"
#include "workflow/enhance_method1.h"

namespace velmora {
namespace {

// Both helpers below build their pictures at this size, so the colour and the alpha always line up
// pixel for pixel.
constexpr int kWidth = 150, kHeight = 120;

// Deterministic 24-bit picture: a left-to-right and top-to-bottom gradient, a small per-channel
// step, and noise in 0..14. At x=0, y=0, channel 2 the value is 60+0+0+20+noise, so 80 to 94.
TIEBitmap Colour() {
  TIEBitmap b(kWidth, kHeight, TIEPixelFormat::ie24RGB);
  // The fixed seed gives the same noise on every call, so a second Colour() call in the colour
  // test rebuilds exactly the saved source.
  std::mt19937 rng(7);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < 3; ++c)
        b.ScanLine(y)[3 * x + c] =
            static_cast<std::uint8_t>(60 + 60 * x / kWidth + 50 * y / kHeight + 10 * c + rng() % 15);
  return b;
}

// Clear at the top left, opaque at the bottom right.
std::vector<std::uint16_t> Alpha() {
  // (x+y)*255/(kWidth+kHeight-2) runs from 0 to 255, and *257 spreads it over the 16-bit range. At
  // (0,0): 0. At (149,119): 268*255/268 = 255, and 255*257 = 65535.
  std::vector<std::uint16_t> alpha;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      alpha.push_back(static_cast<std::uint16_t>((x + y) * 255 / (kWidth + kHeight - 2) * 257));
  return alpha;
}

// One run: label names the test instance, options are extra flags, result is the output name whose
// extension chooses the format, and keepsAlpha says whether that format is expected to carry the
// alpha.
struct AlphaRun {
  const char* label;
  std::vector<std::string> options;
  const char* result;
  bool keepsAlpha;
};

// gtest prints parameters with PrintTo in failure messages; only the label is shown.
void PrintTo(const AlphaRun& r, std::ostream* os) { *os << r.label; }

class CliAlpha : public ::testing::TestWithParam<AlphaRun> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(test::FindCli(binary_)); }
  std::filesystem::path binary_;
  test::TempDir dir_;
};

// The source PNG carries the alpha. "-q" is passed so that stderr holds only what the alpha check
// expects.
TEST_P(CliAlpha, ResultKeepsOrFlattensTheSourcesAlpha) {
  const AlphaRun& run = GetParam();
  ImageParams source;
  source.alpha = Alpha();
  SaveImageFile(dir_ / "in.png", Colour(), source);
  std::vector<std::string> args{"enhance", "-q"};
  args.insert(args.end(), run.options.begin(), run.options.end());
  args.insert(args.end(), {dir_ / "in.png", "-o", dir_ / run.result});
  const test::CliRun r = test::RunCli(binary_, args, dir_.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // For a format without alpha, stderr must be exactly one line naming the result file; a format
  // with alpha must leave stderr empty.
  const std::string flattened =
      "velmora-cli: " + std::string(run.result) + ": " + Res(rsAlphaFlattened) + "\n";
  EXPECT_EQ(r.err, run.keepsAlpha ? "" : flattened);

  TIEBitmap result;
  ImageParams params;
  LoadImageFile(dir_ / run.result, result, params);
  // A flattened result loads with an empty alpha vector; otherwise every source alpha value must
  // come back.
  EXPECT_EQ(params.alpha, run.keepsAlpha ? source.alpha : std::vector<std::uint16_t>{});
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CliAlpha,
    ::testing::Values(AlphaRun{"method1_png", {"--cell-width", "15"}, "out.png", true},
                      AlphaRun{"method1_16bit_tif", {"--cell-width", "15", "--depth", "16"}, "out.tif", true},
                      AlphaRun{"method2_png", {"--method", "2", "--distance", "20"}, "out2.png", true},
                      AlphaRun{"method1_webp", {"--cell-width", "15"}, "out.webp", true},
                      AlphaRun{"method1_jpg", {"--cell-width", "15"}, "out.jpg", false},
                      AlphaRun{"method2_bmp", {"--method", "2"}, "out.bmp", false}),
    [](const auto& param) { return std::string(param.param.label); });

// The engine sees the colour alone: the result's colour is the one the same
// picture without alpha gives.
TEST(CliAlphaColour, IsTheEnhancedColourOfThePicture) {
  std::filesystem::path binary;
  ASSERT_NO_FATAL_FAILURE(test::FindCli(binary));
  test::TempDir dir;
  ImageParams source;
  source.alpha = Alpha();
  SaveImageFile(dir / "in.png", Colour(), source);
  const test::CliRun r =
      test::RunCli(binary,
                   {"enhance", "-q", "--cell-width", "15", "--contrast-limit", "3.5", "--high-shift", "1.5",
                    "--low-shift", "0.5", dir / "in.png", "-o", dir / "out.png"},
                   dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // These fields mirror the flags above. The shifts are in tenths, so 1.5 becomes 15 and 0.5
  // becomes 5.
  Method1Params params;
  params.cellWidth = 15;
  params.contrastLimit = 3.5f;
  params.highShiftTenths = 15;
  params.lowShiftTenths = 5;
  TIEBitmap expected;
  // The expected picture comes from the colour alone, with no alpha. Equality shows the alpha did
  // not change the enhanced colour.
  ASSERT_EQ(EnhanceMethod1(Colour(), expected, params, {}, nullptr), RunOutcome::Done);
  TIEBitmap result;
  ImageParams resultParams;
  LoadImageFile(dir / "out.png", result, resultParams);
  EXPECT_TRUE(result == expected);
  EXPECT_EQ(resultParams.alpha, source.alpha);
}

}  // namespace
}  // namespace velmora
