#pragma once
// Radial weight tables of method 1: the weight a cell's table gets for a pixel at
// offset (dy, dx) from the cell's centre, built once per run from a resampling
// filter so that the pixel pass only looks weights up.
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace velmora {

enum class WeightScaling {
  k24Bit,  // centre weighs 65535
  k48Bit,  // centre weighs 1024
};

class WeightTable {
 public:
  WeightTable() = default;
  // Weights for offsets -rho..rho with rho = Trunc(cellWidth * (radius + 0.5)).
  WeightTable(int cellWidth, int radius, int filterNumber, WeightScaling scaling);

  int Rho() const { return rho_; }
  // The table is symmetric in both offsets, so only one quadrant is kept.
  std::int32_t operator()(int dy, int dx) const {
    return quadrant_[static_cast<std::size_t>(std::abs(dy)) * (rho_ + 1) + std::abs(dx)];
  }
  const std::int32_t* Row(int dy) const {
    return quadrant_.data() + static_cast<std::size_t>(std::abs(dy)) * (rho_ + 1);
  }

  // The normaliser: the sum of the weights seen by a pixel at the top-left corner
  // of its cell.
  std::uint32_t Normaliser(int cellWidth, int radius) const;

 private:
  int rho_ = 0;
  std::vector<std::int32_t> quadrant_;  // (rho + 1)^2, index |dy| * (rho + 1) + |dx|
};

}  // namespace velmora
