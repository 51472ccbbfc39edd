#pragma once
// The resampling kernels that weight neighbouring cells in method 1. The table is
// numbered from 1 and never changes; the engines always use 4 ("Spline").
#include <string_view>

namespace velmora {

struct ResamplingFilter {
  double (*kernel)(double x);
  std::string_view name;
  double support;  // |x| beyond which the kernel is 0
};

inline constexpr int kFilterCount = 8;
inline constexpr int kSplineFilter = 4;

// Throws Exception for a number outside 1..kFilterCount.
const ResamplingFilter& FilterByNumber(int number);

}  // namespace velmora
