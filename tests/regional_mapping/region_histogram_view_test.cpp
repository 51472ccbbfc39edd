#include "regional_mapping/region_histogram_view.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(RegionHistogramScale, FullestRowSetsTheScaleCappedAtAQuarter) {
  struct Case {
    const char* what;
    int fullest;  // pixels in the fullest row, of 1000 spread over other rows
    std::int64_t scale;
  };
  for (const Case& c : {Case{"10 %", 100, 100}, Case{"40 %: a quarter", 400, 250},
                        Case{"10.1 % rounds up to 11 %", 101, 110}, Case{"25 % exactly", 250, 250}}) {
    ChannelHistogram h;
    const auto row = [](int n) { return HistogramRow{std::uint32_t(n), 0, 0, std::uint32_t(n)}; };
    h[100] = row(c.fullest);
    // The rest spread over rows 10..19, each fuller than none of them.
    const int rest = 1000 - c.fullest;
    for (int v = 10; v < 20; ++v) h[v] = row(rest / 10);
    h[10] = row(rest / 10 + rest % 10);
    h[0] = h[255] = {5000, 5000, 5000, 5000};  // clipped rows do not count
    const RegionHistogramScale s = ScaleRegionHistogram(h, ChannelFlags{true, true, true, false});
    EXPECT_EQ(s.Total, 1000) << c.what;
    EXPECT_EQ(s.Max, c.fullest) << c.what;
    EXPECT_EQ(s.Scale, c.scale) << c.what;
  }
}

TEST(RegionHistogramScale, MaxComesFromTheShownChannelsAndNothingIsZero) {
  ChannelHistogram h;
  h[50] = {10, 300, 20, 100};
  h[60] = {0, 0, 0, 900};
  EXPECT_EQ(ScaleRegionHistogram(h, ChannelFlags{true, false, true, false}).Max, 20);
  EXPECT_EQ(ScaleRegionHistogram(h, ChannelFlags{false, true, false, false}).Max, 300);

  const RegionHistogramScale empty = ScaleRegionHistogram(ChannelHistogram{}, ChannelFlags{});
  EXPECT_EQ(empty.Total, 1);
  EXPECT_EQ(empty.Max, 1);
  EXPECT_EQ(empty.Scale, 1);
  EXPECT_EQ(empty.Shown, (ChannelFlags{false, false, false, true}));  // empty counts as grey
}

TEST(RegionHistogramScale, BarsAndCurveFitThePicture) {
  // A count equal to the scale fills the height; 0 leaves only the bottom row.
  EXPECT_EQ(HistogramBarTop(250, 124, 250), -1);
  EXPECT_EQ(HistogramBarTop(0, 124, 250), 123);
  EXPECT_EQ(HistogramBarTop(1, 124, 250), 122);  // any pixel shows

  // The curve spans 0.8 of the height: 99 of 124 rows.
  const LevelTable identity;
  const std::vector<TPoint> curve = LevelCurvePoints(identity, ChannelFlags{true, false, false, false}, 124);
  ASSERT_EQ(curve.size(), 256u);
  EXPECT_EQ(curve[0], (TPoint{0, 123}));
  EXPECT_EQ(curve[128], (TPoint{128, 73}));  // 128 / 255 * 99 = 49.7
  EXPECT_EQ(curve[255], (TPoint{255, 24}));
}

}  // namespace
}  // namespace velmora
