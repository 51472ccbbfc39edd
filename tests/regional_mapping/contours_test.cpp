#include "regional_mapping/contours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "region_fixture.h"
#include "support/exception.h"
#include "support/parallel.h"

namespace velmora {
namespace {

using test::RegionsFromPicture;

TMBitmap TracingBitmap(int w, int h) { return TMBitmap(w, h, TPixelFormat::pf24bit); }

TMBitmap TracingBitmapFor(const std::vector<std::string>& rows) {
  return TracingBitmap(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
}

bool Adjacent8(PackedPoint a, PackedPoint b) { return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1; }

char At(const std::vector<std::string>& rows, int x, int y) {
  if (y < 0 || y >= static_cast<int>(rows.size()) || x < 0 || x >= static_cast<int>(rows[0].size()))
    return '#';
  return rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
}

// A contour walks from pixel to 8-adjacent pixel and closes on its start.
void ExpectClosedWalk(const TBrdrDsc& c) {
  ASSERT_EQ(c.Count, static_cast<int>(c.Points.size()));
  ASSERT_GE(c.Count, 1);
  for (std::size_t k = 1; k < c.Points.size(); ++k)
    EXPECT_TRUE(Adjacent8(c.Points[k - 1], c.Points[k])) << "step " << k;
  EXPECT_TRUE(Adjacent8(c.Points.back(), c.Points.front()));
}

std::set<std::pair<int, int>> PointSet(const TBrdrDsc& c) {
  std::set<std::pair<int, int>> s;
  for (const PackedPoint& p : c.Points) s.insert({p.x, p.y});
  return s;
}

// The pixels of `region` 4-adjacent to a pixel of character `other` ('#' = off the image).
std::set<std::pair<int, int>> PixelsNextTo(const std::vector<std::string>& rows, char region, char other) {
  std::set<std::pair<int, int>> s;
  for (int y = 0; y < static_cast<int>(rows.size()); ++y)
    for (int x = 0; x < static_cast<int>(rows[0].size()); ++x)
      if (At(rows, x, y) == region && (At(rows, x - 1, y) == other || At(rows, x + 1, y) == other ||
                                       At(rows, x, y - 1) == other || At(rows, x, y + 1) == other))
        s.insert({x, y});
  return s;
}

bool Contains(const std::set<std::pair<int, int>>& big, const std::set<std::pair<int, int>>& small) {
  for (const auto& p : small)
    if (!big.count(p)) return false;
  return true;
}

TEST(TraceContour, WalksSmallShapesPixelByPixelFromTheStartTwice) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    std::vector<PackedPoint> points;
    PackedPoint outside;
  };
  const std::vector<Case> cases = {
      {"line", {".....", ".XXX.", "....."}, {{3, 1}, {3, 1}, {2, 1}, {1, 1}, {2, 1}}, {3, 0}},
      {"square", {"....", ".XX.", ".XX.", "...."}, {{2, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}}, {2, 0}},
      {"dot", {"...", ".X.", "..."}, {{1, 1}}, {1, 0}},
      // The walk comes back to the start from the east branch: the start is a
      // junction and the west branch is walked the other way round.
      {"junction", {".X.", "X.X", "..."}, {{1, 0}, {1, 0}, {2, 1}, {1, 0}, {0, 1}}, {-1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegionList regions = RegionsFromPicture(c.rows, "X");
    TMBitmap bmp = TracingBitmapFor(c.rows);
    ASSERT_EQ(RunOutcome::Done, TraceBorders(bmp, regions, nullptr));
    ASSERT_EQ(regions[0]->Contours.size(), 1u);
    const TBrdrDsc& contour = regions[0]->Contours[0];
    EXPECT_EQ(contour.Points, c.points);
    EXPECT_EQ(contour.Count, static_cast<int>(c.points.size()));
    EXPECT_EQ(contour.Outside, c.outside);
  }
}

TEST(TraceContour, RejectsAStartOutsideTheRegionAndRestoresTheStart) {
  TMBitmap bmp = TracingBitmap(5, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) bmp.SetPixel(x, y, kWorkWhite);
  bmp.SetPixel(2, 2, kTraceMagenta);
  bmp.SetPixel(3, 2, kTraceMagenta);
  TBrdrDsc contour;
  try {
    TraceContour(bmp, kTraceMagenta, kTraceCyan, contour, MakePoint(0, 0), kTraceBlue);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "not a contour point");
  }
  EXPECT_TRUE(TraceContour(bmp, kTraceMagenta, kTraceCyan, contour, MakePoint(3, 2), kTraceBlue));
  EXPECT_EQ(contour.Points, (std::vector<PackedPoint>{{3, 2}, {3, 2}, {2, 2}}));
  EXPECT_EQ(contour.Outside, MakePoint(3, 1));
  EXPECT_EQ(bmp.GetPixel(3, 2), kTraceMagenta);  // the start marker is gone again
}

TEST(FindContourStart, FindsEdgePixelsAndRightHandTransitionsInReadingOrder) {
  TMBitmap bmp = TracingBitmap(6, 3);
  const std::vector<std::string> rows = {"..MM..", "M.....", "......"};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) bmp.SetPixel(x, y, At(rows, x, y) == 'M' ? kTraceMagenta : kWorkWhite);
  PackedPoint pos{0, 0};
  PackedPoint outside{};
  ASSERT_TRUE(FindContourStart(bmp, pos, outside, kWorkWhite, kTraceMagenta));
  EXPECT_EQ(pos, MakePoint(3, 0));
  EXPECT_EQ(outside, MakePoint(4, 0));
  // From a white pixel whose left neighbour is of the region.
  pos = MakePoint(4, 0);
  ASSERT_TRUE(FindContourStart(bmp, pos, outside, kWorkWhite, kTraceMagenta));
  EXPECT_EQ(pos, MakePoint(3, 0));
  // The first column needs no outside neighbour.
  pos = MakePoint(5, 0);
  ASSERT_TRUE(FindContourStart(bmp, pos, outside, kWorkWhite, kTraceMagenta));
  EXPECT_EQ(pos, MakePoint(0, 1));
  EXPECT_EQ(outside, MakePoint(-1, -1));
  // Also when the search starts right of it.
  pos = MakePoint(1, 1);
  ASSERT_TRUE(FindContourStart(bmp, pos, outside, kWorkWhite, kTraceMagenta));
  EXPECT_EQ(pos, MakePoint(0, 1));
  EXPECT_EQ(outside, MakePoint(1, 1));
  pos = MakePoint(2, 1);
  EXPECT_FALSE(FindContourStart(bmp, pos, outside, kWorkWhite, kTraceMagenta));
}

TEST(TraceBorders, RegionWithAHoleHasItsOuterContourFirst) {
  const std::vector<std::string> rows = {
      ".........",  //
      ".XXXXXXX.",  //
      ".XXXXXXX.",  //
      ".XXoooXX.",  //
      ".XXoooXX.",  //
      ".XXXXXXX.",  //
      ".XXXXXXX.",  //
      ".........",
  };
  RegionList regions = RegionsFromPicture(rows, ".X");  // the hole belongs to no region
  TMBitmap bmp = TracingBitmapFor(rows);
  ASSERT_EQ(RunOutcome::Done, TraceBorders(bmp, regions, nullptr));
  const auto& contours = regions[1]->Contours;
  ASSERT_EQ(contours.size(), 2u);
  ExpectClosedWalk(contours[0]);
  ExpectClosedWalk(contours[1]);
  EXPECT_EQ(contours[0].Points[0], MakePoint(7, 1));
  EXPECT_EQ(contours[1].Points[0], MakePoint(2, 3));
  EXPECT_EQ(contours[1].Outside, MakePoint(3, 3));
  // The outer contour is the ring's outside layer, the hole's contour runs round the hole.
  EXPECT_TRUE(Contains(PointSet(contours[0]), PixelsNextTo(rows, 'X', '.')));
  EXPECT_TRUE(Contains(PointSet(contours[1]), PixelsNextTo(rows, 'X', 'o')));
  for (const PackedPoint& p : contours[0].Points) EXPECT_TRUE(p.x == 1 || p.x == 7 || p.y == 1 || p.y == 6);
  // The background region touches the image edge: one contour round the edge
  // (the start in the first column has no outside pixel), one round the ring.
  ASSERT_GE(regions[0]->Contours.size(), 1u);
  EXPECT_EQ(regions[0]->Contours[0].Points[0], MakePoint(0, 0));
  EXPECT_EQ(regions[0]->Contours[0].Outside, MakePoint(-1, -1));
  // The tracing bitmap is left white.
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) ASSERT_EQ(bmp.GetPixel(x, y), kWorkWhite);
}

TEST(TraceBorders, EverySeparatePartOfARegionGetsItsContoursInReadingOrder) {
  // One region: a thick ring (X) with an island (I) in its hole, and a block
  // (B) whose pixels come first in the list.
  const std::vector<std::string> picture = {
      "...............",  //
      ".XXXXXXX.......",  //
      ".XXXXXXX.......",  //
      ".XXoooXX...BB..",  //
      ".XXoIoXX...BB..",  //
      ".XXoooXX.......",  //
      ".XXXXXXX.......",  //
      ".XXXXXXX.......",  //
      "...............",
  };
  RegionList regions = RegionsFromPicture(picture, "BXI");
  while (regions.size() > 1) {
    regions[0]->Pixels.insert(regions[0]->Pixels.end(), regions[1]->Pixels.begin(), regions[1]->Pixels.end());
    regions.erase(regions.begin() + 1);
  }
  regions[0]->Count = static_cast<std::int32_t>(regions[0]->Pixels.size());

  TMBitmap bmp = TracingBitmapFor(picture);
  ASSERT_EQ(RunOutcome::Done, TraceBorders(bmp, regions, nullptr));
  const auto& contours = regions[0]->Contours;
  ASSERT_EQ(contours.size(), 4u);
  for (const TBrdrDsc& c : contours) ExpectClosedWalk(c);
  // Ring outside, ring hole, block, island: parts in reading order, each with
  // its outer contour before its holes.
  EXPECT_EQ(contours[0].Points[0], MakePoint(7, 1));
  EXPECT_TRUE(Contains(PointSet(contours[0]), PixelsNextTo(picture, 'X', '.')));
  EXPECT_EQ(contours[1].Points[0], MakePoint(2, 3));
  EXPECT_TRUE(Contains(PointSet(contours[1]), PixelsNextTo(picture, 'X', 'o')));
  EXPECT_EQ(PointSet(contours[2]), (std::set<std::pair<int, int>>{{11, 3}, {12, 3}, {11, 4}, {12, 4}}));
  EXPECT_EQ(contours[2].Points[0], MakePoint(12, 3));
  EXPECT_EQ(contours[3].Points, std::vector<PackedPoint>{MakePoint(4, 4)});
}

TEST(TraceBorders, ARegionCoveringTheImageHasOneContourAlongTheEdge) {
  const std::vector<std::string> rows(6, std::string(7, 'X'));
  RegionList regions = RegionsFromPicture(rows, "X");
  TMBitmap bmp = TracingBitmapFor(rows);
  ASSERT_EQ(RunOutcome::Done, TraceBorders(bmp, regions, nullptr));
  ASSERT_EQ(regions[0]->Contours.size(), 1u);
  const TBrdrDsc& c = regions[0]->Contours[0];
  ExpectClosedWalk(c);
  EXPECT_EQ(c.Outside, MakePoint(-1, -1));
  EXPECT_EQ(PointSet(c), PixelsNextTo(rows, 'X', '#'));
}

TEST(TraceBorders, ReportsEachRegionAndStopsWhenAsked) {
  const std::vector<std::string> rows = {"AABBCC", "AABBCC"};
  std::vector<std::pair<std::string, double>> reports;
  auto record = [&](const std::string& caption, double f) {
    reports.push_back({caption, f});
    return false;
  };
  RegionList regions = RegionsFromPicture(rows, "ABC");
  TMBitmap bmp = TracingBitmapFor(rows);
  ASSERT_EQ(RunOutcome::Done, TraceBorders(bmp, regions, record));
  EXPECT_EQ(reports, (std::vector<std::pair<std::string, double>>{
                         {"border", 0.0}, {"border", 1.0 / 3}, {"border", 2.0 / 3}}));
  for (const auto& r : regions) EXPECT_EQ(r->Contours.size(), 1u);

  regions = RegionsFromPicture(rows, "ABC");
  EXPECT_EQ(RunOutcome::Stopped, TraceBorders(bmp, regions, [](const std::string&, double) { return true; }));
  EXPECT_EQ(regions[2]->Contours.size(), 1u);  // the last region is traced first
  EXPECT_TRUE(regions[1]->Contours.empty());
  EXPECT_TRUE(regions[0]->Contours.empty());
}

// Regions are traced side by side on several threads; the contours, the
// reports and a stop after the first region are as on one thread.
TEST(TraceBorders, ManyThreadsTraceTheSameContoursAndStopTheSameWay) {
  std::vector<std::string> rows;
  for (int y = 0; y < 600; ++y) {  // large enough for two threads
    std::string row;
    for (int x = 0; x < 1000; ++x)
      row += x < 300 ? 'A' : x < 500 + (y % 37) ? 'B' : (x + y) % 97 < 5 ? 'A' : 'C';
    rows.push_back(row);
  }
  auto contours = [](const RegionList& regions) {
    std::vector<std::vector<PackedPoint>> all;
    for (const auto& r : regions)
      for (const TBrdrDsc& c : r->Contours) all.push_back(c.Points);
    return all;
  };
  TMBitmap bmp = TracingBitmapFor(rows);
  RegionList one = RegionsFromPicture(rows, "ABC");
  {
    const ScopedEngineThreads scoped(1);
    ASSERT_EQ(RunOutcome::Done, TraceBorders(bmp, one, nullptr));
  }
  const ScopedEngineThreads scoped(7);
  RegionList many = RegionsFromPicture(rows, "ABC");
  std::vector<double> reports;
  ASSERT_EQ(RunOutcome::Done, TraceBorders(bmp, many, [&](const std::string&, double f) {
              reports.push_back(f);
              return false;
            }));
  EXPECT_EQ(reports, (std::vector<double>{0.0, 1.0 / 3, 2.0 / 3}));
  EXPECT_EQ(contours(many), contours(one));
  EXPECT_GT(contours(one).size(), 3u);

  RegionList stopped = RegionsFromPicture(rows, "ABC");
  stopped[0]->Contours.emplace_back();  // left from an earlier tracing
  EXPECT_EQ(RunOutcome::Stopped, TraceBorders(bmp, stopped, [](const std::string&, double) { return true; }));
  EXPECT_EQ(stopped[2]->Contours.size(), one[2]->Contours.size());
  EXPECT_TRUE(stopped[1]->Contours.empty());
  EXPECT_EQ(stopped[0]->Contours.size(), 1u);
  EXPECT_TRUE(stopped[0]->Contours[0].Points.empty());
}

// A region known to be one part skips the search for its parts: its contours
// are those found with the search, whatever the order of its pixel list.
TEST(TraceBorders, AConnectedRegionHasTheContoursItsPartsSearchFinds) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {"ring with two holes",
       {"..........", ".XXXXXXX..", ".XXoXooX..", ".XXXXooX..", ".XooXXXX..", ".XXXXXXX..", ".........."}},
      {"touching every edge", {"XXXXX", "X...X", "X.X.X", "X...X", "XXXXX"}},
      {"diagonal steps only", {"X....", ".X...", "..X..", "...X.", "....X"}},
      {"one pixel", {"...", ".X.", "..."}},
      {"a C open to the right", {"XXXXX.", "X.....", "X..X..", "X.....", "XXXXX."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegionList searched = RegionsFromPicture(c.rows, "X");
    RegionList known = RegionsFromPicture(c.rows, "X");
    // Reading order last: the first pixel must still be found as the first.
    for (RegionList* list : {&searched, &known}) {
      std::vector<PackedPoint>& pixels = (*list)[0]->Pixels;
      std::rotate(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(pixels.size() / 2),
                  pixels.end());
    }
    known[0]->Connected = true;
    TMBitmap bmp = TracingBitmapFor(c.rows);
    ASSERT_EQ(RunOutcome::Done, TraceBorders(bmp, searched, nullptr));
    ASSERT_EQ(RunOutcome::Done, TraceBorders(bmp, known, nullptr));
    ASSERT_FALSE(searched[0]->Contours.empty());
    ASSERT_EQ(known[0]->Contours.size(), searched[0]->Contours.size());
    for (std::size_t i = 0; i < searched[0]->Contours.size(); ++i) {
      EXPECT_EQ(known[0]->Contours[i].Points, searched[0]->Contours[i].Points) << i;
      EXPECT_EQ(known[0]->Contours[i].Outside, searched[0]->Contours[i].Outside) << i;
    }
    for (int y = 0; y < bmp.Height(); ++y)
      for (int x = 0; x < bmp.Width(); ++x) ASSERT_EQ(bmp.GetPixel(x, y), kWorkWhite);
  }
}

TEST(TraceBorders, RejectsPointsOutsideTheBitmapAndWrongFormats) {
  RegionList regions = RegionsFromPicture({"XX", "XX"}, "X");
  regions[0]->Pixels.push_back(MakePoint(2, 0));
  regions[0]->Count = 5;
  TMBitmap bmp = TracingBitmap(2, 2);
  EXPECT_THROW(TraceBorders(bmp, regions, nullptr), Exception);
  TMBitmap grey(2, 2, TPixelFormat::pf8bit);
  regions[0]->Count = 4;
  EXPECT_THROW(TraceBorders(grey, regions, nullptr), Exception);
  EXPECT_EQ(RunOutcome::Done, TraceBorders(bmp, regions, nullptr));  // Count limits the points used
}

}  // namespace
}  // namespace velmora
