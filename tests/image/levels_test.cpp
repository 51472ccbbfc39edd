// Histograms, level points and level tables.
#include "image/levels.h"

#include <gtest/gtest.h>

#include "support/exception.h"
#include "support/near.h"

namespace velmora {
namespace {

TMBitmap Filled24(int width, int height, TColor colour) {
  TMBitmap bitmap(width, height, TPixelFormat::pf24bit);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bitmap.SetPixel(x, y, colour);
  return bitmap;
}

std::uint64_t Total(const ChannelHistogram& h, int channel) {
  std::uint64_t sum = 0;
  for (int v = 0; v < 256; ++v) sum += h[v][channel];
  return sum;
}

TEST(LevelTable, NewTableIsIdentity) {
  LevelTable table;
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(table[v], (LevelRow{v, v, v, v})) << v;
  }
}

TEST(RectHistogram, CountsChannelsAndRectangleLuminance) {
  TMBitmap bitmap = Filled24(4, 3, RGBColor(10, 20, 30));
  bitmap.SetPixel(1, 1, RGBColor(200, 100, 50));
  ChannelHistogram h;
  h[3][0] = 99;  // cleared by the call
  RectHistogram(bitmap, TRect{0, 0, 4, 3}, nullptr, 0, h);
  EXPECT_EQ(h[10][kChR], 11u);
  EXPECT_EQ(h[20][kChG], 11u);
  EXPECT_EQ(h[30][kChB], 11u);
  EXPECT_EQ(h[200][kChR], 1u);
  EXPECT_EQ(h[100][kChG], 1u);
  EXPECT_EQ(h[50][kChB], 1u);
  EXPECT_EQ(h[3][0], 0u);
  // (30 R + 59 G + 11 B) div 100
  EXPECT_EQ(h[(30 * 10 + 59 * 20 + 11 * 30) / 100][kChL], 11u);
  EXPECT_EQ(h[(30 * 200 + 59 * 100 + 11 * 50) / 100][kChL], 1u);
  EXPECT_EQ(Total(h, kChL), 12u);
}

TEST(RectHistogram, ClipsTheRectangle) {
  TMBitmap bitmap = Filled24(5, 4, RGBColor(60, 60, 60));
  ChannelHistogram h;
  RectHistogram(bitmap, TRect{3, 2, 100, 100}, nullptr, 0, h);
  EXPECT_EQ(h[60][kChR], 4u);  // columns 3..4, rows 2..3
  RectHistogram(bitmap, TRect{-10, -10, 1, 1}, nullptr, 0, h);
  EXPECT_EQ(h[60][kChG], 1u);
  RectHistogram(bitmap, TRect{7, 0, 9, 4}, nullptr, 0, h);
  EXPECT_EQ(Total(h, kChB), 0u);
}

TEST(RectHistogram, CountsOnlyPixelsUnderTheKeyColour) {
  TMBitmap bitmap = Filled24(4, 4, RGBColor(40, 40, 40));
  bitmap.SetPixel(0, 0, RGBColor(90, 91, 92));
  bitmap.SetPixel(3, 3, RGBColor(90, 91, 92));
  TMBitmap mask = Filled24(4, 4, RGBColor(0, 0, 0));
  mask.SetPixel(0, 0, RGBColor(1, 2, 3));
  mask.SetPixel(3, 3, RGBColor(1, 2, 3));
  mask.SetPixel(2, 2, RGBColor(1, 2, 3));
  ChannelHistogram h;
  // Key colour pixel-packed: R in bits 16-23.
  RectHistogram(bitmap, TRect{0, 0, 4, 4}, &mask, 0x010203, h);
  EXPECT_EQ(h[90][kChR], 2u);
  EXPECT_EQ(h[91][kChG], 2u);
  EXPECT_EQ(h[92][kChB], 2u);
  EXPECT_EQ(h[40][kChR], 1u);
  EXPECT_EQ(Total(h, kChR), 3u);
  // The same value in TColor order is a different colour.
  RectHistogram(bitmap, TRect{0, 0, 4, 4}, &mask, RGBColor(1, 2, 3), h);
  EXPECT_EQ(Total(h, kChR), 0u);
}

// Every pixel counted one by one, as the histogram defines it.
ChannelHistogram CountedByHand(const TMBitmap& bitmap, const TRect& r) {
  ChannelHistogram h;
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x) {
      const std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
      const int b = p[0], g = p[1], red = p[2];
      ++h[red][kChR];
      ++h[g][kChG];
      ++h[b][kChB];
      ++h[(30 * red + 59 * g + 11 * b) / 100][kChL];
    }
  return h;
}

TEST(RectHistogram, MatchesCountingByHandForAnyWidthAndRunsOfEqualPixels) {
  // Widths around the counters' rotation, and long runs of one colour, which
  // the rotation spreads over several counters.
  TMBitmap bitmap(11, 5, TPixelFormat::pf24bit);
  std::uint32_t seed = 12345;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 11; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int v = static_cast<int>(seed >> 16);
      bitmap.SetPixel(x, y,
                      y == 2 ? RGBColor(7, 7, 7) : RGBColor(v & 0xFF, (v >> 4) & 0xFF, (v >> 8) & 0xFF));
    }
  TIEBitmap ie(11, 5, TIEPixelFormat::ie24RGB);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 11; ++x) {
      const std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
      std::uint8_t* q = ie.ScanLine(y) + 3 * x;
      q[0] = p[2], q[1] = p[1], q[2] = p[0];
    }
  for (const TRect r : {TRect{0, 0, 11, 5}, TRect{0, 0, 1, 5}, TRect{2, 1, 5, 4}, TRect{1, 2, 10, 3},
                        TRect{3, 0, 8, 5}, TRect{0, 4, 11, 5}}) {
    const ChannelHistogram expected = CountedByHand(bitmap, r);
    ChannelHistogram m, i, mZero, iZero;
    RectHistogram(bitmap, r, nullptr, 0, m);
    RectHistogram(ie, r, i);
    RectHistogram(bitmap, r, nullptr, 0, mZero, LuminanceColumn::Zero);
    RectHistogram(ie, r, iZero, LuminanceColumn::Zero);
    for (int v = 0; v < 256; ++v) {
      const std::string where =
          "rect " + std::to_string(r.Left) + "," + std::to_string(r.Top) + " row " + std::to_string(v);
      EXPECT_EQ(m[v], expected[v]) << where;
      EXPECT_EQ(i[v], expected[v]) << where;
      const HistogramRow colours{expected[v][kChR], expected[v][kChG], expected[v][kChB], 0};
      EXPECT_EQ(mZero[v], colours) << where;
      EXPECT_EQ(iZero[v], colours) << where;
    }
  }
}

TEST(RectHistogram, IgnoresBitmapsThatAreNot24Bit) {
  TMBitmap grey(4, 4, TPixelFormat::pf8bit);
  ChannelHistogram h;
  h[7][kChG] = 5;
  RectHistogram(grey, TRect{0, 0, 4, 4}, nullptr, 0, h);
  EXPECT_EQ(h[7][kChG], 5u);
  const PackedPoint point = MakePoint(0, 0);
  h[9][kChR] = 3;
  PointHistogram(grey, &point, 1, h);
  EXPECT_EQ(h[9][kChR], 3u);
}

TEST(FindLevelPoints, BlackAndWhiteOnlyIsInvalid) {
  ChannelHistogram h;
  for (int v : {0, 1, 4, 251, 255})
    for (int c = 0; c < 4; ++c) h[v][c] = 1000;
  LevelPoint dark{1, 2, 3}, bright{4, 5, 6};
  EXPECT_FALSE(FindLevelPoints(h, 3.0f, 3.0f, dark, bright));
  EXPECT_EQ(dark, (LevelPoint{1, 2, 3}));
  EXPECT_EQ(bright, (LevelPoint{4, 5, 6}));
}

TEST(FindLevelPoints, UniformGreyLeavesTheTableUntouched) {
  TMBitmap bitmap = Filled24(10, 10, RGBColor(128, 128, 128));
  ChannelHistogram h;
  RectHistogram(bitmap, TRect{0, 0, 10, 10}, nullptr, 0, h);
  LevelPoint dark, bright;
  ASSERT_TRUE(FindLevelPoints(h, 3.0f, 3.0f, dark, bright));
  EXPECT_EQ(dark, (LevelPoint{128, 128, 128}));
  EXPECT_EQ(bright, (LevelPoint{128, 128, 128}));
  LevelTable table;
  table[5][kChR] = 77;
  BuildLevelTable(table, dark, bright);
  EXPECT_EQ(table[5][kChR], 77);
  EXPECT_EQ(table[128], (LevelRow{128, 128, 128, 128}));
}

TEST(FindLevelPoints, ZeroPercentFindsTheFirstOccupiedRowFromFive) {
  ChannelHistogram h;
  h[2][kChR] = 500;  // rows 0..4 never count
  h[7][kChR] = 1;
  h[30][kChR] = 100;
  h[9][kChG] = 1;
  h[240][kChG] = 100;
  h[5][kChB] = 3;
  h[251][kChB] = 100;  // rows 251..255 never count
  h[60][kChB] = 1;
  LevelPoint dark, bright;
  ASSERT_TRUE(FindLevelPoints(h, 0.0f, 0.0f, dark, bright));
  // Uncorrected points: dark R 7, G 9, B 5, L' 5; bright R 30, G 240, B 60,
  // L' 240. Dark spread d2 = 4 + 16 + 0 = 20: D = 20^(1/4) / 2 = 1.06, which
  // moves nothing; the bright point is pulled towards 240.
  EXPECT_EQ(dark, (LevelPoint{5, 9, 7}));
  EXPECT_EQ(bright.G, 240);
  EXPECT_GT(bright.R, 30);
  EXPECT_GT(bright.B, 60);
}

TEST(FindLevelPoints, CastReductionExample) {
  // Dark points before the reduction: R 40, G 10, B 10, summed channel 20.
  ChannelHistogram h;
  h[40][kChR] = 1000;
  h[10][kChG] = 10;
  h[20][kChG] = 90;
  h[10][kChB] = 10;
  h[20][kChB] = 90;
  LevelPoint dark, bright;
  ASSERT_TRUE(FindLevelPoints(h, 5.0f, 5.0f, dark, bright));
  // d2 = 400 + 100 + 100 = 600, D = sqrt(sqrt(600)) / 2 = 2.47:
  // R = 20 - Near(-20 / 2.47) = 28, G = B = 20 - Near(10 / 2.47) = 16.
  EXPECT_EQ(dark.R, 28);
  EXPECT_EQ(dark.G, 16);
  EXPECT_EQ(dark.B, 16);
  // Bright: R 40, G 20, B 20, summed 40: d2 = 800, D = 2.66, G = B = 40 - 8.
  EXPECT_EQ(bright, (LevelPoint{32, 32, 40}));
  LevelPoints both;
  ASSERT_TRUE(FindLevelPoints(h, 5.0f, 5.0f, both));
  EXPECT_EQ(both.Dark, dark);
  EXPECT_EQ(both.Bright, bright);
}

TEST(FindLevelPoints, PercentageComparisonIsExact) {
  // 3 % of 100 pixels: a running sum of exactly 3 is not above it.
  ChannelHistogram h;
  for (int c = 0; c < 3; ++c) {
    h[10][c] = 3;
    h[20][c] = 1;
    h[200][c] = 96;
  }
  LevelPoint dark, bright;
  ASSERT_TRUE(FindLevelPoints(h, 3.0f, 96.0f, dark, bright));
  EXPECT_EQ(dark, (LevelPoint{20, 20, 20}));
  EXPECT_EQ(bright, (LevelPoint{20, 20, 20}));  // 96 from above is not above 96 %

  // 3.3f lies just below 3.3: 33 of 1000 is above it, although 33 / 1000 * 100
  // evaluated in single precision equals 3.3f.
  ChannelHistogram g;
  for (int c = 0; c < 3; ++c) {
    g[10][c] = 33;
    g[100][c] = 967;
  }
  ASSERT_TRUE(FindLevelPoints(g, 3.3f, 0.0f, dark, bright));
  EXPECT_EQ(dark, (LevelPoint{10, 10, 10}));
  EXPECT_EQ(bright, (LevelPoint{100, 100, 100}));
}

TEST(FindLevelPoints, UsesTheSumOfTheColourChannelsNotTheLuminanceColumn) {
  ChannelHistogram h;
  h[50][kChR] = 10;
  h[50][kChG] = 10;
  h[50][kChB] = 10;
  h[3][kChL] = 1000000;  // ignored
  h[150][kChL] = 1000000;
  LevelPoint dark, bright;
  ASSERT_TRUE(FindLevelPoints(h, 3.0f, 3.0f, dark, bright));
  EXPECT_EQ(dark, (LevelPoint{50, 50, 50}));
  EXPECT_EQ(bright, (LevelPoint{50, 50, 50}));

  // Only the luminance column holds pixels: invalid.
  ChannelHistogram onlyL;
  onlyL[100][kChL] = 10;
  EXPECT_FALSE(FindLevelPoints(onlyL, 3.0f, 3.0f, dark, bright));
}

TEST(BuildLevelTable, AdjacentPointsMakeAStep) {
  LevelTable table;
  BuildLevelTable(table, LevelPoint{100, 100, 100}, LevelPoint{101, 101, 101});
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(table[99][c], 0);
    EXPECT_EQ(table[100][c], 0);
    EXPECT_EQ(table[101][c], 255);
    EXPECT_EQ(table[255][c], 255);
  }
  EXPECT_EQ(table[100][kChL], 0);
  EXPECT_EQ(table[101][kChL], 255);
}

TEST(BuildLevelTable, StretchesPerChannelWithASinglePrecisionScale) {
  LevelTable table;
  // Byte form, packed like a pixel.
  BuildLevelTable(table, PackLevelPoint(0, 0, 10), PackLevelPoint(18, 22, 200));
  // R: scale = 255 / 18 in single precision; (row - lo) * scale in double.
  EXPECT_EQ(table[3][kChR], 43);    // 42.500000954
  EXPECT_EQ(table[15][kChR], 213);  // 212.500004768
  EXPECT_EQ(table[18][kChR], 255);
  EXPECT_EQ(table[19][kChR], 255);
  // G: 255 / 22
  EXPECT_EQ(table[11][kChG], 127);  // 127.499999046
  // B: 10..200
  EXPECT_EQ(table[9][kChB], 0);
  EXPECT_EQ(table[10][kChB], 0);
  EXPECT_EQ(table[105][kChB], 128);  // 95 * 1.34210527 = 127.5000006
  EXPECT_EQ(table[201][kChB], 255);
  for (int v = 0; v < 256; ++v) {
    const LevelRow& row = table[v];
    EXPECT_EQ(row[kChL], (21 * row[kChR] + 71 * row[kChG] + 8 * row[kChB]) / 100);
  }
}

TEST(BuildLevelTable, CrossedPointsFillTheChannelWithTheDarkPoint) {
  LevelTable table;
  BuildLevelTable(table, LevelPoint{10, 90, 30}, LevelPoint{200, 60, 220});
  for (int v = 0; v < 256; v += 17) EXPECT_EQ(table[v][kChG], 90);
  EXPECT_EQ(table[30][kChR], 0);
  EXPECT_EQ(table[10][kChB], 0);
}

TEST(BuildLevelTable, IntegerFormSkipsRowsOutsideTheTable) {
  LevelTable table;
  // lo below 0 and hi above 255 (method 1's contrast limit may produce them).
  BuildLevelTable(table, LevelPoint{-45, 0, -45}, LevelPoint{300, 255, 300});
  const double scale = static_cast<float>(255.0 / 345.0);
  EXPECT_EQ(table[0][kChB], Near32(45 * scale));
  EXPECT_EQ(table[255][kChB], Near32(300 * scale));
  EXPECT_EQ(table[128][kChR], Near32(173 * scale));
  EXPECT_EQ(table[128][kChG], 128);
}

// A source column with dark index 51 (first row above 0) and bright index 200.
LevelTable ShiftSource() {
  LevelTable source;
  BuildLevelTable(source, LevelPoint{50, 50, 50}, LevelPoint{200, 200, 200});
  return source;
}

TEST(ShiftLevelChannel, MovesThePointsAndRestretches) {
  const LevelTable source = ShiftSource();
  LevelTable target = source;
  int overlap = -1, bright = 0, dark = 0;
  ShiftLevelChannel(source, target, kChG, false, true, 0, 10, overlap, bright, dark);
  EXPECT_EQ(overlap, 0);
  EXPECT_EQ(bright, 190);
  EXPECT_EQ(dark, 51);
  const double scale = static_cast<float>(255.0 / 139.0);
  EXPECT_EQ(target[50][kChG], 0);
  EXPECT_EQ(target[51][kChG], 0);
  EXPECT_EQ(target[100][kChG], Near32(49 * scale));
  EXPECT_EQ(target[190][kChG], 255);
  EXPECT_EQ(target[255][kChG], 255);
  // Other columns and L untouched.
  EXPECT_EQ(target[100][kChR], source[100][kChR]);
  EXPECT_EQ(target[100][kChL], source[100][kChL]);

  // A negative low shift moves the dark point up.
  ShiftLevelChannel(source, target, kChB, true, true, -20, 0, overlap, bright, dark);
  EXPECT_EQ(dark, 71);
  EXPECT_EQ(bright, 200);
  EXPECT_EQ(target[70][kChB], 0);
  EXPECT_EQ(target[200][kChB], 255);
}

TEST(ShiftLevelChannel, CrossedPointsMakeAStepAndReportTheOverlap) {
  const LevelTable source = ShiftSource();
  LevelTable target = source;
  int overlap = 0, bright = 0, dark = 0;
  // The high slider moved: the dark index holds, the bright index follows it.
  ShiftLevelChannel(source, target, kChR, false, true, 0, 200, overlap, bright, dark);
  EXPECT_EQ(overlap, 51);  // dark 51 - bright 0
  EXPECT_EQ(bright, 51);
  EXPECT_EQ(dark, 51);
  EXPECT_EQ(target[50][kChR], 0);
  EXPECT_EQ(target[51][kChR], 255);

  // The low slider moved: the bright index is clamped and the dark one follows.
  ShiftLevelChannel(source, target, kChR, true, true, 0, 250, overlap, bright, dark);
  EXPECT_EQ(overlap, 101);  // 51 - (-50)
  EXPECT_EQ(bright, 0);
  EXPECT_EQ(dark, 0);
  EXPECT_EQ(target[0][kChR], 255);
}

TEST(ShiftLevelChannel, WithoutApplyOnlyReportsTheIndices) {
  const LevelTable source = ShiftSource();
  LevelTable target;
  int overlap = 7, bright = 0, dark = 0;
  ShiftLevelChannel(source, target, kChR, false, false, 5, 300, overlap, bright, dark);
  EXPECT_EQ(overlap, 0);
  EXPECT_EQ(bright, -100);
  EXPECT_EQ(dark, 46);
  EXPECT_EQ(target[100][kChR], 100);  // still the identity
}

}  // namespace
}  // namespace velmora
