/*
 * Fill builds the weights of one pixel row for every cell first, because every later list is
 * derived from weight_: the used cells per group of eight positions and per 64-position chunk, the
 * compact per-position lists and, with quads, the packed digits that FillQuads builds from the
 * chunk lists.
 */
#include "grid_mapping/dense_weights.h"

#include <cstdlib>
#include <cstring>

namespace velmora::grid {

void DenseWeights::Fill(const WeightTable& weights, int ry) {
  const int half = cellWidth_ / 2;
  for (int k = 0; k < cells_; ++k) {
    // k walks the grid row by row: with radius 1 (side 3), k = 5 gives dr = 0 and dc = 1.
    const int dr = k / side_ - radius_, dc = k % side_ - radius_;
    // The table row is the vertical distance to the cell's centre and the column the horizontal
    // one: with cell width 8, dc = 1 and rx = 2, the column is |8 + 4 - 2| = 10.
    const std::int32_t* row = weights.Row(dr * cellWidth_ + half - ry);
    std::uint32_t* w = &weight_[static_cast<std::size_t>(k) * pitch_];
    // Only positions below the cell width are written; the rest of the pitch keeps the zeros from
    // construction.
    for (int rx = 0; rx < cellWidth_; ++rx)
      w[rx] = static_cast<std::uint32_t>(row[std::abs(dc * cellWidth_ + half - rx)]);
  }
  // Per span of `width` columns, the cells with any weight in it.
  auto listUsed = [&](int spans, int width, std::vector<std::uint16_t>& usedOut, auto& countOut) {
    for (int c = 0; c < spans; ++c) {
      std::uint16_t* used = &usedOut[static_cast<std::size_t>(c) * cells_];
      int n = 0;
      for (int k = 0; k < cells_; ++k) {
        const std::uint32_t* w = &weight_[static_cast<std::size_t>(k) * pitch_ + c * width];
        std::uint32_t any = 0;
        for (int i = 0; i < width; ++i) any |= w[i];
        if (any) used[n++] = static_cast<std::uint16_t>(k);
      }
      countOut[c] = n;
    }
  };
  listUsed(groups_, kLanes, used_, usedCount_);
  listUsed(pitch_ / kChunk, kChunk, chunkUsed_, chunkCount_);
  // Per position, the weights that are not zero and their cells, for the
  // portable code.
  for (int rx = 0; rx < cellWidth_; ++rx) {
    std::uint32_t* weight = &laneWeight_[static_cast<std::size_t>(rx) * cells_];
    std::uint16_t* cell = &laneCell_[static_cast<std::size_t>(rx) * cells_];
    int n = 0;
    for (int k = 0; k < cells_; ++k) {
      const std::uint32_t v = weight_[static_cast<std::size_t>(k) * pitch_ + rx];
      if (v == 0) continue;
      weight[n] = v;
      cell[n++] = static_cast<std::uint16_t>(k);
    }
    laneCount_[rx] = n;
  }
  if (quads_ != Quads::None) FillQuads();
}

void DenseWeights::FillQuads() {
  // The fewest digits that hold every weight: the top digit is signed.
  std::int32_t low = 0, high = 0;
  // The weights are compared as signed values to find the range the digits must hold.
  for (const std::uint32_t w : weight_) {
    low = std::min(low, static_cast<std::int32_t>(w));
    high = std::max(high, static_cast<std::int32_t>(w));
  }
  digits_ = 0;
  const bool pairs = quads_ == Quads::Pairs;
  offset_ = quads_ == Quads::Offset && low >= 0 && high <= 65535;
  if (pairs) {
    // Pairs need every weight to fit in 16 signed bits; otherwise digits_ stays 0 and no quads are
    // built.
    if (low < -32768 || high > 32767) return;
    digits_ = 1;
  }
  if (offset_) digits_ = 2;
  if (offset_ || pairs) {
    for (int i = 0; i < pitch_; ++i) {
      std::uint32_t sum = 0;
      for (int k = 0; k < cells_; ++k) sum += Weights(k)[i];
      offsetSum_[static_cast<std::size_t>(i)] = (pairs ? 32768 : 128) * sum;
    }
  }
  for (int d = 2; d <= kMaxDigits && digits_ == 0; ++d) {
    // Two digits hold -16384 .. 16383 (top 128 << 7), and three hold -2097152 .. 2097151.
    const std::int64_t top = std::int64_t{128} << (7 * (d - 1));
    if (low >= -top && high < top) digits_ = d;
  }
  if (digits_ == 0) return;
  for (int chunk = 0; chunk < pitch_ / kChunk; ++chunk) {
    const int used = chunkCount_[chunk];
    const std::uint16_t* cell = ChunkUsed(chunk);
    const int size = GroupSize();
    // The count rounds up: 9 used cells in fours make 3 quads, the last with one real cell.
    quadCount_[chunk] = (used + size - 1) / size;
    for (int quad = 0; quad < quadCount_[chunk]; ++quad) {
      std::uint16_t* cells = &quadCell_[(static_cast<std::size_t>(chunk) * maxQuads_ + quad) * 4];
      std::int8_t* digit = &quadDigit_[(static_cast<std::size_t>(chunk) * maxQuads_ + quad) * kQuadBytes];
      for (int t = 0; t < size; ++t) {
        const int j = size * quad + t;
        // A missing last cell reads the first one's table with no weight.
        cells[t] = j < used ? cell[j] : cell[0];
        for (int i = 0; i < kChunk; ++i) {
          std::int32_t w = j < used ? static_cast<std::int32_t>(Weights(cell[j])[chunk * kChunk + i]) : 0;
          // q picks the 16-pixel quarter of the chunk and p the pixel within it; the byte at 4p +
          // t puts a pixel's cells in one 32-bit word.
          const int q = i / 16, p = i % 16;
          if (pairs) {
            const auto word = static_cast<std::uint16_t>(w);
            std::memcpy(&digit[q * 64 + 4 * p + 2 * t], &word, 2);
            continue;
          }
          for (int d = 0; d < digits_; ++d) {
            const int bits = offset_ ? 8 : 7;
            // Lower digits take the low 7 bits (8 with Offset) and the top digit keeps the rest
            // with its sign, so 300 in two 7-bit digits is 44 and 2, since 2 * 128 + 44 = 300.
            const std::int32_t part = d == digits_ - 1 ? w : (w & ((1 << bits) - 1));
            // unsigned digits are stored as their bytes
            digit[(d * 4 + q) * 64 + 4 * p + t] = static_cast<std::int8_t>(static_cast<std::uint8_t>(part));
            w >>= bits;
          }
        }
      }
    }
  }
}

}  // namespace velmora::grid
