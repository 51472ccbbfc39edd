#pragma once
// The grid engines' pixel pass in pieces shared by every instruction set: the
// division by the normaliser, the cell weights of a pixel row laid out for the
// kernels, and a span's per-channel scratch.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "grid_mapping/weights.h"

namespace velmora::grid {

// sum / n rounded to nearest, ties to even.
inline std::uint32_t NearDiv(std::uint32_t sum, std::uint32_t n) {
  std::uint32_t q = sum / n;
  const std::uint64_t r2 = 2 * static_cast<std::uint64_t>(sum - q * n);
  if (r2 > n || (r2 == n && (q & 1))) ++q;
  return q;
}

// Division by the normaliser, rounded to nearest with ties to even and held at
// most `max`, as NearDiv does it; the vector code divides by multiplying with a
// magic number (exact for every 32-bit sum, normalisers 2 .. 2^24).
struct Divider {
  Divider(std::uint32_t divisor, std::uint32_t maximum) : n(divisor), max(maximum) {
    vectorOk = n >= 2 && n < (1u << 24);
    if (!vectorOk) return;
    int l = 0;
    while ((std::uint64_t{1} << l) < n) ++l;  // ceil(log2 n)
    magic = static_cast<std::uint32_t>(((std::uint64_t{1} << 32) * ((std::uint64_t{1} << l) - n)) / n + 1);
    shift = l - 1;
  }
  std::uint32_t operator()(std::uint32_t sum) const { return std::min(NearDiv(sum, n), max); }
  std::uint32_t n, max;
  bool vectorOk = false;
  std::uint32_t magic = 0;
  int shift = 0;
};

// The weights of the (2R + 1)^2 cells for every horizontal position in a cell,
// for one pixel row: cell k's weights are one row of `Pitch` entries (zero past
// the cell width). Per group of eight positions, the cells that weigh anything
// there: far cells often weigh nothing (about a fifth with the spline), and
// skipping them changes no sum. The same per chunk of 64 positions.
class DenseWeights {
 public:
  static constexpr int kLanes = 8;
  static constexpr int kChunk = 64;
  // With quads, also the weights of the used cells of every chunk in fours,
  // split into digits for the VNNI code's byte dot products: signed base-128
  // digits, or (Offset, when every weight is in 0..65535) two unsigned bytes.
  // Pairs: in twos, as 16-bit words (word dot products), when they fit.
  enum class Quads { None, Signed, Offset, Pairs };
  static constexpr int kMaxDigits = 3;
  static constexpr int kQuadBytes = kMaxDigits * 4 * kChunk;
  DenseWeights(int cellWidth, int radius, Quads quads = Quads::None)
      : cellWidth_(cellWidth),
        radius_(radius),
        side_(2 * radius + 1),
        cells_(side_ * side_),
        pitch_((cellWidth + kChunk - 1) / kChunk * kChunk),
        groups_(pitch_ / kLanes),
        weight_(static_cast<std::size_t>(cells_) * pitch_),
        used_(static_cast<std::size_t>(groups_) * cells_),
        usedCount_(groups_),
        chunkUsed_(static_cast<std::size_t>(pitch_ / kChunk) * cells_),
        chunkCount_(pitch_ / kChunk),
        laneWeight_(static_cast<std::size_t>(cellWidth) * cells_),
        laneCell_(static_cast<std::size_t>(cellWidth) * cells_),
        laneCount_(cellWidth),
        quads_(quads) {
    if (quads == Quads::None) return;
    maxQuads_ = (cells_ + GroupSize() - 1) / GroupSize();
    const std::size_t slots = static_cast<std::size_t>(pitch_ / kChunk) * maxQuads_;
    quadCell_.resize(slots * 4);
    quadDigit_.resize(slots * kQuadBytes);
    quadCount_.resize(pitch_ / kChunk);
    if (quads == Quads::Offset || quads == Quads::Pairs) offsetSum_.resize(pitch_);
  }

  // Fills the weights of pixel row ry of a cell.
  void Fill(const WeightTable& weights, int ry);
  int Pitch() const { return pitch_; }
  int CellWidth() const { return cellWidth_; }
  const std::uint32_t* Weights(int k) const { return &weight_[static_cast<std::size_t>(k) * pitch_]; }
  int UsedCount(int group) const { return usedCount_[group]; }
  const std::uint16_t* Used(int group) const { return &used_[static_cast<std::size_t>(group) * cells_]; }
  int ChunkUsedCount(int chunk) const { return chunkCount_[chunk]; }
  const std::uint16_t* ChunkUsed(int chunk) const {
    return &chunkUsed_[static_cast<std::size_t>(chunk) * cells_];
  }
  int LaneCount(int rx) const { return laneCount_[rx]; }
  const std::uint32_t* LaneWeights(int rx) const {
    return &laneWeight_[static_cast<std::size_t>(rx) * cells_];
  }
  const std::uint16_t* LaneCells(int rx) const { return &laneCell_[static_cast<std::size_t>(rx) * cells_]; }
  // 0 when some weight needs more than kMaxDigits digits (or no quads were
  // made, or Pairs' weights do not fit in 16 bits).
  int Digits() const { return digits_; }
  bool Offset() const { return offset_; }
  bool Pairs() const { return quads_ == Quads::Pairs && digits_ > 0; }
  // Offset: 128 times the sum of a pixel's weights, per position; Pairs: 32768 times.
  const std::uint32_t* OffsetSums() const { return offsetSum_.data(); }
  int QuadCount(int chunk) const { return quadCount_[chunk]; }
  const std::uint16_t* QuadCells(int chunk, int quad) const {
    return &quadCell_[(static_cast<std::size_t>(chunk) * maxQuads_ + quad) * 4];
  }
  // Digit d of the weights for pixels 16 q .. 16 q + 15 of the chunk: 64 bytes
  // at (d * 4 + q) * 64, a pixel's four cells in one 32-bit word.
  const std::int8_t* QuadDigits(int chunk, int quad) const {
    return &quadDigit_[(static_cast<std::size_t>(chunk) * maxQuads_ + quad) * kQuadBytes];
  }

 private:
  int GroupSize() const { return quads_ == Quads::Pairs ? 2 : 4; }

  void FillQuads();

  int cellWidth_, radius_, side_, cells_, pitch_, groups_;
  std::vector<std::uint32_t> weight_;
  std::vector<std::uint16_t> used_;
  std::vector<int> usedCount_;
  std::vector<std::uint16_t> chunkUsed_;
  std::vector<int> chunkCount_;
  std::vector<std::uint32_t> laneWeight_;
  std::vector<std::uint16_t> laneCell_;
  std::vector<int> laneCount_;
  Quads quads_;
  int maxQuads_ = 0, digits_ = 0;
  bool offset_ = false;
  std::vector<std::uint32_t> offsetSum_;
  std::vector<std::uint16_t> quadCell_;
  std::vector<std::int8_t> quadDigit_;
  std::vector<int> quadCount_;
};

// Per-channel sums of one cell's span of a row, for whole groups of eight pixels.
struct SpanSums {
  explicit SpanSums(int width)
      : index(3 * static_cast<std::size_t>(width)),
        sum(3 * static_cast<std::size_t>(width)),
        sample(3 * static_cast<std::size_t>(width)),
        pitch(width) {}
  std::vector<std::int32_t> index;   // per channel: the byte offset of each pixel's entry in a table
  std::vector<std::uint32_t> sum;    // per channel: the mapped value
  std::vector<std::uint8_t> sample;  // per channel: the 8-bit samples (the AVX-512 code's table index)
  int pitch;
  std::int32_t* Index(int channel) { return &index[static_cast<std::size_t>(channel) * pitch]; }
  std::uint32_t* Sum(int channel) { return &sum[static_cast<std::size_t>(channel) * pitch]; }
  std::uint8_t* Sample(int channel) { return &sample[static_cast<std::size_t>(channel) * pitch]; }
};

}  // namespace velmora::grid
