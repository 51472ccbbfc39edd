#include "regional_mapping/normalize.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "regional_mapping/distance_map.h"
#include "support/exception.h"

namespace velmora {
namespace {

TEST(WeightCurve, LinearAndExponentialShapes) {
  const WeightCurve lin = MakeWeightCurve(4, 0.005f, true);
  EXPECT_EQ(std::vector<std::uint32_t>(lin.begin(), lin.begin() + 6),
            (std::vector<std::uint32_t>{512, 384, 256, 128, 0, 0}));
  for (std::size_t k = 5; k < lin.size(); ++k) ASSERT_EQ(lin[k], 0u);

  const WeightCurve ex = MakeWeightCurve(140, 0.005f, false);
  EXPECT_EQ(ex[0], 512u);
  EXPECT_EQ(ex[1], 493u);
  EXPECT_EQ(ex[10], 351u);
  EXPECT_EQ(ex[70], 36u);
  EXPECT_EQ(ex[140], 3u);
  EXPECT_EQ(ex[141], 0u);

  const WeightCurve full = MakeWeightCurve(251, 0.005f, false);
  EXPECT_EQ(full[251], 3u);
  EXPECT_EQ(MakeWeightCurve(0, 0.005f, false), WeightCurve{});
  EXPECT_THROW(MakeWeightCurve(252, 0.005f, true), Exception);
  EXPECT_THROW(MakeWeightCurve(10, 0.0f, false), Exception);
}

// A one-row picture; region A holds the first pixels, region B the last one.
// A's table doubles each channel (low byte kept), B's inverts it, and the
// green column adds 1 so that a channel read from the wrong sample shows.
class NormalizeTest : public ::testing::Test {
 protected:
  static constexpr int kW = 6;

  void SetUp() override {
    regions_.clear();
    picture_ = TMBitmap(kW, 1, TPixelFormat::pf24bit);
    for (int x = 0; x < kW; ++x) picture_.SetPixel(x, 0, RGBColor(10 + x, 100 + x, 200 + x));
    map_ = TMBitmap(kW, 1, TPixelFormat::pf32bit);
    std::memset(map_.ScanLine(0), 0xFF, 4 * kW);
    auto a = std::make_unique<TRDsc>();
    auto b = std::make_unique<TRDsc>();
    for (int v = 0; v < 256; ++v) {
      a->Table[v] = {2 * v, 2 * v + 1, 2 * v, 0};
      b->Table[v] = {255 - v, 256 - v, 255 - v, 0};
    }
    for (int x = 0; x < kW - 2; ++x) a->Pixels.push_back(MakePoint(x, 0));
    a->Count = kW - 2;
    b->Pixels.push_back(MakePoint(kW - 1, 0));  // pixel kW - 2 belongs to no region
    b->Count = 1;
    regions_.push_back(std::move(a));
    regions_.push_back(std::move(b));
  }

  void SetEntry(int x, std::uint32_t distance, std::uint32_t region) {
    const std::uint32_t v = distance | (region << 16);
    std::memcpy(map_.ScanLine(0) + 4 * x, &v, 4);
  }

  // Expected sample of channel c (0 R, 1 G, 2 B) for old value v blended with weight m.
  int A(int c, int v) const { return regions_[0]->Table[v][c]; }
  int B(int c, int v) const { return regions_[1]->Table[v][c]; }
  static int Mix(int own, int other, int m) {
    return static_cast<std::uint8_t>((own * (1024 - m) + other * m) / 1024);
  }
  TColor Expected(int x, int m) const {
    const int r = 10 + x, g = 100 + x, b = 200 + x;
    return RGBColor(Mix(A(0, r), B(0, r), m), Mix(A(1, g), B(1, g), m), Mix(A(2, b), B(2, b), m));
  }

  TMBitmap picture_;
  TMBitmap map_;
  RegionList regions_;
};

TEST_F(NormalizeTest, BlendsWithTheNeighbourByDistanceAlongTheCurve) {
  SetEntry(0, 0, 1);    // on the border: an even blend
  SetEntry(1, 140, 1);  // at the radius: no blending any more
  SetEntry(2, 70, 1);   // w = 36
  SetEntry(3, 300, 1);  // beyond the radius
  SetEntry(5, 0, 0);    // B's pixel next to A
  ASSERT_EQ(RunOutcome::Done, Normalize(picture_, &map_, regions_, NormalizeParams{.radius = 140}, nullptr));
  EXPECT_EQ(picture_.GetPixel(0, 0), Expected(0, 512));
  EXPECT_EQ(picture_.GetPixel(0, 0), RGBColor((20 + 245) / 2, (201 + 156) / 2, (400 + 55) / 2 % 256));
  EXPECT_EQ(picture_.GetPixel(1, 0), Expected(1, 0));
  EXPECT_EQ(picture_.GetPixel(2, 0), Expected(2, 36));
  EXPECT_EQ(picture_.GetPixel(3, 0), Expected(3, 0));
  EXPECT_EQ(picture_.GetPixel(4, 0), RGBColor(14, 104, 204));  // no region: untouched
  // B's pixel through B's table blended half with A's.
  const int r = 15, g = 105, b = 205;
  EXPECT_EQ(picture_.GetPixel(5, 0),
            RGBColor(Mix(B(0, r), A(0, r), 512), Mix(B(1, g), A(1, g), 512), Mix(B(2, b), A(2, b), 512)));
}

TEST_F(NormalizeTest, TheNeighboursPercentScalesItsReach) {
  SetEntry(0, 1, 1);
  SetEntry(1, 0, 1);
  regions_[1]->Percent = 512;
  ASSERT_EQ(RunOutcome::Done,
            Normalize(picture_, &map_, regions_,
                      NormalizeParams{.linear = true, .regionIndex = 0, .radius = 4}, nullptr));
  EXPECT_EQ(picture_.GetPixel(0, 0), Expected(0, 384 * 512 / 1024));
  EXPECT_EQ(picture_.GetPixel(1, 0), Expected(1, 256));

  SetUp();
  SetEntry(0, 0, 1);
  regions_[1]->Percent = 0;
  regions_[0]->Percent = 0;  // a region's own percent does not matter for its pixels
  ASSERT_EQ(RunOutcome::Done,
            Normalize(picture_, &map_, regions_, NormalizeParams{.linear = true, .radius = 4}, nullptr));
  EXPECT_EQ(picture_.GetPixel(0, 0), Expected(0, 0));
}

TEST_F(NormalizeTest, WithoutARadiusEveryPixelUsesItsOwnTable) {
  SetEntry(0, 0, 1);
  SetEntry(5, 0, 0);
  const TMBitmap before = picture_;
  // Radius 0: the map is read, but nothing is nearer than 0.
  ASSERT_EQ(RunOutcome::Done, Normalize(picture_, &map_, regions_, NormalizeParams{.radius = 0}, nullptr));
  EXPECT_EQ(picture_.GetPixel(0, 0), Expected(0, 0));
  EXPECT_EQ(picture_.GetPixel(5, 0), RGBColor(B(0, 15), B(1, 105), B(2, 205)));

  // Radius -1, region 1 only: no map at all, region 0 untouched.
  picture_ = before;
  ASSERT_EQ(RunOutcome::Done,
            Normalize(picture_, nullptr, regions_, NormalizeParams{.regionIndex = 1}, nullptr));
  for (int x = 0; x < kW - 1; ++x) EXPECT_EQ(picture_.GetPixel(x, 0), before.GetPixel(x, 0));
  EXPECT_EQ(picture_.GetPixel(5, 0), RGBColor(B(0, 15), B(1, 105), B(2, 205)));
}

TEST_F(NormalizeTest, BadInputChangesNothingAndTheReportIsAlwaysEnded) {
  std::vector<std::pair<std::string, double>> reports;
  const Progress record = [&](const std::string& caption, double f) {
    reports.push_back({caption, f});
    return false;
  };
  const TMBitmap before = picture_;
  try {
    Normalize(picture_, &map_, regions_, NormalizeParams{.radius = 252}, record);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "444 Radius > MaxRadius");
  }
  EXPECT_THROW(Normalize(picture_, nullptr, regions_, NormalizeParams{.radius = 10}, record), Exception);
  EXPECT_THROW(Normalize(picture_, &map_, regions_, NormalizeParams{.regionIndex = 2, .radius = 10}, record),
               Exception);
  regions_[1]->Pixels.push_back(MakePoint(kW, 0));
  regions_[1]->Count = 2;
  EXPECT_THROW(Normalize(picture_, &map_, regions_, NormalizeParams{.radius = 10}, record), Exception);
  for (int x = 0; x < kW; ++x) EXPECT_EQ(picture_.GetPixel(x, 0), before.GetPixel(x, 0));
  regions_[1]->Count = 1;
  EXPECT_EQ(RunOutcome::Done, Normalize(picture_, &map_, regions_, NormalizeParams{.radius = 10}, record));
  // Every way out ends the report; the finished run reported its steps up to 1.
  int ends = 0;
  double last = 0;
  for (const auto& [caption, f] : reports) {
    if (f == -1.0) {
      EXPECT_EQ(caption, "");
      ++ends;
    } else {
      EXPECT_EQ(caption, "normalize");
      EXPECT_GT(f, last);
      last = f;
    }
  }
  EXPECT_EQ(ends, 5);
  EXPECT_EQ(last, 1.0);
  EXPECT_EQ(reports.back().second, -1.0);
}

}  // namespace
}  // namespace velmora
