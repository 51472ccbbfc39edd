/*
 * Tests for the per-region histogram and level tables. A new region record starts with identity
 * tables, an empty histogram and percent 1024. RegionHistogram first clears the old counts, then
 * counts only the first Count pixels, adding a luminance built from weights 21, 71 and 8 over 100.
 * With any engine thread count it must match a single PointHistogram pass. RegionLevels builds the
 * table from that histogram and copies it into SavedTable; on an invalid histogram it throws and
 * leaves both tables as they were.
 */
#include "regional_mapping/region_levels.h"

#include <gtest/gtest.h>

#include "common/bitmap_fixtures.h"
#include "support/exception.h"
#include "support/parallel.h"

namespace velmora {
namespace {

using test::Filled;

// Sums one channel's column over all 256 rows, which gives the number of pixels counted in that
// channel.
std::uint64_t Total(const ChannelHistogram& h, int channel) {
  std::uint64_t sum = 0;
  for (int v = 0; v < 256; ++v) sum += h[v][channel];
  return sum;
}

TEST(RegionRecord, NewRecordHasIdentityTablesAndEmptyHistogram) {
  TRDsc region;
  // Identity means row v holds v in all four channels.
  EXPECT_EQ(region.Table[77], (LevelRow{77, 77, 77, 77}));
  EXPECT_EQ(region.SavedTable[200], (LevelRow{200, 200, 200, 200}));
  EXPECT_EQ(region.Histogram[0], (HistogramRow{0, 0, 0, 0}));
  EXPECT_EQ(region.Percent, 1024);
}

TEST(RegionHistogram, CountsThePixelListWithRegionLuminance) {
  TMBitmap bitmap = Filled(6, 6, RGBColor(0, 0, 0));
  bitmap.SetPixel(2, 1, RGBColor(200, 100, 50));
  bitmap.SetPixel(5, 5, RGBColor(10, 250, 30));
  TRDsc region;
  region.Pixels = {MakePoint(2, 1), MakePoint(5, 5), MakePoint(0, 0), MakePoint(1, 0)};
  region.Count = 3;  // the last entry is not in use
  // A stale count is planted to show that the histogram is cleared before counting.
  region.Histogram[1][kChR] = 42;
  RegionHistogram(bitmap, region);
  const ChannelHistogram& h = region.Histogram;
  EXPECT_EQ(h[1][kChR], 0u);
  EXPECT_EQ(h[200][kChR], 1u);
  EXPECT_EQ(h[250][kChG], 1u);
  EXPECT_EQ(h[0][kChB], 1u);
  EXPECT_EQ(h[(21 * 200 + 71 * 100 + 8 * 50) / 100][kChL], 1u);  // 117, not the rectangle's 124
  EXPECT_EQ(h[(21 * 10 + 71 * 250 + 8 * 30) / 100][kChL], 1u);
  // Only three pixels count: (1, 0) lies past Count.
  EXPECT_EQ(Total(h, kChL), 3u);
}

// Regions of two million pixels and more are counted in shares by the threads;
// the shares add up to the one-thread count, a pixel listed twice included.
TEST(RegionHistogram, SameCountsForAnyThreadCount) {
  const int w = 1600, h = 1400;
  TMBitmap bitmap(w, h, TPixelFormat::pf24bit);
  std::uint32_t state = 12345;
  // A fixed linear congruential sequence makes the picture and point list repeatable; the shift by
  // 8 drops the weakest low bits.
  auto next = [&] { return (state = state * 1103515245u + 12345u) >> 8; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bitmap.SetPixel(x, y, RGBColor(next() & 0xFF, next() & 0xFF, next() & 0xFF));
  TRDsc region;
  region.Pixels.push_back(MakePoint(-1, 3));  // outside: skipped
  // 1600 * 1400 = 2,240,000 random points, with repeats, which takes the threaded path.
  for (int k = 0; k < w * h; ++k) region.Pixels.push_back(MakePoint(next() % w, next() % h));
  region.Count = static_cast<int>(region.Pixels.size()) - 1;  // the last entry is not in use

  ChannelHistogram expected;
  // The reference is one single-threaded pass over the same Count entries.
  PointHistogram(bitmap, region.Pixels.data(), static_cast<std::size_t>(region.Count), expected);
  for (const int threads : {1, 2, 7}) {
    SCOPED_TRACE(threads);
    const ScopedEngineThreads scoped(threads);
    RegionHistogram(bitmap, region);
    EXPECT_EQ(region.Histogram.Get().Rows, expected.Rows);
    // The luminance column totals Count - 1, because the point (-1, 3) is skipped.
    EXPECT_EQ(Total(region.Histogram, 3), static_cast<std::uint64_t>(region.Count) - 1);
  }
}

TEST(RegionLevels, BuildsTheTableAndSavesIt) {
  TMBitmap bitmap = Filled(10, 10, RGBColor(50, 50, 50));
  for (int x = 0; x < 10; ++x) bitmap.SetPixel(x, 9, RGBColor(150, 150, 150));
  TRDsc region;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) region.Pixels.push_back(MakePoint(x, y));
  region.Count = 100;
  RegionLevels(bitmap, region, 3.0f, 3.0f);
  // 90 pixels sit at 50 and the bottom row's 10 pixels at 150.
  EXPECT_EQ(region.Histogram[50][kChR], 90u);
  EXPECT_EQ(region.Table[50][kChG], 0);
  EXPECT_EQ(region.Table[150][kChG], 255);
  // The table stretches 50..150 over 0..255 linearly, so 100 maps to the midpoint.
  EXPECT_EQ(region.Table[100][kChB], 127);  // 50 * 2.55f = 127.4999976
  EXPECT_EQ(region.SavedTable->Rows, region.Table->Rows);
}

TEST(RegionLevels, InvalidHistogramRaisesAndKeepsTheTables) {
  // An all-white picture puts every count in row 255, which RegionLevels rejects.
  TMBitmap bitmap = Filled(4, 4, RGBColor(255, 255, 255));
  TRDsc region;
  region.Pixels = {MakePoint(0, 0), MakePoint(1, 1)};
  region.Count = 2;
  // A marked table entry shows whether the table is rewritten before the failure.
  region.Table[10][kChR] = 99;
  try {
    RegionLevels(bitmap, region, 3.0f, 3.0f);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "111 invalid histogram");
  }
  EXPECT_EQ(region.Table[10][kChR], 99);
  // SavedTable keeps its identity value, so nothing was copied either.
  EXPECT_EQ(region.SavedTable[10][kChR], 10);
}

}  // namespace
}  // namespace velmora
