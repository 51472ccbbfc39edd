#include "regional_mapping/distance_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "region_fixture.h"
#include "regional_mapping/contours.h"
#include "support/exception.h"
#include "support/near.h"
#include "support/parallel.h"

namespace velmora {
namespace {

using test::RectRegion;

// Regions of a w x h image, traced.
void Trace(RegionList& regions, int w, int h) {
  TMBitmap tracing(w, h, TPixelFormat::pf24bit);
  ASSERT_EQ(RunOutcome::Done, TraceBorders(tracing, regions, nullptr));
}

// Work-bitmap grid: image pixel (x, y) is sampled exactly when x + 1 and y + 1 are multiples of 5.
bool Sampled(int x, int y) { return (x + 1) % 5 == 0 && (y + 1) % 5 == 0; }

TEST(CircleOffsets, OnePerDegreeWithoutRepeats) {
  EXPECT_EQ(CircleOffsets(0), (std::vector<CircleOffset>{{0, 0}}));
  EXPECT_EQ(CircleOffsets(1),
            (std::vector<CircleOffset>{
                {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}}));
  EXPECT_EQ(CircleOffsets(2), (std::vector<CircleOffset>{{2, 0},
                                                         {2, 1},
                                                         {1, 1},
                                                         {1, 2},
                                                         {0, 2},
                                                         {-1, 2},
                                                         {-1, 1},
                                                         {-2, 1},
                                                         {-2, 0},
                                                         {-2, -1},
                                                         {-1, -1},
                                                         {-1, -2},
                                                         {0, -2},
                                                         {1, -2},
                                                         {1, -1},
                                                         {2, -1},
                                                         {2, 0}}));
  const std::vector<CircleOffset> big = CircleOffsets(251);
  ASSERT_EQ(big.size(), 361u);
  EXPECT_EQ(big[0], (CircleOffset{251, 0}));
  EXPECT_EQ(big[1], (CircleOffset{251, 4}));
  EXPECT_EQ(big[90], (CircleOffset{0, 251}));
  try {
    CircleOffsets(252);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "444 Radius > MaxRadius");
  }
}

TEST(BuildDistanceMap, ARegionCoveringTheImageLeavesTheMapEmpty) {
  RegionList regions;
  regions.push_back(RectRegion(0, 0, 30, 20));
  Trace(regions, 30, 20);
  const TMBitmap mask(30, 20, TPixelFormat::pf24bit);
  TMBitmap map;
  ASSERT_EQ(RunOutcome::Done, BuildDistanceMap(mask, regions, 140, map, nullptr));
  ASSERT_EQ(map.PixelFormat(), TPixelFormat::pf32bit);
  ASSERT_EQ(map.Width(), 30);
  ASSERT_EQ(map.Height(), 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(DistanceAt(map, x, y).Distance, kNoDistance);
}

// Two regions split at x = 100; within 10 pixels of the split each side
// carries the other region's index. Grid pixels hold exact distances; every
// other zone pixel holds the rounded mean of the grid samples among the nine
// grid positions at and after its 5-pixel cell (those inside the zone).
TEST(BuildDistanceMap, VerticalSplitGivesEachSideTheOthersIndexNearTheBorder) {
  const int w = 200, h = 40;
  RegionList regions;
  regions.push_back(RectRegion(0, 0, 100, h));    // 0: left
  regions.push_back(RectRegion(100, 0, 200, h));  // 1: right
  Trace(regions, w, h);
  const TMBitmap mask(w, h, TPixelFormat::pf24bit);
  TMBitmap map;
  ASSERT_EQ(RunOutcome::Done, BuildDistanceMap(mask, regions, 10, map, nullptr));

  for (int y = 0; y < h; ++y) {
    SCOPED_TRACE(y);
    for (int x = 0; x < w; ++x) {
      const DistanceEntry e = DistanceAt(map, x, y);
      if (x < 90 || x > 109) {
        ASSERT_EQ(e.Distance, kNoDistance) << x;
        continue;
      }
      const bool left = x < 100;
      ASSERT_EQ(e.Region, left ? 1 : 0) << x;
      int expected;
      if (Sampled(x, y)) {
        expected = left ? 100 - x : x - 99;  // 94 -> 6, 99 -> 1, 104 -> 5, 109 -> 10
      } else if (left) {
        // Samples at x = 94 (6) and 99 (1) give 3.5 -> 4; at x = 99 only itself.
        expected = x == 99 ? 1 : 4;
      } else {
        // Samples at x = 104 (5) and 109 (10) give 7.5 -> 8; at x = 109 only itself.
        expected = x == 109 ? 10 : 8;
      }
      ASSERT_EQ(e.Distance, expected) << x;
    }
  }
  EXPECT_EQ(DistanceAt(map, 95, 9).Distance, 4);  // between the grid columns 94 and 99
  EXPECT_EQ(DistanceAt(map, 80, 9).Distance, kNoDistance);
}

TEST(BuildDistanceMap, TheSmallerDistanceWinsAndTiesStayWithTheRegionProcessedFirst) {
  // L | M | R with M five pixels wide: x = 54 lies 3 pixels from both L's and
  // R's contours. The list is ascending by size: M, L, R; R is processed first.
  const int w = 109, h = 20;
  RegionList regions;
  regions.push_back(RectRegion(52, 0, 57, h));   // 0: M
  regions.push_back(RectRegion(0, 0, 52, h));    // 1: L
  regions.push_back(RectRegion(57, 0, 109, h));  // 2: R
  Trace(regions, w, h);
  TMBitmap map;
  ASSERT_EQ(RunOutcome::Done,
            BuildDistanceMap(TMBitmap(w, h, TPixelFormat::pf24bit), regions, 10, map, nullptr));
  for (int y = 4; y < h; y += 5) {
    EXPECT_EQ(DistanceAt(map, 54, y).Distance, 3);
    EXPECT_EQ(DistanceAt(map, 54, y).Region, 2);
    // Nearer to M (x = 56) than to L (x = 51), although M is processed last.
    EXPECT_EQ(DistanceAt(map, 59, y).Distance, 3);
    EXPECT_EQ(DistanceAt(map, 59, y).Region, 0);
  }
}

TEST(BuildDistanceMap, EveryPartOfARegionGetsABorderZone) {
  // Region 0 is two separate blocks on the background region 1.
  const int w = 60, h = 20;
  RegionList regions;
  regions.push_back(RectRegion(5, 5, 15, 15));
  const auto second = RectRegion(40, 5, 50, 15);
  regions[0]->Pixels.insert(regions[0]->Pixels.end(), second->Pixels.begin(), second->Pixels.end());
  regions[0]->Count = static_cast<std::int32_t>(regions[0]->Pixels.size());
  regions.push_back(std::make_unique<TRDsc>());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (!((x >= 5 && x < 15) || (x >= 40 && x < 50)) || y < 5 || y >= 15)
        regions[1]->Pixels.push_back(MakePoint(x, y));
  regions[1]->Count = static_cast<std::int32_t>(regions[1]->Pixels.size());
  Trace(regions, w, h);
  ASSERT_EQ(regions[0]->Contours.size(), 2u);
  TMBitmap map;
  ASSERT_EQ(RunOutcome::Done,
            BuildDistanceMap(TMBitmap(w, h, TPixelFormat::pf24bit), regions, 5, map, nullptr));
  for (const int x : {4, 39, 54}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(DistanceAt(map, x, 9).Region, 0);
    EXPECT_EQ(DistanceAt(map, x, 9).Distance, x == 54 ? 5 : 1);
  }
}

TEST(BuildDistanceMap, AcceptsRadiusUpTo251) {
  RegionList regions;
  regions.push_back(RectRegion(0, 0, 10, 12));
  regions.push_back(RectRegion(10, 0, 20, 12));
  Trace(regions, 20, 12);
  const TMBitmap mask(20, 12, TPixelFormat::pf24bit);
  TMBitmap map;
  ASSERT_EQ(RunOutcome::Done, BuildDistanceMap(mask, regions, 251, map, nullptr));
  // The whole of each side is within reach of the other.
  EXPECT_EQ(DistanceAt(map, 4, 4).Region, 1);
  EXPECT_EQ(DistanceAt(map, 4, 4).Distance, 6);
  EXPECT_EQ(DistanceAt(map, 14, 4).Region, 0);
  EXPECT_EQ(DistanceAt(map, 14, 4).Distance, 5);

  TMBitmap untouched(3, 3, TPixelFormat::pf32bit);
  try {
    BuildDistanceMap(mask, regions, 252, untouched, nullptr);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "444 Radius > MaxRadius");
  }
  EXPECT_EQ(untouched.Width(), 3);  // the map is replaced only by a finished build
}

TEST(BuildDistanceMap, ANegativeRadiusGivesAnEmptyMapAndBadPointsAnError) {
  RegionList regions;
  regions.push_back(RectRegion(0, 0, 5, 6));
  regions.push_back(RectRegion(5, 0, 10, 6));
  Trace(regions, 10, 6);
  TMBitmap map;
  ASSERT_EQ(RunOutcome::Done,
            BuildDistanceMap(TMBitmap(10, 6, TPixelFormat::pf24bit), regions, -1, map, nullptr));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(DistanceAt(map, x, y).Distance, kNoDistance);
  // Regions of a larger image than the mask.
  EXPECT_THROW(BuildDistanceMap(TMBitmap(8, 6, TPixelFormat::pf24bit), regions, 5, map, nullptr), Exception);
}

// A disc, a ring round it and the rest, touching the image's edges: the zone
// is filled, stamped and flooded in bands of rows by the threads, and every
// thread count gives the one-thread map.
TEST(BuildDistanceMap, SameMapForAnyThreadCount) {
  const int w = 420, h = 330;
  auto regions = [&] {
    RegionList list;
    for (int k = 0; k < 3; ++k) list.push_back(std::make_unique<TRDsc>());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int d2 = (x - 150) * (x - 150) + (y - 140) * (y - 140);
        const int k = d2 < 60 * 60 ? 0 : d2 < 170 * 170 ? 1 : 2;
        list[static_cast<std::size_t>(k)]->Pixels.push_back(MakePoint(x, y));
      }
    for (auto& r : list) r->Count = static_cast<std::int32_t>(r->Pixels.size());
    Trace(list, w, h);
    return list;
  }();
  const TMBitmap mask(w, h, TPixelFormat::pf24bit);
  for (const int radius : {0, 7, 40}) {
    TMBitmap expected;
    {
      const ScopedEngineThreads scoped(1);
      ASSERT_EQ(RunOutcome::Done, BuildDistanceMap(mask, regions, radius, expected, nullptr));
    }
    for (const int threads : {2, 7}) {
      SCOPED_TRACE(::testing::Message() << "radius " << radius << ", " << threads << " threads");
      const ScopedEngineThreads scoped(threads);
      TMBitmap map;
      ASSERT_EQ(RunOutcome::Done, BuildDistanceMap(mask, regions, radius, map, nullptr));
      for (int y = 0; y < h; ++y)
        ASSERT_EQ(std::memcmp(map.ScanLine(y), expected.ScanLine(y), 4 * static_cast<std::size_t>(w)), 0)
            << y;
    }
  }
}

TEST(NearestContourDistance, FindsTheNearestPointAndKeepsEqualOrSmallerEntries) {
  TRDsc region;
  TBrdrDsc line;
  for (int y = 0; y < 300; ++y) line.Points.push_back(MakePoint(10, y));
  line.Count = 300;
  region.Contours.push_back(line);
  TMBitmap map(40, 300, TPixelFormat::pf32bit);
  for (int y = 0; y < 300; ++y) std::memset(map.ScanLine(y), 0xFF, 40 * 4);
  NearestContourDistance(13, 177, region, map, 7);
  EXPECT_EQ(DistanceAt(map, 13, 177).Distance, 3);
  EXPECT_EQ(DistanceAt(map, 13, 177).Region, 7);
  NearestContourDistance(13, 177, region, map, 8);  // equal: the first stays
  EXPECT_EQ(DistanceAt(map, 13, 177).Region, 7);
  NearestContourDistance(35, 299, region, map, 9);  // sqrt(625) from (10, 299)
  EXPECT_EQ(DistanceAt(map, 35, 299).Distance, 25);
}

// The search as the map defines it: every 50th point first, then steps halved
// round the best one, the first of equal distances winning.
int CoarseToFineDistance(int x, int y, const std::vector<PackedPoint>& pts) {
  const int n = static_cast<int>(pts.size());
  int best = -1;
  std::int64_t bestD2 = std::numeric_limits<std::int64_t>::max();
  int a = 0, b = n;
  for (int e = 50;; e /= 2) {
    for (int k = a; k < b; k += e) {
      const std::int64_t dx = pts[static_cast<std::size_t>(k)].x - x,
                         dy = pts[static_cast<std::size_t>(k)].y - y;
      if (dx * dx + dy * dy < bestD2) {
        bestD2 = dx * dx + dy * dy;
        best = k;
      }
    }
    if (e < 2) break;
    a = std::max(best - e, 0);
    b = std::min(best + e, n);
  }
  return static_cast<int>(Near(std::sqrt(static_cast<double>(bestD2))));
}

// Contours that wind back on themselves, long and short, scattered and tied
// distances: the search reproduces the coarse-to-fine result, not the true
// nearest point.
TEST(NearestContourDistance, FollowsTheCoarseToFineSearch) {
  std::mt19937 random(2024);
  const int w = 900, h = 700;
  TMBitmap map(w, h, TPixelFormat::pf32bit);
  for (int round = 0; round < 40; ++round) {
    std::vector<PackedPoint> pts;
    const int n = 1 + static_cast<int>(random() % 3000);
    int x = static_cast<int>(random() % w), y = static_cast<int>(random() % h);
    for (int k = 0; k < n; ++k) {
      if (round % 4 == 3) {
        x = static_cast<int>(random() % w);  // scattered
        y = static_cast<int>(random() % h);
      } else {
        x = std::clamp(x + static_cast<int>(random() % 3) - 1, 0, w - 1);
        y = std::clamp(y + static_cast<int>(random() % 3) - 1, 0, h - 1);
      }
      pts.push_back(MakePoint(x, y));
    }
    TRDsc region;
    TBrdrDsc contour;
    contour.Points = pts;
    contour.Count = n;
    region.Contours.push_back(contour);
    for (int q = 0; q < 200; ++q) {
      const int qx = static_cast<int>(random() % w), qy = static_cast<int>(random() % h);
      std::memset(map.ScanLine(qy) + 4 * qx, 0xFF, 4);
      NearestContourDistance(qx, qy, region, map, 1);
      ASSERT_EQ(DistanceAt(map, qx, qy).Distance, CoarseToFineDistance(qx, qy, pts))
          << "round " << round << ", " << n << " points, at " << qx << ", " << qy;
    }
  }
}

}  // namespace
}  // namespace velmora
