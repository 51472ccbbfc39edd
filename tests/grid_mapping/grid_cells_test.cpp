#include "grid_mapping/grid_cells.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/progress.h"

namespace velmora {
namespace {

TEST(CheckGridCells, CountsCellsAndSuggestsAWidthWhenTooFew) {
  const struct {
    int width, height, cellWidth;
    int cols, rows, result;
  } cases[] = {
      {600, 600, 100, 6, 6, 99},                         // 6 x 6 cells: one short in both directions
      {600, 600, 85, 8, 8, -1},                          // 8 x 8 passes
      {700, 700, 100, 7, 7, -1},                         // exactly n + 2
      {1000, 400, 100, 10, 4, 66},                       // rows limit
      {400, 1000, 100, 4, 10, 66},                       // cols limit
      {1000, 650, 100, 10, 7, -1}, {3, 3, 10, 1, 1, 0},  // tiny image: suggests 0 and still fails
      {0, 0, 100, 0, 0, 0},
  };
  for (const auto& c : cases) {
    int cols = -5, rows = -5;
    EXPECT_EQ(CheckGridCells(c.width, c.height, 5, cols, rows, c.cellWidth), c.result)
        << c.width << " x " << c.height << " at " << c.cellWidth;
    EXPECT_EQ(cols, c.cols);
    EXPECT_EQ(rows, c.rows);
  }
}

// The width a refusal names is accepted, and one more is refused: the advice
// can be followed, for the sizes where rounding the side / 6 went wrong too.
TEST(CheckGridCells, TheSuggestedWidthIsTheLargestThatPasses) {
  const struct {
    int width, height, suggested;
  } cases[] = {{676, 449, 74}, {512, 512, 85}, {600, 600, 99}, {449, 676, 74},
               {70, 70, 11},   {61, 4000, 10}, {7, 7, 1}};
  for (const auto& c : cases) {
    int cols = 0, rows = 0;
    EXPECT_EQ(CheckGridCells(c.width, c.height, 5, cols, rows, 1000), c.suggested)
        << c.width << " x " << c.height;
    EXPECT_EQ(CheckGridCells(c.width, c.height, 5, cols, rows, c.suggested), -1)
        << c.width << " x " << c.height;
    EXPECT_NE(CheckGridCells(c.width, c.height, 5, cols, rows, c.suggested + 1), -1)
        << c.width << " x " << c.height;
  }
}

TEST(CheckGridCells, TheReasonGivesTheSuggestedWidth) {
  EXPECT_EQ(NotEnoughCellsText(100), "not enough grid cells,\r\nmax cell width:100");
}

TEST(LimitSlope, WidensSteepRangesAroundTheirMiddle) {
  const struct {
    int low, high;
    float limit;
    int newLow, newHigh;
    float slope;
  } cases[] = {
      {100, 120, 5, 84, 136, 255.0f / 52},  // mid 110, half 25.5: 84.5 and 135.5 round to even
      {0, 255, 5, 0, 255, 1.0f},            // gentle range untouched
      {0, 0, 5, 0, 51, 5.0f},               // empty (white) cell
      {250, 255, 5, 204, 255, 5.0f},        // pushed back below 255
      {2, 10, 5, 0, 51, 5.0f},              // pushed up from 0
      {100, 151, 5, 100, 151, 5.0f},        // exactly the limit stays
  };
  for (const auto& c : cases) {
    int low = c.low, high = c.high;
    float steepest = -1;
    LimitSlope(low, high, 255, c.limit, steepest);
    EXPECT_EQ(low, c.newLow) << c.low << ".." << c.high;
    EXPECT_EQ(high, c.newHigh) << c.low << ".." << c.high;
    EXPECT_FLOAT_EQ(steepest, c.slope) << c.low << ".." << c.high;
  }
  // The steepest value only grows.
  int low = 0, high = 255;
  float steepest = 3;
  LimitSlope(low, high, 255, 5, steepest);
  EXPECT_EQ(steepest, 3);
}

TEST(LimitSlopeAtMean, KeepsTheMeanInPlace) {
  float slope = 0, low = 30000, high = 34000;
  LimitSlopeAtMean(slope, low, high, 65535, 32768, 5);
  EXPECT_EQ(slope, 5.0f);
  EXPECT_EQ(low, 26214.4f);
  EXPECT_EQ(high, 39321.4f);

  // Equal points count as steeper than the limit.
  slope = 0, low = high = 0;
  LimitSlopeAtMean(slope, low, high, 65535, 0, 5);
  EXPECT_EQ(low, 0.0f);
  EXPECT_EQ(high, 13107.0f);

  slope = 0, low = 1000, high = 60000;
  LimitSlopeAtMean(slope, low, high, 65535, 32768, 5);
  EXPECT_FLOAT_EQ(slope, 65535.0f / 59000);
  EXPECT_EQ(low, 1000.0f);
  EXPECT_EQ(high, 60000.0f);
}

struct Histogram16Fixture : ::testing::Test {
  std::unique_ptr<ChannelHistogram16> h = std::make_unique<ChannelHistogram16>();
  void SetUp() override { h->fill({0, 0, 0, 0}); }
};

TEST_F(Histogram16Fixture, RowsWithoutLuminanceAreSkippedAndCastIsReduced) {
  (*h)[1000] = {10, 0, 0, 0};  // red without luminance: never counted
  (*h)[2000] = {0, 10, 10, 10};
  (*h)[3000] = {10, 10, 10, 10};
  std::array<float, 4> dark{}, bright{};
  FindLevelPoints16(*h, 0, 0, 1.0f, dark, bright);
  // Dark R, G, B = 3000, 2000, 2000 around L' = 2000: d^2 = 10^6, w = 31.62 / 2;
  // R moves to 2000 - Near(-1000 / 15.81) = 2063.
  EXPECT_EQ(dark, (std::array<float, 4>{2000, 2000, 2063, 2000}));
  EXPECT_EQ(bright, (std::array<float, 4>{3000, 3000, 3000, 3000}));

  // A larger cast divisor weakens the pull.
  FindLevelPoints16(*h, 0, 0, 4.0f, dark, bright);
  EXPECT_EQ(dark[2], 2253.0f);  // 2000 + Near(1000 / 3.95)
}

TEST_F(Histogram16Fixture, ThresholdsAreRoundedCountsAndPointsStartAtTheEnds) {
  // 100 pixels spread over 100 rows; 3 % lets three rows pass on each end.
  for (int i = 0; i < 100; ++i) (*h)[10000 + 100 * i] = {1, 1, 1, 1};
  std::array<float, 4> dark{}, bright{};
  FindLevelPoints16(*h, 3, 3, 1.0f, dark, bright);
  EXPECT_EQ(dark, (std::array<float, 4>{10300, 10300, 10300, 10300}));
  EXPECT_EQ(bright, (std::array<float, 4>{19600, 19600, 19600, 19600}));

  // Nothing with luminance in 5..65530: the points stay as they were.
  h->fill({0, 0, 0, 0});
  (*h)[3] = {5, 5, 5, 5};
  (*h)[65533] = {5, 5, 5, 5};
  dark = {1, 2, 3, 4};
  bright = {5, 6, 7, 8};
  FindLevelPoints16(*h, 3, 3, 1.0f, dark, bright);
  EXPECT_EQ(dark, (std::array<float, 4>{1, 2, 3, 4}));
  EXPECT_EQ(bright, (std::array<float, 4>{5, 6, 7, 8}));
}

TEST_F(Histogram16Fixture, MeansFallBackToTheEndRows) {
  (*h)[100] = {0, 3, 0, 3};
  (*h)[101] = {0, 1, 0, 1};  // G: (300 + 101) / 4 = 100.25
  (*h)[2] = {2, 0, 0, 0};
  (*h)[5] = {0, 0, 0, 0};
  (*h)[3] = {1, 0, 0, 0};      // R only below 5: (4 + 3) / 3 = 2.33
  (*h)[65534] = {0, 0, 2, 0};  // B only at the top
  std::array<std::int32_t, 4> means{};
  ChannelMeans16(*h, means);
  EXPECT_EQ(means, (std::array<std::int32_t, 4>{2, 100, 65534, 100}));
}

TEST(BuildLevelTable16, StretchesTheRangeOverTheUpper13Bits) {
  auto table = std::make_unique<TCellTable16>();
  // Points are B, G, R, L.
  BuildLevelTable16({1001, 26214.4f, 5000, 0}, {3000, 39321.4f, 5000, 0}, *table);
  const TCellTable16& t = *table;
  // Blue 1001..3000, scale 65535 / 1999.
  EXPECT_EQ(t[124].B, 0);
  EXPECT_EQ(t[125].B, 0);  // 8 * 125 - 1001 < 0
  EXPECT_EQ(t[126].B, 229);
  EXPECT_EQ(t[375].B, 65535);
  EXPECT_EQ(t[376].B, 65535);
  // Green rounded to 26214..39321, scale 5: the mean 32768 maps to about itself.
  EXPECT_EQ(t[3276].G, 0);
  EXPECT_EQ(t[3277].G, 10);
  EXPECT_EQ(t[4096].G, 32770);
  EXPECT_EQ(t[4915].G, 65530);  // 8 * 4915 = 39320 is still inside the range
  EXPECT_EQ(t[4916].G, 65535);
  // Red with equal points: a constant.
  EXPECT_EQ(t[0].R, 5000);
  EXPECT_EQ(t[8191].R, 5000);

  // Equal points in every channel: an all-zero table.
  BuildLevelTable16({7, 7, 7, 0}, {7, 7, 7, 0}, *table);
  for (const auto& e : t) ASSERT_TRUE(e.R == 0 && e.G == 0 && e.B == 0);
}

// The entries an 8-bit source reads (every 32nd) come out the same without the
// rest of the table, for stretched, flat and all-flat channels.
TEST(LevelTableEntries16, MatchTheWholeTable) {
  const std::array<float, 4> points[][2] = {{{1001, 26214.4f, 5000, 0}, {3000, 39321.4f, 5000, 0}},
                                            {{0, 0, 0, 0}, {65535, 65535, 65535, 0}},
                                            {{7, 7, 7, 0}, {7, 7, 7, 0}},
                                            {{40000, 12, 65535, 0}, {200, 60000.5f, 65535, 0}}};
  auto table = std::make_unique<TCellTable16>();
  for (const auto& [dark, bright] : points) {
    BuildLevelTable16(dark, bright, *table);
    CellTable16Entry entries[256];
    LevelTableEntries16(dark, bright, 32, 256, entries);
    for (int v = 0; v < 256; ++v) {
      const CellTable16Entry& e = (*table)[static_cast<std::size_t>(v) * 32];
      ASSERT_TRUE(entries[v].R == e.R && entries[v].G == e.G && entries[v].B == e.B) << v;
    }
  }
}

TEST(ComputeCell16, UniformGreyCellGetsTheLimitedRangeAroundItsMean) {
  TIEBitmap bitmap(20, 20, TIEPixelFormat::ie48RGB);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x) bitmap.ScanLine16(y)[x] = 32768;
  bitmap.ScanLine16(15)[3 * 15] = 0;  // outside the cell
  auto histogram = std::make_unique<ChannelHistogram16>();
  auto table = std::make_unique<TCellTable16>();
  TGridCell16 cell;
  ComputeCell16(bitmap, {0, 0, 10, 10}, {5.0f, 3.0f, 2.0f, 1.0f}, *histogram, cell, *table);
  EXPECT_EQ(cell.means, (std::array<std::int32_t, 4>{32768, 32768, 32768, 32768}));
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(cell.dark[c], 26214.4f);
    EXPECT_EQ(cell.bright[c], 39321.4f);
    EXPECT_EQ(cell.slope[c], 5.0f);
  }
  EXPECT_EQ((*table)[4096].R, 32770);
  EXPECT_EQ((*table)[4096].B, 32770);

  // The cut-off cell at the bottom right counts only what lies in the image.
  ComputeCell16(bitmap, {10, 10, 20, 20}, {5.0f, 3.0f, 2.0f, 1.0f}, *histogram, cell, *table);
  EXPECT_EQ((*histogram)[0].R, 1u);
  EXPECT_EQ((*histogram)[32768].R, 99u);
}

TEST(RectHistogram16, Reads8BitSamplesAsMultiplesOf256AndClips) {
  TIEBitmap bitmap(4, 3, TIEPixelFormat::ie24RGB);
  std::uint8_t* p = bitmap.ScanLine(1) + 3;  // pixel (1, 1)
  p[0] = 200, p[1] = 100, p[2] = 10;
  auto histogram = std::make_unique<ChannelHistogram16>();
  RectHistogram16(bitmap, {1, 1, 50, 50}, *histogram);
  EXPECT_EQ((*histogram)[200 * 256].R, 1u);
  EXPECT_EQ((*histogram)[100 * 256].G, 1u);
  EXPECT_EQ((*histogram)[10 * 256].B, 1u);
  EXPECT_EQ((*histogram)[(30 * 51200 + 59 * 25600 + 11 * 2560) / 100].L, 1u);
  EXPECT_EQ((*histogram)[0].R, 5u);  // 3 x 2 pixels in the clipped rectangle
}

}  // namespace
}  // namespace velmora
