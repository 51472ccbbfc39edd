#pragma once
// Rounding used throughout the program: to the nearest integer, ties to even.
#include <cmath>
#include <cstdint>

namespace velmora {

// Relies on the default floating-point rounding mode (to nearest, ties to even),
// which the program never changes.
inline std::int64_t Near(double x) { return static_cast<std::int64_t>(std::nearbyint(x)); }
inline std::int32_t Near32(double x) { return static_cast<std::int32_t>(std::nearbyint(x)); }

}  // namespace velmora
