/*
 * Tests the 24-bit and 48-bit grid mapping engines end to end. Seeded per-cell noise pictures feed
 * them. Every selectable vector code path must match the portable bytes. Edges must read mirrored
 * cells, and tables that do nothing must reproduce corner pixels. Further tests cover white
 * images, drawn grid lines, progress reports and stopping, refusal of too few cells or mismatched
 * bitmaps, the table callback, 24-to-48-bit conversion and the memory held per band of cell rows.
 * Run24 and Run48 fix the common parameters, and Run48 also allocates the target, so callers may
 * pass an empty TIEBitmap.
 */
#include "grid_mapping/grid_mapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/grid_codes.h"
#include "grid_mapping/filters.h"
#include "grid_mapping/grid_cells.h"
#include "image/conversions.h"
#include "image/levels.h"
#include "support/exception.h"
#include "support/message_box.h"
#include "support/progress.h"

namespace velmora {
namespace {

// Every cell of `cellsWide` x `cellsHigh` cells of width f gets its own mean and
// spread, so that neighbouring cells get different tables.
TMBitmap CellNoise24(int cellsWide, int cellsHigh, int f, unsigned seed) {
  // A fixed seed makes the picture repeatable. Means fall in 30..219 and spreads in 5..64, and
  // each channel is offset by 8 * c. Values are clamped to a byte, e.g. 219 + 64 + 16 = 299
  // becomes 255.
  TMBitmap b(cellsWide * f, cellsHigh * f, TPixelFormat::pf24bit);
  std::mt19937 rng(seed);
  for (int cy = 0; cy < cellsHigh; ++cy)
    for (int cx = 0; cx < cellsWide; ++cx) {
      const int mean = 30 + static_cast<int>(rng() % 190), spread = 5 + static_cast<int>(rng() % 60);
      for (int y = cy * f; y < (cy + 1) * f; ++y)
        for (int x = cx * f; x < (cx + 1) * f; ++x)
          for (int c = 0; c < 3; ++c) {
            const int v = mean + static_cast<int>(rng() % (2 * spread + 1)) - spread + 8 * c;
            b.ScanLine(y)[3 * x + c] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
          }
    }
  // Called after writing through ScanLine, as every directly filled TMBitmap in these tests is.
  b.Changed();
  return b;
}

TIEBitmap CellNoise48(int cellsWide, int cellsHigh, int f, unsigned seed) {
  TIEBitmap b(cellsWide * f, cellsHigh * f, TIEPixelFormat::ie48RGB);
  std::mt19937 rng(seed);
  for (int cy = 0; cy < cellsHigh; ++cy)
    for (int cx = 0; cx < cellsWide; ++cx) {
      // Means fall in 8000..55999 and spreads in 500..12499, with a 2000 * c channel offset. The
      // sum is clamped to 0..65535, e.g. 55999 + 12499 + 4000 becomes 65535.
      const int mean = 8000 + static_cast<int>(rng() % 48000), spread = 500 + static_cast<int>(rng() % 12000);
      for (int y = cy * f; y < (cy + 1) * f; ++y)
        for (int x = cx * f; x < (cx + 1) * f; ++x)
          for (int c = 0; c < 3; ++c) {
            const int v = mean + static_cast<int>(rng() % (2 * spread + 1)) - spread + 2000 * c;
            b.ScanLine16(y)[3 * x + c] = static_cast<std::uint16_t>(std::clamp(v, 0, 65535));
          }
    }
  return b;
}

// Radius 2, shifts of 3 and the spline filter are fixed; only the cell width, progress, contrast
// limit and grid drawing vary between callers.
EngineOutcome Run24(const TMBitmap& source, TMBitmap& target, int f, const Progress& progress = {},
                    float limit = 5.0f, bool drawGrid = false) {
  return GridMapping24(source, target,
                       GridParams{.cellWidth = f,
                                  .radius = 2,
                                  .contrastLimit = limit,
                                  .highShift = 3.0f,
                                  .lowShift = 3.0f,
                                  .filterNumber = kSplineFilter},
                       progress, Grid24Options{.drawGrid = drawGrid});
}

EngineOutcome Run48(const TIEBitmap& source, TIEBitmap& target, int f, const Progress& progress = {},
                    float limit = 5.0f, GridMapping48Stats* stats = nullptr) {
  // The target is sized and formatted here, so tests can compare an unwritten target with a
  // freshly allocated bitmap of the same size.
  target.Allocate(source.Width(), source.Height(), TIEPixelFormat::ie48RGB);
  return GridMapping48(source, target,
                       GridParams{.cellWidth = f,
                                  .radius = 2,
                                  .contrastLimit = limit,
                                  .highShift = 3.0f,
                                  .lowShift = 3.0f,
                                  .filterNumber = kSplineFilter},
                       progress, Grid48Options{.stats = stats});
}

// Cell row / column i of the bigger image shows cell kMirrorMap[i] of the smaller
// one: two mirrored cells in front and behind, as the engines read past an edge.
constexpr int kMirrorMap[11] = {2, 1, 0, 1, 2, 3, 4, 5, 6, 5, 4};

// The big bitmap is taken by value, filled cell by cell through copyPixel so both pixel formats
// share the loop, and returned.
template <typename Bitmap, typename Copy>
Bitmap Mirrored(const Bitmap& small, int f, Bitmap big, Copy copyPixel) {
  for (int cy = 0; cy < 11; ++cy)
    for (int cx = 0; cx < 11; ++cx)
      for (int y = 0; y < f; ++y)
        for (int x = 0; x < f; ++x)
          copyPixel(small, kMirrorMap[cx] * f + x, kMirrorMap[cy] * f + y, big, cx * f + x, cy * f + y);
  return big;
}

// The vector code computes each weighted sum in its own way (byte or word dot
// products of split weights, gathers, 32-bit products): every kind must give
// the portable code's bytes, for filters with negative lobes too, cells cut at
// the right and bottom edges and cells that end inside a block of 64 pixels.
// The 8-bit engine on a decoded picture (R, G, B order, mapped in place) gives
// the same bytes as on a TMBitmap.
class EveryCodePath : public test::PerGridCode {};

// For each case, reference bytes come from the portable code on three runs: 24-bit into a copy,
// 48-bit from the decoded picture, and 24-bit in place on the R, G, B picture. The same runs are
// then repeated under the parameterised code.
TEST_P(EveryCodePath, GivesThePortableBytes) {
  struct Case {
    int filter, cellWidth, radius;
  };
  // Every filter at 40 pixels and radius 2, then odd widths and radii. 64 is the width of a whole
  // block, and 9 is a small width.
  const Case cases[] = {{1, 40, 2},
                        {2, 40, 2},
                        {3, 40, 2},
                        {kSplineFilter, 40, 2},
                        {5, 40, 2},
                        {6, 40, 2},
                        {7, 40, 2},
                        {8, 40, 2},
                        {5, 33, 3},
                        {6, 35, 1},
                        {kSplineFilter, 64, 1},
                        {kSplineFilter, 9, 2}};
  // 301 x 283 is a multiple of none of the cell widths, so the last row and column of cells are
  // cut. The bands every 23 rows and 69 bytes give cells different levels.
  std::mt19937 rng(7);
  TMBitmap source(301, 283, TPixelFormat::pf24bit);
  for (int y = 0; y < source.Height(); ++y)
    for (int i = 0; i < 3 * source.Width(); ++i)
      source.ScanLine(y)[i] = static_cast<std::uint8_t>((y / 23 * 37 + i / 69 * 53 + rng() % 90) % 256);
  source.Changed();
  TIEBitmap decoded;  // the same picture as read from a file: R, G, B
  MBitmapToIEBitmap(source, decoded);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "filter " << c.filter << ", cell width " << c.cellWidth << ", radius "
                                    << c.radius);
    const GridParams params{.cellWidth = c.cellWidth,
                            .radius = c.radius,
                            .contrastLimit = 4.0f,
                            .highShift = 2.0f,
                            .lowShift = 2.0f,
                            .filterNumber = c.filter};
    // Starting from a copy of the source makes the 24-bit target the right size and format.
    TMBitmap expected24 = source;
    TIEBitmap expected48(source.Width(), source.Height(), TIEPixelFormat::ie48RGB);
    // The code limit is set before each group of runs, and the parameterised code only after the
    // references exist.
    LimitGridCode(GridCode::Portable);
    ASSERT_EQ(GridMapping24(source, expected24, params, {}, {}), RunOutcome::Done);
    ASSERT_EQ(GridMapping48(decoded, expected48, params, {}, {}), RunOutcome::Done);
    TIEBitmap expectedRgb;
    // The portable 24-bit result is converted like the source, so the in-place R, G, B run can be
    // compared with it byte for byte.
    MBitmapToIEBitmap(expected24, expectedRgb);
    {
      LimitGridCode(GetParam());
      // Without this check a code that could not be selected would leave the comparison running
      // portable code against itself.
      ASSERT_EQ(ActiveGridCode(), GetParam());
      TMBitmap target24 = source;
      TIEBitmap target48(source.Width(), source.Height(), TIEPixelFormat::ie48RGB);
      TIEBitmap rgb = decoded;
      ASSERT_EQ(GridMapping24(source, target24, params, {}, {}), RunOutcome::Done);
      ASSERT_EQ(GridMapping48(decoded, target48, params, {}, {}), RunOutcome::Done);
      // Source and target are the same bitmap here, so the engine must read each source pixel
      // before it is overwritten.
      ASSERT_EQ(GridMapping24(rgb, rgb, params, {}, {}), RunOutcome::Done);
      bool same24 = true, same48 = true, sameRgb = true;
      // 3 * width counts bytes for the 8-bit scan lines and 16-bit samples for ScanLine16, so one
      // length serves all three comparisons.
      const std::size_t row = 3 * static_cast<std::size_t>(source.Width());
      // Flags are accumulated rather than asserted per row, so all three results are reported for
      // a case.
      for (int y = 0; y < source.Height(); ++y) {
        same24 =
            same24 && std::equal(target24.ScanLine(y), target24.ScanLine(y) + row, expected24.ScanLine(y));
        same48 = same48 &&
                 std::equal(target48.ScanLine16(y), target48.ScanLine16(y) + row, expected48.ScanLine16(y));
        sameRgb = sameRgb && std::equal(rgb.ScanLine(y), rgb.ScanLine(y) + row, expectedRgb.ScanLine(y));
      }
      EXPECT_TRUE(same24);
      EXPECT_TRUE(same48);
      EXPECT_TRUE(sameRgb);
    }
  }
}

// A normaliser of 2^24 and more is beyond the vector code's division: with a
// box filter and a large radius every code falls back to the portable bytes.
TEST_P(EveryCodePath, GivesThePortableBytesWithAHugeNormaliser) {
  // Filter 7 is Nearest in the filter table.
  constexpr int kNearest = 7;
  // Radius 18 over 39 x 39 cells of 32 pixels reaches a normaliser of 2^24 or more, per the
  // comment above.
  const GridParams params{.cellWidth = 32, .radius = 18, .filterNumber = kNearest};
  const TMBitmap source = CellNoise24(39, 39, params.cellWidth, 5);
  TMBitmap expected = source, target = source;
  LimitGridCode(GridCode::Portable);
  ASSERT_EQ(GridMapping24(source, expected, params, {}, {}), RunOutcome::Done);
  LimitGridCode(GetParam());
  ASSERT_EQ(GridMapping24(source, target, params, {}, {}), RunOutcome::Done);
  bool same = true;
  // The row loop ends at the first row that differs.
  for (int y = 0; y < source.Height() && same; ++y)
    same = std::equal(target.ScanLine(y), target.ScanLine(y) + 3 * source.Width(), expected.ScanLine(y));
  EXPECT_TRUE(same);
}

// One instance runs per entry of test::kEveryGridCode, named by test::GridCodeTestName.
INSTANTIATE_TEST_SUITE_P(GridMappingEngines, EveryCodePath, test::kEveryGridCode, test::GridCodeTestName);

// The 7 x 7-cell picture and its 11 x 11-cell mirrored copy must map to the same pixels inside,
// which holds only if the engine reads mirrored cells past each edge.
TEST(GridMapping24, EdgesReadMirroredCells) {
  const int f = 10;
  const TMBitmap small = CellNoise24(7, 7, f, 1);
  const TMBitmap big = Mirrored(small, f, TMBitmap(11 * f, 11 * f, TPixelFormat::pf24bit),
                                [](const TMBitmap& s, int sx, int sy, TMBitmap& t, int tx, int ty) {
                                  for (int c = 0; c < 3; ++c)
                                    t.ScanLine(ty)[3 * tx + c] = s.ScanLine(sy)[3 * sx + c];
                                });
  TMBitmap smallOut = small, bigOut = big;
  ASSERT_EQ(Run24(small, smallOut, f), RunOutcome::Done);
  ASSERT_EQ(Run24(big, bigOut, f), RunOutcome::Done);
  int changed = 0;
  for (int y = 0; y < 7 * f; ++y)
    for (int x = 0; x < 7 * f; ++x) {
      // The small picture sits two cells in, because kMirrorMap[2] is 0.
      ASSERT_EQ(smallOut.GetPixel(x, y), bigOut.GetPixel(x + 2 * f, y + 2 * f)) << x << ", " << y;
      changed += smallOut.GetPixel(x, y) != small.GetPixel(x, y);
    }
  // Requiring more than half the pixels to change rules out a pass where the mapping returned its
  // input.
  EXPECT_GT(changed, 7 * f * 7 * f / 2);  // the mapping did something
}

TEST(GridMapping48, EdgesReadMirroredCells) {
  const int f = 10;
  const TIEBitmap small = CellNoise48(7, 7, f, 2);
  const TIEBitmap big = Mirrored(small, f, TIEBitmap(11 * f, 11 * f, TIEPixelFormat::ie48RGB),
                                 [](const TIEBitmap& s, int sx, int sy, TIEBitmap& t, int tx, int ty) {
                                   for (int c = 0; c < 3; ++c)
                                     t.ScanLine16(ty)[3 * tx + c] = s.ScanLine16(sy)[3 * sx + c];
                                 });
  // Both targets start empty; Run48 allocates them.
  TIEBitmap smallOut, bigOut;
  ASSERT_EQ(Run48(small, smallOut, f), RunOutcome::Done);
  ASSERT_EQ(Run48(big, bigOut, f), RunOutcome::Done);
  for (int y = 0; y < 7 * f; ++y)
    for (int x = 0; x < 7 * f; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(smallOut.ScanLine16(y)[3 * x + c], bigOut.ScanLine16(y + 2 * f)[3 * (x + 2 * f) + c])
            << x << ", " << y;
}

// Every value is 0..4 or 251..255, since 246 + v covers 251..255 for v in 5..9.
TEST(GridMapping24, IdentityTablesReproduceCellCornersExactly) {
  // Only values the level search ignores: every cell keeps dark = bright = 0,
  // which a contrast limit of 1 widens to exactly 0..255.
  const int f = 20;
  // 147 = 7 * 20 + 7, so the last column of cells is only 7 pixels wide.
  TMBitmap source(7 * f + 7, 8 * f, TPixelFormat::pf24bit);
  std::mt19937 rng(3);
  for (int y = 0; y < source.Height(); ++y)
    for (int x = 0; x < 3 * source.Width(); ++x) {
      const int v = static_cast<int>(rng() % 10);
      source.ScanLine(y)[x] = static_cast<std::uint8_t>(v < 5 ? v : 246 + v);
    }
  source.Changed();
  TMBitmap target = source;
  ASSERT_EQ(Run24(source, target, f, {}, 1.0f), RunOutcome::Done);
  for (int y = 0; y < source.Height(); ++y)
    for (int x = 0; x < source.Width(); ++x)
      for (int c = 0; c < 3; ++c) {
        const int s = source.ScanLine(y)[3 * x + c], t = target.ScanLine(y)[3 * x + c];
        // Only pixels on a cell's first row and column must be exact; the blend elsewhere may be
        // off by one.
        if (x % f == 0 && y % f == 0)
          ASSERT_EQ(t, s) << x << ", " << y;
        else
          ASSERT_LE(std::abs(t - s), 1) << x << ", " << y;
      }
}

// Height 143 = 7 * 20 + 3 cuts the last row of cells to 3 pixels.
TEST(GridMapping48, IdentityTablesReproduceCellCornersToTheTableStep) {
  const int f = 20;
  TIEBitmap source(7 * f, 7 * f + 3, TIEPixelFormat::ie48RGB);
  std::mt19937 rng(4);
  for (int y = 0; y < source.Height(); ++y)
    for (int x = 0; x < source.Width(); ++x) {
      const int v = static_cast<int>(rng() % 10);
      // All three channels get the same grey, 0..4 or 65531..65535.
      const auto grey = static_cast<std::uint16_t>(v < 5 ? v : 65526 + v);  // no luminance in 5..65530
      for (int c = 0; c < 3; ++c) source.ScanLine16(y)[3 * x + c] = grey;
    }
  TIEBitmap target;
  ASSERT_EQ(Run48(source, target, f, {}, 1.0f), RunOutcome::Done);
  // Only cell corners are checked; & ~7 drops the three low bits that a table indexed by the upper
  // 13 bits cannot keep, e.g. 65533 maps to 65528 and 3 to 0.
  for (int y = 0; y < source.Height(); y += f)
    for (int x = 0; x < source.Width(); x += f)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(target.ScanLine16(y)[3 * x + c], source.ScanLine16(y)[3 * x + c] & ~7);
}

TEST(GridMapping24, WhiteCellTableMapsWhiteToWhite) {
  // A white cell has no usable histogram rows: its points stay 0 and the
  // contrast limit turns them into 0..51.
  ChannelHistogram h;
  h[255] = {100, 100, 100, 100};
  LevelPoint dark, bright;
  // FindLevelPoints returns false for a histogram whose only row is 255, leaving both points at 0.
  EXPECT_FALSE(FindLevelPoints(h, 3.0f, 3.0f, dark, bright));
  float steepest = -1;
  LimitSlope(dark.R, bright.R, 255, 5.0f, steepest);
  EXPECT_EQ(dark.R, 0);
  // A limit of 5 over 255 levels gives 255 / 5 = 51.
  EXPECT_EQ(bright.R, 51);
  LimitSlope(dark.G, bright.G, 255, 5.0f, steepest);
  LimitSlope(dark.B, bright.B, 255, 5.0f, steepest);
  LevelTable table;
  BuildLevelTable(table, dark, bright);
  EXPECT_EQ(table[255][kChR], 255);
  EXPECT_EQ(table[51][kChG], 255);
  // Inside the 0..51 range the slope is 5, e.g. 25 * 5 = 125.
  EXPECT_EQ(table[25][kChB], 125);

  // The blended output of a white image stays within a level or two of white.
  TMBitmap white(140, 140, TPixelFormat::pf24bit);
  // A white 7 x 7-cell image with 20-pixel cells; every output byte must stay at 253 or above.
  for (int y = 0; y < 140; ++y) std::fill(white.ScanLine(y), white.ScanLine(y) + 3 * 140, 255);
  TMBitmap out = white;
  ASSERT_EQ(Run24(white, out, 20), RunOutcome::Done);
  for (int y = 0; y < 140; ++y)
    for (int x = 0; x < 3 * 140; ++x) ASSERT_GE(out.ScanLine(y)[x], 253);
}

// Outside the last row and column of each cell, drawing the grid must leave the output identical
// to a run without it.
TEST(GridMapping24, DrawGridWhitensTheLastRowAndColumnOfEveryCell) {
  const int f = 10;
  const TMBitmap source = CellNoise24(8, 7, f, 5);
  TMBitmap plain = source, grid = source;
  ASSERT_EQ(Run24(source, plain, f), RunOutcome::Done);
  ASSERT_EQ(Run24(source, grid, f, {}, 5.0f, true), RunOutcome::Done);
  for (int y = 0; y < source.Height(); ++y)
    for (int x = 0; x < source.Width(); ++x) {
      if (x % f == f - 1 || y % f == f - 1)
        ASSERT_EQ(grid.GetPixel(x, y), RGBColor(255, 255, 255)) << x << ", " << y;
      else
        ASSERT_EQ(grid.GetPixel(x, y), plain.GetPixel(x, y)) << x << ", " << y;
    }
}

// Records each caption and fraction. The callback returns true, asking the engine to stop, only
// when the fraction equals stopAt exactly. The default -2 is never reported.
struct ProgressLog {
  std::vector<std::string> captions;
  std::vector<double> fractions;
  double stopAt = -2;
  Progress Callable() {
    return [this](const std::string& caption, double fraction) {
      captions.push_back(caption);
      fractions.push_back(fraction);
      return fraction == stopAt;
    };
  }
};

TEST(GridMapping24, ReportsEveryFivePercentAndStopsWithTheFinishedRows) {
  const int f = 10;
  const TMBitmap source = CellNoise24(7, 20, f, 6);  // 200 rows
  TMBitmap full = source;
  ProgressLog all;
  ASSERT_EQ(Run24(source, full, f, all.Callable()), RunOutcome::Done);
  // One 0.01 report first, then 0, 0.05, ..., 1: 22 fractions in all, the count the 48-bit test
  // expects too.
  std::vector<double> expected{0.01};
  for (int k = 0; k <= 100; k += 5) expected.push_back(k / 100.0);
  EXPECT_EQ(all.fractions, expected);
  EXPECT_EQ(all.captions.front(), "grid mapping 24bit RGB");

  // Stopped at 50 %: rows 0..99 are mapped (row 99 reports 50), rows 100.. keep the source.
  TMBitmap half = source;
  // Returning true at 0.5 gives Stopped. Rows 0..99 then match the full run and the rest keep the
  // source.
  ProgressLog stop;
  stop.stopAt = 0.5;
  EXPECT_EQ(Run24(source, half, f, stop.Callable()), RunOutcome::Stopped);
  EXPECT_EQ(stop.fractions.back(), 0.5);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < source.Width(); ++x)
      ASSERT_EQ(half.GetPixel(x, y), (y < 100 ? full : source).GetPixel(x, y)) << x << ", " << y;

  // Stopped at the first report: nothing happens.
  TMBitmap untouched = source;
  ProgressLog first;
  // Stopping at the first report yields exactly one callback and a target identical to the source.
  first.stopAt = 0.01;
  EXPECT_EQ(Run24(source, untouched, f, first.Callable()), RunOutcome::Stopped);
  EXPECT_EQ(first.fractions.size(), 1u);
  EXPECT_EQ(untouched.GetPixel(35, 35), source.GetPixel(35, 35));
  for (int y = 0; y < 200; ++y)
    ASSERT_TRUE(
        std::equal(source.ScanLine(y), source.ScanLine(y) + 3 * source.Width(), untouched.ScanLine(y)));
}

// The caption is spelled with a space before "bit", unlike the 24-bit engine's.
TEST(GridMapping48, StopsLikeThe24BitEngine) {
  const int f = 10;
  const TIEBitmap source = CellNoise48(7, 20, f, 7);
  TIEBitmap full;
  ProgressLog all;
  ASSERT_EQ(Run48(source, full, f, all.Callable()), RunOutcome::Done);
  EXPECT_EQ(all.captions.front(), "grid mapping 48 bit RGB");
  EXPECT_EQ(all.fractions.size(), 22u);

  TIEBitmap half;
  ProgressLog stop;
  stop.stopAt = 0.5;
  EXPECT_EQ(Run48(source, half, f, stop.Callable()), RunOutcome::Stopped);
  for (int y = 0; y < 200; ++y) {
    const std::uint16_t* h = half.ScanLine16(y);
    const std::uint16_t* w = full.ScanLine16(y);
    // Rows the stopped engine never reached stay 0, as Run48 allocated them.
    for (int i = 0; i < 3 * source.Width(); ++i) ASSERT_EQ(h[i], y < 100 ? w[i] : 0) << y;
  }

  TIEBitmap untouched;
  ProgressLog first;
  first.stopAt = 0.01;
  EXPECT_EQ(Run48(source, untouched, f, first.Callable()), RunOutcome::Stopped);
  // A run stopped at the first report leaves the allocated target unwritten.
  EXPECT_EQ(untouched, TIEBitmap(source.Width(), source.Height(), TIEPixelFormat::ie48RGB));
}

// 6 x 6 cells of 10 pixels are too few. The reason text is NotEnoughCellsText of the largest
// passing width, 9 here, as 99 is for 600 x 600 in the cells test.
TEST(GridMappingEngines, TooFewCellsAreRefusedWithoutTouchingTheTarget) {
  const TMBitmap source = CellNoise24(6, 6, 10, 8);
  TMBitmap target = source;
  const EngineOutcome refused = Run24(source, target, 10);
  EXPECT_EQ(refused, RunOutcome::Refused);
  EXPECT_EQ(refused.reason, "not enough grid cells,\r\nmax cell width:9");
  // 180 bytes = 3 * 60 pixels per row; the target must be untouched.
  for (int y = 0; y < 60; ++y)
    ASSERT_TRUE(std::equal(source.ScanLine(y), source.ScanLine(y) + 180, target.ScanLine(y)));

  // 10 x 4 cells of 10 pixels fail on rows, and the suggested width is 6.
  const TIEBitmap source48 = CellNoise48(10, 4, 10, 9);
  TIEBitmap target48;
  const EngineOutcome refused48 = Run48(source48, target48, 10);
  EXPECT_EQ(refused48, RunOutcome::Refused);
  EXPECT_EQ(refused48.reason, "not enough grid cells,\r\nmax cell width:6");
  // The refused run leaves the target exactly as Run48 allocated it.
  EXPECT_EQ(target48, TIEBitmap(100, 40, TIEPixelFormat::ie48RGB));
}

TEST(GridMappingEngines, RefuseMismatchedBitmaps) {
  const TMBitmap source = CellNoise24(7, 7, 10, 10);
  // A target one pixel narrower, an 8-bit source and, for the 48-bit engine, a 24-bit target must
  // each throw Exception.
  TMBitmap smaller(69, 70, TPixelFormat::pf24bit);
  EXPECT_THROW(Run24(source, smaller, 10), Exception);
  TMBitmap grey = source;
  grey.SetPixelFormat(TPixelFormat::pf8bit);
  TMBitmap target = source;
  EXPECT_THROW(Run24(grey, target, 10), Exception);

  const TIEBitmap source48 = CellNoise48(7, 7, 10, 11);
  TIEBitmap wrongDepth(70, 70, TIEPixelFormat::ie24RGB);
  EXPECT_THROW(GridMapping48(source48, wrongDepth,
                             GridParams{.cellWidth = 10,
                                        .radius = 2,
                                        .contrastLimit = 5,
                                        .highShift = 3,
                                        .lowShift = 3,
                                        .filterNumber = kSplineFilter},
                             {}),
               Exception);
}

// 15-pixel cells over 113 x 107 leave the last column 8 pixels wide and the last row 2 pixels
// tall.
TEST(GridMapping24, CallsTheTableCallbackOnceAndHandlesCutCells) {
  // 15-pixel cells over 113 x 107 pixels: the last row and column of cells are cut.
  TMBitmap source = CellNoise24(8, 8, 15, 12);
  // Shrinks the 120 x 120 noise picture after it was filled.
  source.SetSize(113, 107);
  TMBitmap target = source;
  std::vector<int> calls;
  ASSERT_EQ(GridMapping24(source, target,
                          GridParams{.cellWidth = 15,
                                     .radius = 2,
                                     .contrastLimit = 5.0f,
                                     .highShift = 3.0f,
                                     .lowShift = 3.0f,
                                     .filterNumber = kSplineFilter},
                          {},
                          Grid24Options{.tableCallback =
                                            [&](int rho, int f, int r) {
                                              // Each call overwrites the record, so the check sees
                                              // the arguments of the latest call.
                                              calls = {rho, f, r};
                                            }}),
            RunOutcome::Done);
  EXPECT_EQ(calls, (std::vector<int>{37, 15, 2}));
}

TEST(GridMapping48, Converts24BitSourcesToMultiplesOf256) {
  TIEBitmap source(70, 80, TIEPixelFormat::ie24RGB);
  std::mt19937 rng(13);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 210; ++x)
      source.ScanLine(y)[x] = static_cast<std::uint8_t>(60 + (rng() % 120) + x / 6);
  TIEBitmap wide;
  ToRGB48(source, wide);
  ASSERT_EQ(wide.PixelFormat(), TIEPixelFormat::ie48RGB);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 210; ++x) ASSERT_EQ(wide.ScanLine16(y)[x], source.ScanLine(y)[x] * 256);
  // A 48-bit source is rejected, here with source and target the same bitmap.
  EXPECT_THROW(ToRGB48(wide, wide), Exception);

  TIEBitmap fromNarrow, fromWide;
  ASSERT_EQ(Run48(source, fromNarrow, 10), RunOutcome::Done);
  ASSERT_EQ(Run48(wide, fromWide, 10), RunOutcome::Done);
  // Mapping the 24-bit source directly must equal mapping its converted copy.
  EXPECT_EQ(fromNarrow, fromWide);
}

TEST(GridMapping48, HoldsABandOfCellRowsWhoseSizeDependsOnTheWidthOnly) {
  const int f = 10;
  GridMapping48Stats shortStats, tallStats, wideStats;
  // One target is reused, because Run48 reallocates it for each source size.
  TIEBitmap out;
  ASSERT_EQ(Run48(CellNoise48(7, 7, f, 14), out, f, {}, 5.0f, &shortStats), RunOutcome::Done);
  ASSERT_EQ(Run48(CellNoise48(7, 40, f, 15), out, f, {}, 5.0f, &tallStats), RunOutcome::Done);
  ASSERT_EQ(Run48(CellNoise48(14, 7, f, 16), out, f, {}, 5.0f, &wideStats), RunOutcome::Done);
  // 7 x 40 cells computed exactly 280 times, with at most 5 cell rows held. The table bytes equal
  // those of the 7 x 7 run, so height does not change them, while doubling the width does.
  EXPECT_EQ(tallStats.cellsComputed, 7 * 40);  // every cell once: none is recomputed
  EXPECT_LE(tallStats.maxCellRowsHeld, 5);
  EXPECT_EQ(tallStats.tableBytes, shortStats.tableBytes);
  EXPECT_GT(wideStats.tableBytes, shortStats.tableBytes);
}

}  // namespace
}  // namespace velmora
