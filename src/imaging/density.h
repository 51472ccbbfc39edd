#pragma once
// The print density of ImageParams as each file format stores it.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "imaging/image_io.h"

namespace velmora::imaging {

enum class DensityUnit { Inch, Centimetre, Metre };

inline bool HasDensity(const ImageParams& p) { return p.densityX > 0 && p.densityY > 0; }

// Keeps a density read from a file; one that is not a positive number is none.
inline void SetDensity(ImageParams& p, double x, double y, DensityUnit unit) {
  if (!(x > 0 && y > 0 && std::isfinite(x) && std::isfinite(y))) return;
  const double scale = unit == DensityUnit::Metre ? 0.01 : 1.0;
  p.densityX = x * scale;
  p.densityY = y * scale;
  p.densityPerCm = unit != DensityUnit::Inch;
}

// One value of the density in pixels per metre, rounded (PNG, BMP).
inline std::uint32_t DensityPerMetre(const ImageParams& p, double value) {
  const double perMetre = p.densityPerCm ? value * 100 : value / 0.0254;
  return static_cast<std::uint32_t>(std::clamp(std::round(perMetre), 1.0, 2147483647.0));
}

}  // namespace velmora::imaging
