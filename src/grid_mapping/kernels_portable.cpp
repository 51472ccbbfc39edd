/*
 * Portable fallback for summing one span. For each lane, it adds up, per colour channel, each
 * contributing cell's table entry times that cell's weight, then divides the three sums by the
 * normaliser. Bits selects 8-bit or 16-bit table entries.
 */
#include <cstring>

#include "grid_mapping/span_kernels.h"

namespace velmora::grid {

// Pixel by pixel over the cells that weigh anything there.
template <int Bits>
void SumSpanPortable(const std::uint8_t* const* tables, const DenseWeights& w, int groups,
                     const Divider& divide, SpanSums& s) {
  // Reads one table entry. A 16-bit entry is copied with memcpy, so the byte offset need not be
  // 2-aligned; it is read in native byte order.
  auto entry = [](const std::uint8_t* e) -> std::uint32_t {
    if constexpr (Bits == 16) {
      std::uint16_t word;
      std::memcpy(&word, e, 2);
      return word;
    } else {
      return e[0];
    }
  };
  const std::int32_t* indexR = s.Index(0);
  const std::int32_t* indexG = s.Index(1);
  const std::int32_t* indexB = s.Index(2);
  // Lanes past the cell width have no weights; they are past the span as well.
  for (int lane = 0, end = std::min(groups * DenseWeights::kLanes, w.CellWidth()); lane < end; ++lane) {
    // Each lane's three channel indices are byte offsets that apply to every cell's table, so they
    // are loaded once per lane rather than once per cell.
    const std::int32_t iR = indexR[lane], iG = indexG[lane], iB = indexB[lane];
    const std::uint32_t* weight = w.LaneWeights(lane);
    const std::uint16_t* cell = w.LaneCells(lane);
    std::uint32_t sumR = 0, sumG = 0, sumB = 0;
    for (int j = 0, n = w.LaneCount(lane); j < n; ++j) {
      const std::uint8_t* table = tables[cell[j]];
      // The sums are 32-bit unsigned. Each cell adds its weight times its entry, and only the
      // lane's own cells take part.
      sumR += weight[j] * entry(table + iR);
      sumG += weight[j] * entry(table + iG);
      sumB += weight[j] * entry(table + iB);
    }
    s.Sum(0)[lane] = divide(sumR);
    s.Sum(1)[lane] = divide(sumG);
    s.Sum(2)[lane] = divide(sumB);
  }
}

template void SumSpanPortable<8>(const std::uint8_t* const*, const DenseWeights&, int, const Divider&,
                                 SpanSums&);
template void SumSpanPortable<16>(const std::uint8_t* const*, const DenseWeights&, int, const Divider&,
                                  SpanSums&);

}  // namespace velmora::grid
