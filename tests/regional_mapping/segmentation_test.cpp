#include "regional_mapping/segmentation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <utility>

#include "common/bitmap_fixtures.h"
#include "image/bitmap_stats.h"
#include "regional_mapping/mask_model.h"
#include "support/parallel.h"

namespace velmora {
namespace {

using test::Filled;
using test::FillRect;
using test::SameBits;

constexpr TColor kBlack = RGBColor(0, 0, 0);
constexpr TColor kWhite = RGBColor(255, 255, 255);

std::vector<std::pair<int, int>> Points(const PackedPoint* p, int n) {
  std::vector<std::pair<int, int>> v;
  for (int i = 0; i < n; ++i) v.emplace_back(p[i].x, p[i].y);
  return v;
}

// ---- GrowRegion -----------------------------------------------------------

TEST(GrowRegion, VisitsNeighboursLayerByLayerInCompassOrder) {
  TMBitmap b = Filled(3, 3, RGBColor(10, 20, 30));
  GrowLists lists;
  ASSERT_EQ(GrowRegion(b, MakePoint(1, 1), 5, true, kFillMarker, kBorderMarker, kVisitedMarker, lists), 9);
  // East, south-east, south, south-west, west, north-west, north, north-east.
  EXPECT_EQ(Points(lists.Pixels.data(), 9),
            (std::vector<std::pair<int, int>>{
                {1, 1}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {0, 0}, {1, 0}, {2, 0}}));

  TMBitmap c = Filled(3, 3, RGBColor(10, 20, 30));
  ASSERT_EQ(GrowRegion(c, MakePoint(1, 1), 5, false, kFillMarker, kBorderMarker, kVisitedMarker, lists), 9);
  // Orthogonal only: the corners come in the second layer, reached from east and west.
  EXPECT_EQ(Points(lists.Pixels.data(), 9),
            (std::vector<std::pair<int, int>>{
                {1, 1}, {2, 1}, {1, 2}, {0, 1}, {1, 0}, {2, 2}, {2, 0}, {0, 2}, {0, 0}}));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(c.GetPixel(x, y), kFillMarker);
}

TEST(GrowRegion, ToleranceIsStrictPerChannelAndBorderIsRecordedOnce) {
  // Seed (100, 100, 100) with tolerance 3: a difference of 2 joins, 3 in any one
  // channel does not.
  TMBitmap b = Filled(5, 1, RGBColor(100, 100, 100));
  b.SetPixel(1, 0, RGBColor(102, 98, 100));
  b.SetPixel(2, 0, RGBColor(100, 100, 103));
  b.SetPixel(4, 0, RGBColor(97, 100, 100));
  GrowLists lists;
  EXPECT_EQ(GrowRegion(b, MakePoint(0, 0), 3, true, kFillMarker, kBorderMarker, kVisitedMarker, lists), 2);
  ASSERT_EQ(lists.BorderCount, 1);
  EXPECT_EQ(lists.Border[0].Point, MakePoint(2, 0));
  EXPECT_EQ(lists.Border[0].Color, RGBColor(100, 100, 103));
  EXPECT_EQ(b.GetPixel(0, 0), kFillMarker);
  EXPECT_EQ(b.GetPixel(1, 0), kFillMarker);
  EXPECT_EQ(b.GetPixel(2, 0), kBorderMarker);
  EXPECT_EQ(b.GetPixel(3, 0), RGBColor(100, 100, 100));  // behind the border: not reached
}

TEST(GrowRegion, SkipsMarkedPixelsAndGrowsTheBorderListPastItsFirstSize) {
  // A 8-connected checkerboard: 40000 dark cells reached diagonally, each light
  // cell recorded once, more than the 20000 pairs the list starts with. A visited
  // mark in one light cell keeps it out of the border.
  const int w = 400, h = 200;
  TMBitmap b(w, h, TPixelFormat::pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.SetPixel(x, y, (x + y) % 2 ? RGBColor(200, 200, 200) : RGBColor(10, 10, 10));
  b.SetPixel(1, 0, kVisitedMarker);
  const TMBitmap before = b;
  GrowLists lists;
  EXPECT_EQ(GrowRegion(b, MakePoint(0, 0), 60, true, kFillMarker, kBorderMarker, kVisitedMarker, lists),
            w * h / 2);
  EXPECT_EQ(lists.BorderCount, w * h / 2 - 1);
  EXPECT_EQ(b.GetPixel(1, 0), kVisitedMarker);
  std::set<std::uint32_t> seen;
  for (int i = 0; i < lists.BorderCount; ++i) seen.insert(PointValue(lists.Border[i].Point));
  EXPECT_EQ(static_cast<int>(seen.size()), lists.BorderCount);

  RestorePoints(b, lists.Border.data(), lists.BorderCount);
  PaintPoints(b, lists.Pixels.data(), lists.PixelCount, 0x0A0A0A);
  EXPECT_TRUE(SameBits(b, before));

  // 4-connected, the seed's cell has no neighbour of its own colour.
  TMBitmap c = before;
  EXPECT_EQ(GrowRegion(c, MakePoint(0, 0), 60, false, kFillMarker, kBorderMarker, kVisitedMarker, lists), 1);
  EXPECT_EQ(lists.BorderCount, 1);  // (1, 0) is marked visited
}

TEST(GrowRegionAt, LeavesTheCallersBitmapAlone) {
  TMBitmap b = Filled(6, 4, RGBColor(50, 60, 70));
  FillRect(b, 3, 0, 3, 4, RGBColor(200, 10, 10));
  const TMBitmap before = b;
  const std::vector<PackedPoint> pts = GrowRegionAt(b, MakePoint(4, 2), 20);
  EXPECT_EQ(pts.size(), 12u);
  EXPECT_EQ(pts.front(), MakePoint(4, 2));
  EXPECT_TRUE(SameBits(b, before));
  EXPECT_TRUE(GrowRegionAt(b, MakePoint(6, 0), 20).empty());
}

// ---- FindComponents ---------------------------------------------------------

TEST(FindComponents, OneRegionPerComponentAscendingWithScanOrderKept) {
  TMBitmap b = Filled(8, 3, kWhite);
  FillRect(b, 0, 0, 2, 1, kBlack);  // 2 pixels, found first
  b.SetPixel(4, 0, kBlack);         // 1 pixel
  FillRect(b, 6, 2, 2, 1, kBlack);  // 2 pixels, found last
  b.SetPixel(3, 1, kBlack);         // joins (4, 0) diagonally
  GrowLists lists;
  RegionList list = FindComponents(b, kBlack, kWhite, lists);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]->Count, 2);
  EXPECT_EQ(list[0]->Seed.x, 0);
  EXPECT_EQ(list[1]->Count, 2);
  EXPECT_EQ(list[1]->Seed.x, 4);  // (4, 0) with (3, 1), scanned before (6, 2)
  EXPECT_EQ(list[2]->Count, 2);
  EXPECT_EQ(list[2]->Seed.x, 6);
  for (const auto& r : list) {
    EXPECT_EQ(r->Color, kBlack);
    EXPECT_EQ(r->Percent, 1024);
    EXPECT_EQ(r->LoShift, 0);
    EXPECT_EQ(r->HiShift, 0);
    EXPECT_EQ(static_cast<int>(r->Pixels.size()), r->Count);
    EXPECT_TRUE(r->Contours.empty());
  }
  // The first component's border: its eight-neighbourhood inside the image.
  EXPECT_EQ(list[0]->Border.size(), 4u);
  EXPECT_TRUE(SameBits(b, Filled(8, 3, kWhite)));
}

// ---- SmoothForSegmentation ----------------------------------------------------

TEST(SmoothForSegmentation, RecursivePassesInTenBitUnitsWithTiesToEven) {
  // Red along the line 22, 34, 31 at strength 6 (k = 5/6), threshold 8 (32 units):
  // left to right 88 | 136 - 27 = 109 | 124 + Near(-12.5) = 112,
  // right to left 112 | 109 + Near(2.5) = 111 | 88 + Near(19.17) = 107.
  // Green is flat and stays; blue 0, 0, 255 keeps its edge: 1020 + Near(-26.67) = 993 → 248,
  // then 0 + 27 → 6 and 0 + Near(22.5) = 22 → 5.
  const int red[3] = {22, 34, 31};
  const int expected[3] = {26, 27, 28};
  TMBitmap row(3, 1, TPixelFormat::pf24bit), column(1, 3, TPixelFormat::pf24bit);
  for (int i = 0; i < 3; ++i) {
    const TColor c = RGBColor(red[i], 77, i == 2 ? 255 : 0);
    row.SetPixel(i, 0, c);
    column.SetPixel(0, i, c);
  }
  SmoothForSegmentation(row, 8, 6.0f);
  SmoothForSegmentation(column, 8, 6.0f);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(GetRValue(row.GetPixel(i, 0)), expected[i]) << i;
    EXPECT_EQ(GetRValue(column.GetPixel(0, i)), expected[i]) << i;
    EXPECT_EQ(GetGValue(row.GetPixel(i, 0)), 77);
  }
  EXPECT_EQ(GetBValue(row.GetPixel(0, 0)), 5);
  EXPECT_EQ(GetBValue(row.GetPixel(1, 0)), 6);
  EXPECT_EQ(GetBValue(row.GetPixel(2, 0)), 248);
  EXPECT_EQ(GetBValue(column.GetPixel(0, 2)), 248);
  EXPECT_EQ(row.PixelFormat(), TPixelFormat::pf24bit);
}

// ---- BuildRegions, ColourRegionsByRank -------------------------------------

TEST(BuildRegions, OneColourGivesOneBrightRegionOverEverything) {
  const TMBitmap picture = Filled(40, 30, RGBColor(90, 140, 60));
  RegionList regions;
  int level = -1;
  EXPECT_EQ(BuildRegions(picture, regions, nullptr, &level), RunOutcome::Done);
  EXPECT_EQ(level, 0);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0]->Count, 1200);
  EXPECT_TRUE(regions[0]->Border.empty());
  EXPECT_EQ(regions[0]->Seed.x, 0);
  EXPECT_EQ(regions[0]->Seed.y, 0);
}

TEST(BuildRegions, TwoFlatHalvesGiveTwoRegionsColouredByRank) {
  TMBitmap picture = Filled(50, 20, RGBColor(200, 190, 180));
  FillRect(picture, 0, 0, 20, 20, RGBColor(30, 40, 50));  // darker, smaller
  RegionList regions;
  BuildRegions(picture, regions, nullptr);
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[0]->Count, 400);
  EXPECT_EQ(regions[1]->Count, 600);

  TMBitmap mask;
  ColourRegionsByRank(mask, 50, 20, RGBColor(1, 2, 3), regions);
  EXPECT_EQ(regions[1]->Color, kWhite);
  EXPECT_EQ(regions[0]->Color, RGBColor(0, 0, 255));
  EXPECT_EQ(mask.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(mask.GetPixel(5, 5), RGBColor(0, 0, 255));
  EXPECT_EQ(mask.GetPixel(45, 5), kWhite);
}

TEST(BuildRegions, TooManyComponentsAtLevelZeroAreSegmentedAgainAtHigherLevels) {
  // 14400 isolated dark dots on grey: the edge-preserving smoothing of levels 0
  // and 1 keeps every dot a region of its own; level 2 smooths them away.
  const int w = 240, h = 240;
  TMBitmap picture = Filled(w, h, RGBColor(128, 128, 128));
  for (int y = 0; y < h; y += 2)
    for (int x = 0; x < w; x += 2) picture.SetPixel(x, y, RGBColor(28, 28, 28));
  RegionList regions;
  TMBitmap scratch;
  RunProgress progress;
  BuildRegionsAtLevel(picture, 0, scratch, regions, progress);
  EXPECT_GT(regions.size(), static_cast<std::size_t>(kLevelRegionLimit));

  std::vector<std::string> captions;
  RunProgress watched([&](const std::string& caption, double) {
    if (captions.empty() || captions.back() != caption) captions.push_back(caption);
    return false;
  });
  int level = -1;
  EXPECT_EQ(BuildRegions(picture, regions, watched.AsProgress(), &level), RunOutcome::Done);
  EXPECT_EQ(level, 2);
  EXPECT_EQ(captions, (std::vector<std::string>{"mask #0", "mask #1", "mask #2"}));
  EXPECT_LE(regions.size(), static_cast<std::size_t>(kLevelRegionLimit));
  int total = 0;
  for (const auto& r : regions) total += r->Count;
  EXPECT_EQ(total, w * h);
  for (std::size_t i = 1; i < regions.size(); ++i) EXPECT_LE(regions[i - 1]->Count, regions[i]->Count);
}

// A level as the plain search makes it: the split picture as a bitmap, the
// dark components, then the bright ones on the picture they leave, each search
// stopping once it holds more than its share of the region limit.
RegionList PlainLevel(const TMBitmap& picture, int level) {
  TMBitmap scratch = picture;
  SmoothForSegmentation(scratch, 8, 4.0f);
  if (level > 0) SmoothForSegmentation(scratch, 2 * level + 8, static_cast<float>(level + 4));
  Binarize(scratch);
  GrowLists lists;
  constexpr std::size_t limit = kLevelRegionLimit;
  RegionList regions = FindComponents(scratch, kBlack, kWhite, lists, limit);
  if (regions.size() > limit) return regions;
  FillRect(scratch, 0, 0, scratch.Width(), scratch.Height(), kBlack);
  for (const auto& r : regions) PaintPoints(scratch, r->Pixels.data(), r->Count, PixelValue(kWhite));
  RegionList bright = FindComponents(scratch, kBlack, kWhite, lists, limit - regions.size());
  for (auto it = bright.rbegin(); it != bright.rend(); ++it) regions.push_back(std::move(*it));
  SortRegionsByCount(regions);
  return regions;
}

void ExpectSameRegions(const RegionList& got, const RegionList& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "region " << i);
    const TRDsc& a = *got[i];
    const TRDsc& b = *want[i];
    ASSERT_EQ(a.Count, b.Count);
    EXPECT_EQ(a.Seed.x, b.Seed.x);
    EXPECT_EQ(a.Seed.y, b.Seed.y);
    EXPECT_EQ(a.Color, b.Color);
    // The order of the pixels and of the border is part of the result.
    EXPECT_EQ(Points(a.Pixels.data(), a.Count), Points(b.Pixels.data(), b.Count));
    EXPECT_EQ(Points(a.Border.data(), static_cast<int>(a.Border.size())),
              Points(b.Border.data(), static_cast<int>(b.Border.size())));
  }
}

// Dark dots on grey left of `split`, bright dots on black right of it: one
// dark component per dot at level 0 (more than the region limit when the grey
// part is wide), which level 2 smooths away.
TMBitmap DotsBothWays(int w, int h, int split) {
  TMBitmap picture = Filled(w, h, RGBColor(128, 128, 128));
  FillRect(picture, split, 0, w - split, h, RGBColor(28, 28, 28));
  for (int y = 0; y < h; y += 2)
    for (int x = 0; x < w; x += 2)
      picture.SetPixel(x, y, x < split ? RGBColor(28, 28, 28) : RGBColor(128, 128, 128));
  return picture;
}

// Blotches of random colour, some touching the edges, over a noisy ground.
TMBitmap Blotches(int w, int h, unsigned seed) {
  std::mt19937 random(seed);
  TMBitmap picture(w, h, TPixelFormat::pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int v = static_cast<int>(random() % 40) + 100;
      picture.SetPixel(x, y, RGBColor(v, v + 5, v - 5));
    }
  for (int k = 0; k < 60; ++k) {
    const int v = static_cast<int>(random() % 256);
    const int left = static_cast<int>(random() % w) - 3, top = static_cast<int>(random() % h) - 3;
    const int right = std::min(w, left + static_cast<int>(random() % 12) + 1);
    const int bottom = std::min(h, top + static_cast<int>(random() % 9) + 1);
    for (int y = std::max(top, 0); y < bottom; ++y)
      for (int x = std::max(left, 0); x < right; ++x) picture.SetPixel(x, y, RGBColor(v, v, 255 - v));
  }
  return picture;
}

TEST(BuildRegions, LevelMatchesThePlainSearchForAnyThreadCount) {
  struct Case {
    const char* name;
    TMBitmap picture;
    int level;
  };
  // Pictures of 2 * 65536 pixels or more are searched by two threads.
  const Case cases[] = {
      {"blotches 97 x 61", Blotches(97, 61, 7), 0},
      {"blotches 64 x 1", Blotches(64, 1, 3), 0},
      {"blotches 1 x 50", Blotches(1, 50, 5), 1},
      {"blotches 480 x 300, level 1", Blotches(480, 300, 11), 1},
      {"bright search stops on its share", DotsBothWays(560, 240, 200), 0},
      {"dark search stops", DotsBothWays(560, 240, 400), 0},
      {"dots smoothed away", DotsBothWays(240, 240, 120), 2},
  };
  for (const Case& c : cases) {
    const RegionList want = PlainLevel(c.picture, c.level);
    TMBitmap smoothed = c.picture;
    SmoothForSegmentation(smoothed, 8, 4.0f);
    if (c.level > 0) SmoothForSegmentation(smoothed, 2 * c.level + 8, static_cast<float>(c.level + 4));
    for (const int threads : {1, 2, 7}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << threads << " threads");
      const ScopedEngineThreads scoped(threads);
      RegionList got;
      TMBitmap scratch;
      RunProgress progress;
      BuildRegionsAtLevel(c.picture, c.level, scratch, got, progress);
      ExpectSameRegions(got, want);
      EXPECT_TRUE(SameBits(scratch, smoothed)) << "the level's smoothed picture";
    }
  }
}

// Large lists are painted by the threads in bands of rows; a pixel listed by
// two regions keeps the later region's colour whatever the thread count.
TEST(ColourRegionsByRank, SameMaskForAnyThreadCountAndTheLaterRegionWins) {
  const int w = 1500, h = 1500;
  auto rows = [&](int top, int bottom) {
    auto region = std::make_unique<TRDsc>();
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < w; ++x) region->Pixels.push_back(MakePoint(x, y));
    region->Count = static_cast<std::int32_t>(region->Pixels.size());
    return region;
  };
  RegionList regions;
  regions.push_back(rows(700, 1500));  // overlaps the next one in rows 700..799
  regions.push_back(rows(0, 800));
  regions.push_back(rows(740, 760));  // inside both, across the middle of the picture

  std::vector<TMBitmap> masks;
  for (const int threads : {1, 2, 7}) {
    const ScopedEngineThreads scoped(threads);
    TMBitmap mask;
    ColourRegionsByRank(mask, w, h, RGBColor(1, 2, 3), regions);
    masks.push_back(mask);
  }
  EXPECT_TRUE(SameBits(masks[1], masks[0]));
  EXPECT_TRUE(SameBits(masks[2], masks[0]));
  EXPECT_EQ(masks[0].GetPixel(5, 720), regions[1]->Color);
  EXPECT_EQ(masks[0].GetPixel(5, 750), regions[2]->Color);
  EXPECT_EQ(masks[0].GetPixel(5, 800), regions[0]->Color);
  EXPECT_EQ(masks[0].GetPixel(w - 1, 0), regions[1]->Color);
}

TEST(BuildRegions, StopRequestEndsTheLevelAndSticks) {
  const TMBitmap picture = Filled(20, 20, RGBColor(90, 90, 90));
  int calls = 0;
  RunProgress progress([&](const std::string&, double fraction) {
    ++calls;
    return fraction >= 0.25;
  });
  RegionList regions;
  EXPECT_EQ(BuildRegions(picture, regions, progress.AsProgress()), RunOutcome::Stopped);
  EXPECT_TRUE(progress.Stopped());
  EXPECT_TRUE(regions.empty());
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(progress.Report("later", 0.5));
  EXPECT_EQ(calls, 2);
}

// ---- MergeRegions -------------------------------------------------------------

// A picture of a dark left and a bright right part with three small patches.
TEST(MergeRegions, KeepsTheTwoLargestAndMergesPatchesIntoTheirSurroundings) {
  TMBitmap picture = Filled(100, 100, RGBColor(230, 230, 230));
  FillRect(picture, 0, 0, 60, 100, RGBColor(20, 20, 20));
  FillRect(picture, 10, 10, 10, 10, RGBColor(230, 230, 230));  // 100, bright in dark
  FillRect(picture, 30, 60, 8, 8, RGBColor(230, 230, 230));    // 64, bright in dark
  FillRect(picture, 75, 40, 12, 12, RGBColor(20, 20, 20));     // 144, dark in bright
  RegionList regions;
  BuildRegions(picture, regions, nullptr);
  ASSERT_EQ(regions.size(), 5u);
  std::vector<int> counts;
  for (const auto& r : regions) {
    counts.push_back(r->Count);
    EXPECT_TRUE(r->Connected);  // grown components are one part each
  }
  EXPECT_EQ(counts, (std::vector<int>{64, 100, 144, 3856, 5836}));

  TMBitmap mask;
  ColourRegionsByRank(mask, 100, 100, kBlack, regions);
  MergeRegions(mask, regions, 100 * 100, 2);
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[0]->Count, 4000);
  EXPECT_EQ(regions[1]->Count, 6000);
  // A patch joins a neighbour: the merged regions stay one part each.
  EXPECT_TRUE(regions[0]->Connected);
  EXPECT_TRUE(regions[1]->Connected);
  EXPECT_EQ(regions[1]->Color, kWhite);  // colours stay until repainted by rank
  std::set<std::uint32_t> pixels;
  for (const PackedPoint p : regions[1]->Pixels) {
    EXPECT_LT(p.x, 60);
    pixels.insert(PointValue(p));
  }
  EXPECT_EQ(pixels.size(), 6000u);
}

// Regions made by hand: each a run of pixels in row 0 of a w x 1 image, its
// border listed explicitly.
struct HandRegion {
  int first, count;
  std::vector<int> border;  // x positions
};
RegionList MakeRegions(const std::vector<HandRegion>& layout) {
  RegionList list;
  for (const HandRegion& s : layout) {
    auto r = std::make_unique<TRDsc>();
    for (int x = s.first; x < s.first + s.count; ++x) r->Pixels.push_back(MakePoint(x, 0));
    r->Count = s.count;
    for (int x : s.border) r->Border.push_back(MakePoint(x, 0));
    list.push_back(std::move(r));
  }
  return list;
}

TEST(MergeRegions, SmallShareAndEmptyBorderCases) {
  const int w = 10000;
  struct Case {
    const char* name;
    std::vector<HandRegion> regions;
    int keep;
    std::vector<int> counts;
  };
  const Case cases[] = {
      // 10 of 10000 pixels is exactly 0.1 %: merged although only two regions exist.
      {"tiny merged under N", {{0, 10, {10}}, {10, 9990, {9}}}, 5, {10000}},
      // 11 pixels are significant and fewer than N regions: nothing changes.
      {"significant kept", {{0, 11, {11}}, {11, 9989, {10}}}, 5, {11, 9989}},
      // No border at all: nowhere to go, kept.
      {"empty border kept", {{0, 5, {}}, {5, 9995, {4}}}, 1, {5, 9995}},
      // Equal hits: the lower palette entry (the larger region) wins.
      {"tie to lower entry",
       {{4000, 4, {3999, 4004}}, {0, 4000, {4000}}, {4004, 5996, {4003}}},
       2,
       {4000, 6000}},
      // The 5-pixel region goes first into the largest; the 6-pixel one borders
      // only on the 5-pixel colour and follows it there instead of vanishing.
      {"merge follows a merged colour", {{0, 5, {100}}, {5, 6, {0, 1}}, {11, 9989, {10}}}, 1, {10000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegionList regions = MakeRegions(c.regions);
    StableSortByCount(regions);
    TMBitmap mask;
    ColourRegionsByRank(mask, w, 1, kBlack, regions);
    MergeRegions(mask, regions, w, c.keep);
    std::vector<int> counts;
    for (const auto& r : regions) counts.push_back(r->Count);
    EXPECT_EQ(counts, c.counts);
    for (const auto& r : regions) EXPECT_EQ(static_cast<int>(r->Pixels.size()), r->Count);
  }
}

// Pixels are appended in the order of the merges, also along a chain (a
// region that took pixels passes them on), and a receiver's list is sized
// once to what it ends up holding.
TEST(MergeRegions, KeepsTheOrderOfThePixelsAlongChainsAndSizesTheListOnce) {
  const int w = 10000;
  using Run = std::pair<int, int>;  // first x, count
  struct Case {
    const char* name;
    std::vector<HandRegion> regions;
    std::vector<Run> runs;  // of the one region left
  };
  const Case cases[] = {
      {"both small ones into the largest",
       {{0, 5, {100}}, {5, 6, {0, 1}}, {11, 9989, {10}}},
       {{11, 9989}, {0, 11}}},
      {"a receiver passes its pixels on",
       {{0, 3, {3}}, {3, 4, {7}}, {7, 9993, {6}}},
       {{7, 9993}, {3, 4}, {0, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegionList regions = MakeRegions(c.regions);
    for (const auto& r : regions) r->Pixels.shrink_to_fit();  // as the segmentation makes them
    StableSortByCount(regions);
    TMBitmap mask;
    ColourRegionsByRank(mask, w, 1, kBlack, regions);
    MergeRegions(mask, regions, w, 1);
    ASSERT_EQ(regions.size(), 1u);
    const TRDsc& left = *regions[0];
    std::vector<Run> runs;
    for (int k = 0; k < left.Count; ++k) {
      const int x = left.Pixels[static_cast<std::size_t>(k)].x;
      if (runs.empty() || runs.back().first + runs.back().second != x)
        runs.push_back({x, 1});
      else
        ++runs.back().second;
    }
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(left.Pixels.capacity(), static_cast<std::size_t>(w));
  }
}

}  // namespace
}  // namespace velmora
