/*
 * Builds a run's radial weight table and its normaliser. The constructor samples the filter at the
 * Euclidean distance of every offset in one quadrant and scales the results to integers with a
 * fixed centre weight. Normaliser sums the weights that pixel offsets cellWidth / 2 + i *
 * cellWidth see from every cell within radius.
 */
#include "grid_mapping/weights.h"

#include <cmath>
#include <string>

#include "grid_mapping/filters.h"
#include "support/exception.h"
#include "support/near.h"

namespace velmora {

WeightTable::WeightTable(int cellWidth, int radius, int filterNumber, WeightScaling scaling) {
  const ResamplingFilter& filter = FilterByNumber(filterNumber);
  if (cellWidth < 1 || radius < 0) throw Exception("invalid grid: cell width " + std::to_string(cellWidth));
  // The filter's support is stretched over `reach`, so q = d / h reaches the support at d = reach.
  // For example, cellWidth 8 and radius 1 give reach 12, rho 12 and a 13 by 13 quadrant.
  const double reach = cellWidth * (radius + 0.5);
  rho_ = static_cast<int>(reach);
  const float h = static_cast<float>(reach / filter.support);
  const std::size_t side = static_cast<std::size_t>(rho_) + 1;
  quadrant_.assign(side * side, 0);

  // Kernel value at every offset; d and d / h are held in single precision.
  auto kernelAt = [&](int dy, int dx) {
    const float d =
        static_cast<float>(std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy));
    const float q = d / h;
    return filter.kernel(q);
  };

  if (scaling == WeightScaling::k24Bit) {
    for (int dy = 0; dy <= rho_; ++dy)
      for (int dx = 0; dx <= rho_; ++dx)
        quadrant_[dy * side + dx] = static_cast<std::int32_t>(Near(65535.0 * kernelAt(dy, dx) / h));
    // Each weight is rescaled by 65535 / centre, which cancels the 1/h factor and puts the centre
    // at exactly 65535; a zero centre leaves every weight zero.
    const std::int32_t centre = quadrant_[0];
    if (centre == 0) {
      quadrant_.assign(side * side, 0);
      return;
    }
    const float rescale = static_cast<float>(65535.0 * (1.0 / centre));
    for (std::int32_t& w : quadrant_) w = static_cast<std::int32_t>(Near(static_cast<double>(w) * rescale));
  } else {
    // Each weight works out to kernel / k0 * 1024; when k0 is zero the all-zero table assigned
    // above is kept.
    const double k0 = filter.kernel(0.0);
    if (k0 == 0.0) return;
    for (int dy = 0; dy <= rho_; ++dy)
      for (int dx = 0; dx <= rho_; ++dx)
        quadrant_[dy * side + dx] =
            static_cast<std::int32_t>(Near((kernelAt(dy, dx) / h) * (h / k0) * 1024.0));
  }
}

std::uint32_t WeightTable::Normaliser(int cellWidth, int radius) const {
  std::uint32_t n = 0;
  // With cellWidth 8 and radius 1, the lookups are at -4, 4 and 12 on each axis, which is nine in
  // all and none beyond rho.
  for (int i = -radius; i <= radius; ++i)
    for (int j = -radius; j <= radius; ++j)
      n += static_cast<std::uint32_t>((*this)(i * cellWidth + cellWidth / 2, j * cellWidth + cellWidth / 2));
  return n;
}

}  // namespace velmora
