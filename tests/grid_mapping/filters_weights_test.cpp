/*
 * Checks the resampling filters looked up by number and the integer weight table built from the
 * spline filter. The filter cases pin each filter's name, support and kernel value at chosen
 * points. Numbers outside 1..8 must throw Exception. The WeightTable cases pin the table's reach,
 * single weights and normaliser for 100-pixel cells and radius 2, at both scalings.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "grid_mapping/filters.h"
#include "grid_mapping/weights.h"
#include "support/exception.h"

namespace velmora {
namespace {

TEST(ResamplingFilters, KernelValuesAndSupports) {
  const struct {
    int number;
    const char* name;
    double support;
    double x, k;
  } cases[] = {
      {1, "Triangle", 1.0, 0.25, 0.75},
      {2, "Hermite", 1.0, 0.5, 0.5},
      {3, "Bell", 1.5, 0.0, 0.75},
      {3, "Bell", 1.5, 0.5, 0.5},
      {3, "Bell", 1.5, 1.5, 0.0},
      {4, "Spline", 2.0, 0.0, 2.0 / 3.0},
      {4, "Spline", 2.0, 1.0, 1.0 / 6.0},
      {4, "Spline", 2.0, -1.0, 1.0 / 6.0},
      {4, "Spline", 2.0, 2.0, 0.0},
      {5, "Lanczos3", 3.0, 0.0, 1.0},
      {5, "Lanczos3", 3.0, 1.0, 0.0},
      {5, "Lanczos3", 3.0, 2.0, 0.0},
      {6, "Mitchell", 2.0, 0.0, 16.0 / 18.0},
      {6, "Mitchell", 2.0, 1.0, 1.0 / 18.0},
      {6, "Mitchell", 2.0, 2.0, 0.0},
      {7, "Nearest", 1.0, 0.5, 1.0},
      {7, "Nearest", 1.0, -0.5, 0.0},
      {8, "Linear", 1.0, -1.0, 0.0},
      {8, "Linear", 1.0, 1.0, 0.0},
      {8, "Linear", 1.0, -0.25, 0.75},
  };
  for (const auto& c : cases) {
    const ResamplingFilter& f = FilterByNumber(c.number);
    EXPECT_EQ(f.name, c.name);
    EXPECT_EQ(f.support, c.support);
    // Values are compared within 1e-12, so entries such as 2/3 and 16/18 need not be exact in
    // binary; Nearest gives 1 at +0.5 but 0 at -0.5.
    EXPECT_NEAR(f.kernel(c.x), c.k, 1e-12) << c.name << " at " << c.x;
  }
  EXPECT_THROW(FilterByNumber(0), Exception);
  EXPECT_THROW(FilterByNumber(9), Exception);
}

TEST(WeightTable, SplineAt24BitScaling) {
  const WeightTable w(100, 2, kSplineFilter, WeightScaling::k24Bit);
  // 250 here, and 37 for 15-pixel cells at radius 2 in the engine test, both equal cell width
  // times radius plus a half, truncated.
  EXPECT_EQ(w.Rho(), 250);
  const struct {
    int dy, dx, weight;
  } cases[] = {
      {0, 0, 65535},   {50, 50, 42879},   {50, 150, 6554}, {150, 50, 6554},   {-150, 50, 6554},
      {150, 150, 374}, {0, 100, 27712},   {100, 0, 27712}, {100, 100, 10673}, {0, 200, 1123},
      {100, 200, 187}, {-200, -100, 187}, {0, 250, 0},     {250, 0, 0},       {200, 150, 0},
  };
  // The cases show the table is symmetric in the sign of each offset and under swapping dy and dx.
  for (const auto& c : cases) EXPECT_EQ(w(c.dy, c.dx), c.weight) << c.dy << ", " << c.dx;
  // Nothing at or beyond the filter's reach.
  for (int dy = 0; dy <= 250; ++dy)
    for (int dx = 0; dx <= 250; ++dx)
      if (dx * dx + dy * dy >= 250 * 250) {
        ASSERT_EQ(w(dy, dx), 0) << dy << ", " << dx;
      }
  EXPECT_EQ(w.Normaliser(100, 2), 225444u);

  // A pixel in the middle of its cell sees the centres at -150, -50, 50, 150, 250.
  std::uint32_t centreSum = 0;
  for (int i = -2; i <= 2; ++i)
    for (int j = -2; j <= 2; ++j) centreSum += w(i * 100 + 50 - 50, j * 100 + 50 - 50);
  EXPECT_EQ(centreSum, 225063u);
}

TEST(WeightTable, SplineAt48BitScaling) {
  const WeightTable w(100, 2, kSplineFilter, WeightScaling::k48Bit);
  // The centre weight is 1024 instead of 65535, and the other weights shrink in about the same
  // ratio, e.g. 672 / 1024 against 42879 / 65535 at (50, 50).
  EXPECT_EQ(w(0, 0), 1024);
  EXPECT_EQ(w(50, 50), 672);
  EXPECT_EQ(w(50, 150), 102);
  EXPECT_EQ(w(150, 150), 7);
  EXPECT_EQ(w(0, 250), 0);
  EXPECT_EQ(w.Normaliser(100, 2), 3532u);
}

}  // namespace
}  // namespace velmora
