#include "grid_mapping/grid_mapping.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMORA_GRID_X86 1
#endif

#include "grid_mapping/grid_cells.h"
#include "grid_mapping/weights.h"
#include "image/levels.h"
#include "support/exception.h"
#include "support/near.h"
#include "support/parallel.h"

namespace velmora {
namespace {

std::atomic<int> codeLimit{static_cast<int>(GridCode::Avx512Vnni)};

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

// The edge cell is not repeated: -1 -> 1, n -> n - 2.
inline int Mirror(int i, int n) { return i < 0 ? -i : (i > n - 1 ? 2 * (n - 1) - i : i); }

// Reports progress after row y; true when the caller asked to stop.
class RowProgress {
 public:
  RowProgress(const Progress& progress, const std::string& caption, int height)
      : progress_(progress), caption_(caption), height_(height) {}
  bool AfterRow(int y) {
    if (!progress_) return false;
    const std::int64_t k = Near(static_cast<double>(y) / height_ * 100.0);
    if (k % 5 != 0 || k == last_) return false;
    last_ = k;
    return progress_(caption_, k / 100.0);
  }
  // The first row from `from` on after which AfterRow will report; the last
  // row when there is none. Rows are mapped in blocks ending there, so that a
  // stop leaves every later row untouched.
  int NextReport(int from) const {
    if (!progress_) return height_ - 1;
    for (int y = from; y < height_; ++y) {
      const std::int64_t k = Near(static_cast<double>(y) / height_ * 100.0);
      if (k % 5 == 0 && k != last_) return y;
    }
    return height_ - 1;
  }

 private:
  const Progress& progress_;
  const std::string& caption_;
  int height_;
  std::int64_t last_ = -1;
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

  void Fill(const WeightTable& weights, int ry) {
    const int half = cellWidth_ / 2;
    for (int k = 0; k < cells_; ++k) {
      const int dr = k / side_ - radius_, dc = k % side_ - radius_;
      const std::int32_t* row = weights.Row(dr * cellWidth_ + half - ry);
      std::uint32_t* w = &weight_[static_cast<std::size_t>(k) * pitch_];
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

  void FillQuads() {
    // The fewest digits that hold every weight: the top digit is signed.
    std::int32_t low = 0, high = 0;
    for (const std::uint32_t w : weight_) {
      low = std::min(low, static_cast<std::int32_t>(w));
      high = std::max(high, static_cast<std::int32_t>(w));
    }
    digits_ = 0;
    const bool pairs = quads_ == Quads::Pairs;
    offset_ = quads_ == Quads::Offset && low >= 0 && high <= 65535;
    if (pairs) {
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
      const std::int64_t top = std::int64_t{128} << (7 * (d - 1));
      if (low >= -top && high < top) digits_ = d;
    }
    if (digits_ == 0) return;
    for (int chunk = 0; chunk < pitch_ / kChunk; ++chunk) {
      const int used = chunkCount_[chunk];
      const std::uint16_t* cell = ChunkUsed(chunk);
      const int size = GroupSize();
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
            const int q = i / 16, p = i % 16;
            if (pairs) {
              const auto word = static_cast<std::uint16_t>(w);
              std::memcpy(&digit[q * 64 + 4 * p + 2 * t], &word, 2);
              continue;
            }
            for (int d = 0; d < digits_; ++d) {
              const int bits = offset_ ? 8 : 7;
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

// The mapped values of `groups` groups of eight pixels: the sum over the used
// cells of weight * table entry, divided by the normaliser. Channel c of cell
// k's entry for a pixel is the word of `Bits` bits at tables[k] + index_c (the
// index already holds the channel's offset).
template <int Bits>
void SumSpanPortable(const std::uint8_t* const* tables, const DenseWeights& w, int groups,
                     const Divider& divide, SpanSums& s) {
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
    const std::int32_t iR = indexR[lane], iG = indexG[lane], iB = indexB[lane];
    const std::uint32_t* weight = w.LaneWeights(lane);
    const std::uint16_t* cell = w.LaneCells(lane);
    std::uint32_t sumR = 0, sumG = 0, sumB = 0;
    for (int j = 0, n = w.LaneCount(lane); j < n; ++j) {
      const std::uint8_t* table = tables[cell[j]];
      sumR += weight[j] * entry(table + iR);
      sumG += weight[j] * entry(table + iG);
      sumB += weight[j] * entry(table + iB);
    }
    s.Sum(0)[lane] = divide(sumR);
    s.Sum(1)[lane] = divide(sumG);
    s.Sum(2)[lane] = divide(sumB);
  }
}

#ifdef VELMORA_GRID_X86
// The same sums with AVX2 gathers: eight pixels at a time, four bytes read at
// each entry and masked to the channel's bits (tables are padded for the read
// past their last entry).
__attribute__((target("avx2"))) inline __m256i DivideAvx2(__m256i sum, const Divider& d) {
  // t = the high half of magic * sum, lane by lane
  const __m256i magic = _mm256_set1_epi32(static_cast<int>(d.magic));
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(sum, magic), 32);
  const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(sum, 32), magic);
  const __m256i t = _mm256_blend_epi32(even, odd, 0xAA);
  __m256i q = _mm256_add_epi32(t, _mm256_srli_epi32(_mm256_sub_epi32(sum, t), 1));
  q = _mm256_srl_epi32(q, _mm_cvtsi32_si128(d.shift));
  // Round: up when twice the remainder exceeds n, or equals it and q is odd.
  const __m256i n = _mm256_set1_epi32(static_cast<int>(d.n));
  const __m256i r2 = _mm256_slli_epi32(_mm256_sub_epi32(sum, _mm256_mullo_epi32(q, n)), 1);
  const __m256i odd1 = _mm256_and_si256(q, _mm256_set1_epi32(1));
  const __m256i up = _mm256_or_si256(
      _mm256_cmpgt_epi32(r2, n),
      _mm256_and_si256(_mm256_cmpeq_epi32(r2, n), _mm256_cmpeq_epi32(odd1, _mm256_set1_epi32(1))));
  q = _mm256_sub_epi32(q, up);  // up is -1 where set
  return _mm256_min_epu32(q, _mm256_set1_epi32(static_cast<int>(d.max)));
}

template <int Bits>
__attribute__((target("avx2"))) void SumSpanAvx2(const std::uint8_t* const* tables, const DenseWeights& w,
                                                 int groups, const Divider& divide, SpanSums& s) {
  const __m256i mask = _mm256_set1_epi32(static_cast<int>((1u << Bits) - 1));
  const std::int32_t* indexR = s.Index(0);
  const std::int32_t* indexG = s.Index(1);
  const std::int32_t* indexB = s.Index(2);
  for (int g = 0; g < groups; ++g) {
    const int base = g * DenseWeights::kLanes;
    const __m256i iR = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(indexR + base));
    const __m256i iG = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(indexG + base));
    const __m256i iB = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(indexB + base));
    __m256i aR = _mm256_setzero_si256(), aG = _mm256_setzero_si256(), aB = _mm256_setzero_si256();
    const std::uint16_t* used = w.Used(g);
    for (int j = 0, n = w.UsedCount(g); j < n; ++j) {
      const int* table = reinterpret_cast<const int*>(tables[used[j]]);
      const __m256i weight = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w.Weights(used[j]) + base));
      const __m256i vR = _mm256_and_si256(_mm256_i32gather_epi32(table, iR, 1), mask);
      const __m256i vG = _mm256_and_si256(_mm256_i32gather_epi32(table, iG, 1), mask);
      const __m256i vB = _mm256_and_si256(_mm256_i32gather_epi32(table, iB, 1), mask);
      aR = _mm256_add_epi32(aR, _mm256_mullo_epi32(weight, vR));
      aG = _mm256_add_epi32(aG, _mm256_mullo_epi32(weight, vG));
      aB = _mm256_add_epi32(aB, _mm256_mullo_epi32(weight, vB));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(s.Sum(0) + base), DivideAvx2(aR, divide));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(s.Sum(1) + base), DivideAvx2(aG, divide));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(s.Sum(2) + base), DivideAvx2(aB, divide));
  }
}

#define VELMORA_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))
// GCC 12 warns inside its own AVX-512 headers about their undefined upper lanes.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

VELMORA_AVX512 inline __m512i DivideAvx512(__m512i sum, const Divider& d) {
  const __m512i magic = _mm512_set1_epi32(static_cast<int>(d.magic));
  const __m512i even = _mm512_srli_epi64(_mm512_mul_epu32(sum, magic), 32);
  const __m512i odd = _mm512_mul_epu32(_mm512_srli_epi64(sum, 32), magic);
  const __m512i t = _mm512_mask_blend_epi32(0xAAAA, even, odd);
  __m512i q = _mm512_add_epi32(t, _mm512_srli_epi32(_mm512_sub_epi32(sum, t), 1));
  q = _mm512_srl_epi32(q, _mm_cvtsi32_si128(d.shift));
  const __m512i n = _mm512_set1_epi32(static_cast<int>(d.n));
  const __m512i r2 = _mm512_slli_epi32(_mm512_sub_epi32(sum, _mm512_mullo_epi32(q, n)), 1);
  const __mmask16 odd1 = _mm512_test_epi32_mask(q, _mm512_set1_epi32(1));
  const __mmask16 up = _mm512_cmpgt_epi32_mask(r2, n) | (_mm512_cmpeq_epi32_mask(r2, n) & odd1);
  q = _mm512_mask_add_epi32(q, up, q, _mm512_set1_epi32(1));
  return _mm512_min_epu32(q, _mm512_set1_epi32(static_cast<int>(d.max)));
}

// A chunk's 64 sums, each with its offset sum added when there are offsets,
// divided and stored.
VELMORA_AVX512 inline void StoreChunkSums(std::uint32_t* out, const __m512i (&sum)[4],
                                          const std::uint32_t* offset, const Divider& d) {
  for (int q = 0; q < 4; ++q) {
    const __m512i v = offset ? _mm512_add_epi32(sum[q], _mm512_loadu_si512(offset + 16 * q)) : sum[q];
    _mm512_storeu_si512(out + 16 * q, DivideAvx512(v, d));
  }
}

// The 8-bit tables looked up 64 pixels at a time with byte permutes (a table
// of 256 bytes is four registers), widened to 32 bits and weighted. With Words
// every table is followed by a second one of high bytes (the 16-bit engine's
// entries for 8-bit samples, split in two): value = low + 256 * high.
VELMORA_AVX512 inline __m512i LookUpBytes(const std::uint8_t* t, __m512i index, __mmask64 upper) {
  const __m512i low = _mm512_permutex2var_epi8(_mm512_loadu_si512(t), index, _mm512_loadu_si512(t + 64));
  const __m512i high =
      _mm512_permutex2var_epi8(_mm512_loadu_si512(t + 128), index, _mm512_loadu_si512(t + 192));
  return _mm512_mask_blend_epi8(upper, low, high);
}

template <bool Words>
VELMORA_AVX512 void SumSpanAvx512(const std::uint8_t* const* tables, const DenseWeights& w, int chunks,
                                  const Divider& divide, SpanSums& s) {
  for (int chunk = 0; chunk < chunks; ++chunk) {
    const int base = chunk * DenseWeights::kChunk;
    __m512i index[3];
    __mmask64 upper[3];
    for (int c = 0; c < 3; ++c) {
      index[c] = _mm512_loadu_si512(s.Sample(c) + base);
      upper[c] = _mm512_movepi8_mask(index[c]);  // samples 128..255
    }
    __m512i acc[3][4];
    for (auto& channel : acc)
      for (__m512i& a : channel) a = _mm512_setzero_si512();
    const std::uint16_t* used = w.ChunkUsed(chunk);
    for (int j = 0, n = w.ChunkUsedCount(chunk); j < n; ++j) {
      const std::uint32_t* weight = w.Weights(used[j]) + base;
      const __m512i w0 = _mm512_loadu_si512(weight), w1 = _mm512_loadu_si512(weight + 16),
                    w2 = _mm512_loadu_si512(weight + 32), w3 = _mm512_loadu_si512(weight + 48);
      for (int c = 0; c < 3; ++c) {
        const std::uint8_t* t = tables[used[j]] + 256 * c;
        const __m512i v = LookUpBytes(t, index[c], upper[c]);
        __m512i v0 = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(v));
        __m512i v1 = _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(v, 1));
        __m512i v2 = _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(v, 2));
        __m512i v3 = _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(v, 3));
        if constexpr (Words) {
          const __m512i h = LookUpBytes(t + 3 * 256, index[c], upper[c]);
          v0 = _mm512_or_si512(v0, _mm512_slli_epi32(_mm512_cvtepu8_epi32(_mm512_castsi512_si128(h)), 8));
          v1 = _mm512_or_si512(v1,
                               _mm512_slli_epi32(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(h, 1)), 8));
          v2 = _mm512_or_si512(v2,
                               _mm512_slli_epi32(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(h, 2)), 8));
          v3 = _mm512_or_si512(v3,
                               _mm512_slli_epi32(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(h, 3)), 8));
        }
        acc[c][0] = _mm512_add_epi32(acc[c][0], _mm512_mullo_epi32(w0, v0));
        acc[c][1] = _mm512_add_epi32(acc[c][1], _mm512_mullo_epi32(w1, v1));
        acc[c][2] = _mm512_add_epi32(acc[c][2], _mm512_mullo_epi32(w2, v2));
        acc[c][3] = _mm512_add_epi32(acc[c][3], _mm512_mullo_epi32(w3, v3));
      }
    }
    for (int c = 0; c < 3; ++c) StoreChunkSums(s.Sum(c) + base, acc[c], nullptr, divide);
  }
}

#define VELMORA_VNNI __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vnni")))

// The interleave of four byte rows (or two word rows) leaves pixel
// 16 L + 4 q + j of a chunk in word 4 L + j of part q; samples permuted by
// this transposition come out in order instead, pixels 16 q .. 16 q + 15 in
// part q.
alignas(64) constexpr std::array<std::uint8_t, 64> kVnniTranspose = [] {
  std::array<std::uint8_t, 64> t{};
  for (int l = 0; l < 4; ++l)
    for (int q = 0; q < 4; ++q)
      for (int j = 0; j < 4; ++j) t[16 * l + 4 * q + j] = static_cast<std::uint8_t>(16 * q + 4 * l + j);
  return t;
}();

// The four parts of one digit's sums, named so that they stay in registers.
struct VnniSums {
  __m512i q0, q1, q2, q3;
};

// a += the dot products of the interleaved entries w0..w3 with one digit of
// the weights; Offset: the digits are unsigned and the entries signed.
template <bool Offset>
VELMORA_VNNI inline __attribute__((always_inline)) void AddDot(VnniSums& a, __m512i w0, __m512i w1,
                                                               __m512i w2, __m512i w3,
                                                               const std::int8_t* digit) {
  if constexpr (Offset) {
    a.q0 = _mm512_dpbusd_epi32(a.q0, _mm512_loadu_si512(digit), w0);
    a.q1 = _mm512_dpbusd_epi32(a.q1, _mm512_loadu_si512(digit + 64), w1);
    a.q2 = _mm512_dpbusd_epi32(a.q2, _mm512_loadu_si512(digit + 128), w2);
    a.q3 = _mm512_dpbusd_epi32(a.q3, _mm512_loadu_si512(digit + 192), w3);
  } else {
    a.q0 = _mm512_dpbusd_epi32(a.q0, w0, _mm512_loadu_si512(digit));
    a.q1 = _mm512_dpbusd_epi32(a.q1, w1, _mm512_loadu_si512(digit + 64));
    a.q2 = _mm512_dpbusd_epi32(a.q2, w2, _mm512_loadu_si512(digit + 128));
    a.q3 = _mm512_dpbusd_epi32(a.q3, w3, _mm512_loadu_si512(digit + 192));
  }
}

// The entries of four cells for the chunk's (permuted) samples, interleaved,
// and their dot products with every digit of the weights. Offset: entries
// are taken as v - 128 (signed bytes).
template <int Digits, bool Offset>
VELMORA_VNNI inline __attribute__((always_inline)) void AddQuad(const std::uint8_t* const* tables,
                                                                const std::uint16_t* cell, int offset,
                                                                __m512i index, __mmask64 upper,
                                                                const std::int8_t* digit, VnniSums& d0,
                                                                VnniSums& d1, VnniSums& d2) {
  const __m512i v0 = LookUpBytes(tables[cell[0]] + offset, index, upper);
  const __m512i v1 = LookUpBytes(tables[cell[1]] + offset, index, upper);
  const __m512i v2 = LookUpBytes(tables[cell[2]] + offset, index, upper);
  const __m512i v3 = LookUpBytes(tables[cell[3]] + offset, index, upper);
  const __m512i lo01 = _mm512_unpacklo_epi8(v0, v1), hi01 = _mm512_unpackhi_epi8(v0, v1);
  const __m512i lo23 = _mm512_unpacklo_epi8(v2, v3), hi23 = _mm512_unpackhi_epi8(v2, v3);
  __m512i w0 = _mm512_unpacklo_epi16(lo01, lo23), w1 = _mm512_unpackhi_epi16(lo01, lo23);
  __m512i w2 = _mm512_unpacklo_epi16(hi01, hi23), w3 = _mm512_unpackhi_epi16(hi01, hi23);
  if constexpr (Offset) {
    const __m512i flip = _mm512_set1_epi8(static_cast<char>(0x80));
    w0 = _mm512_xor_si512(w0, flip), w1 = _mm512_xor_si512(w1, flip);
    w2 = _mm512_xor_si512(w2, flip), w3 = _mm512_xor_si512(w3, flip);
  }
  AddDot<Offset>(d0, w0, w1, w2, w3, digit);
  AddDot<Offset>(d1, w0, w1, w2, w3, digit + 256);
  if constexpr (Digits == 3) AddDot<Offset>(d2, w0, w1, w2, w3, digit + 512);
}

// The sum of one part from its digits' sums.
template <bool Offset>
VELMORA_VNNI inline __m512i Combine(__m512i d0, __m512i d1, __m512i d2) {
  if constexpr (Offset) return _mm512_add_epi32(d0, _mm512_slli_epi32(d1, 8));
  return _mm512_add_epi32(_mm512_add_epi32(d0, _mm512_slli_epi32(d1, 7)), _mm512_slli_epi32(d2, 14));
}

// The same sums as SumSpanAvx512 with byte dot products: four cells' entries
// for a pixel are interleaved into one 32-bit word and multiplied with the
// four weights' digits (DenseWeights' quads), one sum per digit, put together
// at the end. Every step is exact modulo 2^32, as the 32-bit products are.
// The samples are permuted by kVnniTranspose. Offset weights (all in 0..65535)
// need two unsigned digits instead of three signed ones: the entries are
// multiplied as v - 128 and 128 times the pixel's weight sum is added back.
template <int Digits, bool Offset>
VELMORA_VNNI void SumSpanVnni(const std::uint8_t* const* tables, const DenseWeights& w, int chunks,
                              const Divider& divide, SpanSums& s) {
  static_assert(Offset ? Digits == 2 : Digits == 3);
  const __m512i transpose = _mm512_load_si512(kVnniTranspose.data());
  const __m512i zero = _mm512_setzero_si512();
  for (int chunk = 0; chunk < chunks; ++chunk) {
    const int base = chunk * DenseWeights::kChunk;
    const int quads = w.QuadCount(chunk);
    for (int c = 0; c < 3; ++c) {
      const __m512i index = _mm512_permutexvar_epi8(transpose, _mm512_loadu_si512(s.Sample(c) + base));
      const __mmask64 upper = _mm512_movepi8_mask(index);  // samples 128..255
      VnniSums a0{zero, zero, zero, zero}, a1 = a0, a2 = a0;
      for (int quad = 0; quad < quads; ++quad) {
        const std::uint16_t* cell = w.QuadCells(chunk, quad);
        const std::int8_t* digit = w.QuadDigits(chunk, quad);
        AddQuad<Digits, Offset>(tables, cell, 256 * c, index, upper, digit, a0, a1, a2);
      }
      const __m512i sum[4] = {Combine<Offset>(a0.q0, a1.q0, a2.q0), Combine<Offset>(a0.q1, a1.q1, a2.q1),
                              Combine<Offset>(a0.q2, a1.q2, a2.q2), Combine<Offset>(a0.q3, a1.q3, a2.q3)};
      StoreChunkSums(s.Sum(c) + base, sum, Offset ? w.OffsetSums() + base : nullptr, divide);
    }
  }
}

// The 16-bit entries of the split byte tables (an 8-bit source's entries in
// the 16-bit engine) two cells at a time: a pixel's two entries, taken as
// v - 32768, in one 32-bit word, with word dot products against the two
// cells' weights (DenseWeights' pairs); 32768 times the pixel's weight sum is
// added back. Interleave and permuted samples as in SumSpanVnni.
VELMORA_VNNI void SumSpanPairs(const std::uint8_t* const* tables, const DenseWeights& w, int chunks,
                               const Divider& divide, SpanSums& s) {
  const __m512i transpose = _mm512_load_si512(kVnniTranspose.data());
  const __m512i zero = _mm512_setzero_si512();
  const __m512i flip = _mm512_set1_epi8(static_cast<char>(0x80));
  for (int chunk = 0; chunk < chunks; ++chunk) {
    const int base = chunk * DenseWeights::kChunk;
    const int pairs = w.QuadCount(chunk);
    for (int c = 0; c < 3; ++c) {
      const __m512i index = _mm512_permutexvar_epi8(transpose, _mm512_loadu_si512(s.Sample(c) + base));
      const __mmask64 upper = _mm512_movepi8_mask(index);  // samples 128..255
      __m512i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
      for (int pair = 0; pair < pairs; ++pair) {
        const std::uint16_t* cell = w.QuadCells(chunk, pair);
        const std::int8_t* weight = w.QuadDigits(chunk, pair);
        const std::uint8_t* t0 = tables[cell[0]] + 256 * c;
        const std::uint8_t* t1 = tables[cell[1]] + 256 * c;
        const __m512i low0 = LookUpBytes(t0, index, upper);
        const __m512i high0 = _mm512_xor_si512(LookUpBytes(t0 + 768, index, upper), flip);
        const __m512i low1 = LookUpBytes(t1, index, upper);
        const __m512i high1 = _mm512_xor_si512(LookUpBytes(t1 + 768, index, upper), flip);
        const __m512i lo0 = _mm512_unpacklo_epi8(low0, high0), hi0 = _mm512_unpackhi_epi8(low0, high0);
        const __m512i lo1 = _mm512_unpacklo_epi8(low1, high1), hi1 = _mm512_unpackhi_epi8(low1, high1);
        a0 = _mm512_dpwssd_epi32(a0, _mm512_unpacklo_epi16(lo0, lo1), _mm512_loadu_si512(weight));
        a1 = _mm512_dpwssd_epi32(a1, _mm512_unpackhi_epi16(lo0, lo1), _mm512_loadu_si512(weight + 64));
        a2 = _mm512_dpwssd_epi32(a2, _mm512_unpacklo_epi16(hi0, hi1), _mm512_loadu_si512(weight + 128));
        a3 = _mm512_dpwssd_epi32(a3, _mm512_unpackhi_epi16(hi0, hi1), _mm512_loadu_si512(weight + 192));
      }
      const __m512i sum[4] = {a0, a1, a2, a3};
      StoreChunkSums(s.Sum(c) + base, sum, w.OffsetSums() + base, divide);
    }
  }
}

// Pixels of three interleaved samples split into one row per channel and put
// back together, 64 pixels at a time with byte and word permutes; rows are
// written in whole chunks (zero past the span), pixels only up to the span.
struct InterleaveIndex {
  // Output byte (or word) b of register r is channel b % 3 of pixel b / 3:
  // `pair` picks from channels 0 and 1, `third` from channel 2 under `is2`.
  template <int PerRegister>
  static constexpr InterleaveIndex Make(int r) {
    InterleaveIndex x{};
    for (int m = 0; m < PerRegister; ++m) {
      const int b = PerRegister * r + m, p = b / 3 % PerRegister, k = b % 3;
      x.pair[m] = static_cast<std::uint8_t>(k == 1 ? PerRegister + p : p);
      x.third[m] = static_cast<std::uint8_t>(p);
      if (k == 2) x.is2 |= std::uint64_t{1} << m;
    }
    return x;
  }
  alignas(64) std::uint8_t pair[64];
  alignas(64) std::uint8_t third[64];
  std::uint64_t is2;
};

VELMORA_AVX512 __mmask64 BytesBelow(int n) {
  return n >= 64 ? ~__mmask64{0} : n <= 0 ? __mmask64{0} : (__mmask64{1} << n) - 1;
}

VELMORA_AVX512 void DeinterleaveBytes(const std::uint8_t* source, int span, std::uint8_t* c0,
                                      std::uint8_t* c1, std::uint8_t* c2) {
  // Channel k of pixel p is byte 3 p + k of the three registers.
  static constexpr auto kIndex = [] {
    std::array<InterleaveIndex, 3> x{};
    for (int k = 0; k < 3; ++k)
      for (int p = 0; p < 64; ++p) {
        const int b = 3 * p + k;
        x[k].pair[p] = static_cast<std::uint8_t>(b & 127);
        x[k].third[p] = static_cast<std::uint8_t>(b & 63);
        if (b >= 128) x[k].is2 |= std::uint64_t{1} << p;
      }
    return x;
  }();
  std::uint8_t* out[3] = {c0, c1, c2};
  for (int i = 0; i < span; i += 64) {
    const int bytes = 3 * std::min(64, span - i);
    const std::uint8_t* s = source + 3 * i;
    const __m512i r0 = _mm512_maskz_loadu_epi8(BytesBelow(bytes), s);
    const __m512i r1 = _mm512_maskz_loadu_epi8(BytesBelow(bytes - 64), s + 64);
    const __m512i r2 = _mm512_maskz_loadu_epi8(BytesBelow(bytes - 128), s + 128);
    for (int k = 0; k < 3; ++k) {
      const __m512i low = _mm512_permutex2var_epi8(r0, _mm512_load_si512(kIndex[k].pair), r1);
      _mm512_storeu_si512(out[k] + i, _mm512_mask_permutexvar_epi8(low, kIndex[k].is2,
                                                                   _mm512_load_si512(kIndex[k].third), r2));
    }
  }
}

VELMORA_AVX512 void InterleaveBytes(const std::uint32_t* c0, const std::uint32_t* c1, const std::uint32_t* c2,
                                    int span, std::uint8_t* target) {
  static constexpr InterleaveIndex kIndex[3] = {InterleaveIndex::Make<64>(0), InterleaveIndex::Make<64>(1),
                                                InterleaveIndex::Make<64>(2)};
  const std::uint32_t* in[3] = {c0, c1, c2};
  for (int i = 0; i < span; i += 64) {
    __m512i channel[3];
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t* v = in[k] + i;
      const __m256i low =
          _mm256_inserti128_si256(_mm256_castsi128_si256(_mm512_cvtepi32_epi8(_mm512_loadu_si512(v))),
                                  _mm512_cvtepi32_epi8(_mm512_loadu_si512(v + 16)), 1);
      const __m256i high =
          _mm256_inserti128_si256(_mm256_castsi128_si256(_mm512_cvtepi32_epi8(_mm512_loadu_si512(v + 32))),
                                  _mm512_cvtepi32_epi8(_mm512_loadu_si512(v + 48)), 1);
      channel[k] = _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
    }
    const int bytes = 3 * std::min(64, span - i);
    for (int r = 0; r < 3; ++r) {
      const __m512i pair =
          _mm512_permutex2var_epi8(channel[0], _mm512_load_si512(kIndex[r].pair), channel[1]);
      const __m512i all =
          _mm512_mask_permutexvar_epi8(pair, kIndex[r].is2, _mm512_load_si512(kIndex[r].third), channel[2]);
      _mm512_mask_storeu_epi8(target + 3 * i + 64 * r, BytesBelow(bytes - 64 * r), all);
    }
  }
}

VELMORA_AVX512 void InterleaveWords(const std::uint32_t* c0, const std::uint32_t* c1, const std::uint32_t* c2,
                                    int span, std::uint16_t* target) {
  // Registers 0..2 hold pixels 0..31 of the chunk, 3..5 pixels 32..63.
  static constexpr InterleaveIndex kIndex[3] = {InterleaveIndex::Make<32>(0), InterleaveIndex::Make<32>(1),
                                                InterleaveIndex::Make<32>(2)};
  const std::uint32_t* in[3] = {c0, c1, c2};
  for (int i = 0; i < span; i += 64) {
    const int words = 3 * std::min(64, span - i);
    for (int half = 0; half < 2; ++half) {
      __m512i channel[3];
      for (int k = 0; k < 3; ++k) {
        const std::uint32_t* v = in[k] + i + 32 * half;
        channel[k] = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi32_epi16(_mm512_loadu_si512(v))),
                                        _mm512_cvtepi32_epi16(_mm512_loadu_si512(v + 16)), 1);
      }
      for (int r = 0; r < 3; ++r) {
        const InterleaveIndex& x = kIndex[r];
        const __m512i pair = _mm512_permutex2var_epi16(
            channel[0], _mm512_cvtepu8_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(x.pair))),
            channel[1]);
        const __m512i all = _mm512_mask_permutexvar_epi16(
            pair, static_cast<__mmask32>(x.is2),
            _mm512_cvtepu8_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(x.third))), channel[2]);
        const int first = 32 * (3 * half + r);
        const int n = std::clamp(words - first, 0, 32);
        _mm512_mask_storeu_epi16(target + 3 * i + first, static_cast<__mmask32>((std::uint64_t{1} << n) - 1),
                                 all);
      }
    }
  }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

GridCode BestGridCode() {
  const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512vbmi");
  static const GridCode best = avx512 && __builtin_cpu_supports("avx512vnni") ? GridCode::Avx512Vnni
                               : avx512                                       ? GridCode::Avx512
                               : __builtin_cpu_supports("avx2")               ? GridCode::Avx2
                                                                              : GridCode::Portable;
  return best;
}
#else
GridCode BestGridCode() { return GridCode::Portable; }
#endif

GridCode CodeInUse() { return std::min(BestGridCode(), static_cast<GridCode>(codeLimit.load())); }

// The AVX-512 path works on chunks of 64 pixels: for small cells most lanes
// would lie beyond the span.
constexpr int kWideCodeCellWidth = 32;

template <int Bits>
void SumSpan(const std::uint8_t* const* tables, const DenseWeights& w, int span, const Divider& divide,
             SpanSums& s, GridCode code) {
  const int groups = (span + DenseWeights::kLanes - 1) / DenseWeights::kLanes;
#ifdef VELMORA_GRID_X86
  if (divide.vectorOk) {
    if (code == GridCode::Avx512Vnni && w.Digits() > 0) {
      const int chunks = (span + DenseWeights::kChunk - 1) / DenseWeights::kChunk;
      if constexpr (Bits == 16) {
        if (w.Pairs()) return SumSpanPairs(tables, w, chunks, divide, s);
      } else {
        // the 8-bit engine's centre weight is 65535: two unsigned or three signed digits
        if (w.Offset()) return SumSpanVnni<2, true>(tables, w, chunks, divide, s);
        if (w.Digits() == 3) return SumSpanVnni<3, false>(tables, w, chunks, divide, s);
      }
    }
    if (code >= GridCode::Avx512) {
      // 16 bits: the split byte tables of an 8-bit source (SplitWordTable)
      const int chunks = (span + DenseWeights::kChunk - 1) / DenseWeights::kChunk;
      return SumSpanAvx512<Bits == 16>(tables, w, chunks, divide, s);
    }
    if (code >= GridCode::Avx2) return SumSpanAvx2<Bits>(tables, w, groups, divide, s);
  }
#endif
  (void)code;
  SumSpanPortable<Bits>(tables, w, groups, divide, s);
}

// The 8-bit cell's table reduced to the bytes the pixel pass reads: R, G, B
// columns, and room for the four-byte read at the last entry.
struct ByteTable {
  std::uint8_t R[256], G[256], B[256];
  std::uint8_t pad[4];
};

// One thread's scratch for a cell's analysis.
struct TGridCell {
  ChannelHistogram Histogram;
  LevelTable Table;
};

// Rows are mapped in groups of up to this many inside one cell row, cell by
// cell, so that the tables around a cell serve a block of pixels rather than
// one row's span (small cells' tables do not stay in the cache from one row to
// the next).
constexpr int kGroupRows = 16;
// About this many pixels make one work item for a thread.
constexpr int kItemPixels = 1 << 15;

// The weights of every pixel row of a cell, computed once per run and shared
// by the threads, unless they would take more than kSharedWeightBytes (very
// large cells): then each thread fills the rows of its group as it goes.
constexpr std::size_t kSharedWeightBytes = 32 << 20;

class WeightRows {
 public:
  WeightRows(const WeightTable& table, int cellWidth, int radius, int threads, DenseWeights::Quads quads)
      : table_(table), cellWidth_(cellWidth), radius_(radius), quads_(quads) {
    const std::size_t side = 2 * static_cast<std::size_t>(radius) + 1;
    const std::size_t width = static_cast<std::size_t>(cellWidth);
    const std::size_t chunks = (width + DenseWeights::kChunk - 1) / DenseWeights::kChunk;
    const std::size_t bytes = width * side * side * (width + DenseWeights::kChunk) * sizeof(std::uint32_t) +
                              (quads != DenseWeights::Quads::None
                                   ? width * chunks * ((side * side + 3) / 4) * DenseWeights::kQuadBytes
                                   : 0);
    if (bytes > kSharedWeightBytes) return;
    rows_.reserve(static_cast<std::size_t>(cellWidth));
    for (int ry = 0; ry < cellWidth; ++ry) rows_.emplace_back(cellWidth, radius, quads);
    ParallelFor(cellWidth, threads,
                [&](int ry, int) { rows_[static_cast<std::size_t>(ry)].Fill(table_, ry); });
  }
  bool Shared() const { return !rows_.empty(); }
  const DenseWeights& Row(int ry) const { return rows_[static_cast<std::size_t>(ry)]; }
  void FillOwn(DenseWeights& own, int ry) const { own.Fill(table_, ry); }
  int CellWidth() const { return cellWidth_; }
  int Radius() const { return radius_; }
  DenseWeights::Quads Quads() const { return quads_; }

 private:
  const WeightTable& table_;
  int cellWidth_, radius_;
  DenseWeights::Quads quads_;
  std::vector<DenseWeights> rows_;
};

// One thread's scratch for the pixel pass, created once per run.
struct MapScratch {
  MapScratch(const WeightRows& rows, int cellCount)
      : sums(DenseWeights(rows.CellWidth(), rows.Radius()).Pitch()),
        around(static_cast<std::size_t>(cellCount)) {
    if (!rows.Shared())
      for (int g = 0; g < kGroupRows; ++g) own.emplace_back(rows.CellWidth(), rows.Radius(), rows.Quads());
  }
  // The weights of the group's rows top .. top + count - 1 (ry0 = top's row in its cell).
  void PrepareGroup(const WeightRows& rows, int ry0, int count) {
    group.clear();
    for (int g = 0; g < count; ++g) {
      if (rows.Shared()) {
        group.push_back(&rows.Row(ry0 + g));
      } else {
        rows.FillOwn(own[static_cast<std::size_t>(g)], ry0 + g);
        group.push_back(&own[static_cast<std::size_t>(g)]);
      }
    }
  }
  std::vector<DenseWeights> own;  // one per row of a group, when the rows are not shared
  std::vector<const DenseWeights*> group;
  SpanSums sums;
  std::vector<const std::uint8_t*> around;

  // The worker's scratch, made for its first item.
  static MapScratch& Of(std::vector<std::unique_ptr<MapScratch>>& all, int worker, const WeightRows& rows,
                        int cellCount) {
    std::unique_ptr<MapScratch>& own = all[static_cast<std::size_t>(worker)];
    if (!own) {
      own = std::make_unique<MapScratch>(rows, cellCount);
      own->group.reserve(kGroupRows);
    }
    return *own;
  }
  // The tables of the (2R + 1)^2 cells around cell (cy, cx), mirrored at the
  // edges; table(r, c) gives one cell's.
  template <typename Table>
  void CollectAround(int cy, int cx, int radius, int rows, int cols, Table&& table) {
    const int side = 2 * radius + 1;
    for (int dr = -radius; dr <= radius; ++dr) {
      const int r = Mirror(cy + dr, rows);
      for (int dc = -radius; dc <= radius; ++dc)
        around[static_cast<std::size_t>((dr + radius) * side + dc + radius)] =
            table(r, Mirror(cx + dc, cols));
    }
  }
};

// The work of the pixel pass: rows [y0, y1) are split into groups within cell
// rows and the width into column strips of whole cells; every (group, strip)
// is one item. map(worker, top, count, firstCol, endCol) maps them.
template <typename Map>
void MapRows(int y0, int y1, int width, int cols, int cellWidth, int threads, Map&& map) {
  struct Group {
    int top, count;
  };
  std::vector<Group> groups;
  for (int y = y0; y < y1;) {
    const int count = std::min({kGroupRows, cellWidth - y % cellWidth, y1 - y});
    groups.push_back({y, count});
    y += count;
  }
  // Enough items for every thread to stay busy: groups, and strips of whole
  // cells when the groups alone are too few.
  int strips = 1;
  const int groupCount = static_cast<int>(groups.size());
  if (threads > 1 && groupCount < 4 * threads)
    strips = std::clamp((4 * threads + groupCount - 1) / groupCount, 1, cols);
  const int items = static_cast<int>(groups.size()) * strips;
  ParallelFor(items, threads, [&](int item, int worker) {
    const Group& g = groups[static_cast<std::size_t>(item / strips)];
    const int strip = item % strips;
    map(worker, g.top, g.count, cols * strip / strips, cols * (strip + 1) / strips);
  });
}

// The mapped values of a span as pixels of three samples, in the order of the
// three rows; with the vector code through the AVX-512 interleave.
template <typename Sample>
void StoreSums(const std::uint32_t* c0, const std::uint32_t* c1, const std::uint32_t* c2, int span, Sample* t,
               bool vectorCode) {
#ifdef VELMORA_GRID_X86
  if (vectorCode) {
    if constexpr (sizeof(Sample) == 1)
      InterleaveBytes(c0, c1, c2, span, t);
    else
      InterleaveWords(c0, c1, c2, span, t);
    return;
  }
#endif
  (void)vectorCode;
  for (int i = 0; i < span; ++i) {
    t[3 * i] = static_cast<Sample>(c0[i]);
    t[3 * i + 1] = static_cast<Sample>(c1[i]);
    t[3 * i + 2] = static_cast<Sample>(c2[i]);
  }
}

// Asks for the cache lines of [p, p + bytes) ahead of their use: the pixel
// pass reads short spans of many rows, which the processor does not foresee.
inline void PrefetchSpan(const void* p, std::size_t bytes, bool forWriting) {
  const char* c = static_cast<const char*>(p);
  for (std::size_t i = 0; i < bytes; i += 64) {
    if (forWriting)
      __builtin_prefetch(c + i, 1);
    else
      __builtin_prefetch(c + i, 0);
  }
}

// Threads worth starting for `pixels` pixels of mapping.
int ThreadsForPixels(std::int64_t pixels) { return ThreadsFor(pixels, kItemPixels); }

}  // namespace

void LimitGridCode(GridCode limit) { codeLimit = static_cast<int>(limit); }
GridCode ActiveGridCode() { return CodeInUse(); }

const char* GridCodeName(GridCode code) {
  switch (code) {
    case GridCode::Portable:
      return "portable";
    case GridCode::Avx2:
      return "AVX2";
    case GridCode::Avx512:
      return "AVX-512";
    case GridCode::Avx512Vnni:
      return "AVX-512 VNNI";
  }
  return "?";
}

namespace {

// The 8-bit engine on either kind of bitmap; byteOf[c] is the byte of channel
// c (R, G, B) in a pixel. The caller has checked the formats.
template <typename Bitmap>
RunOutcome MapGrid24(const Bitmap& source, Bitmap& target, std::array<int, 3> byteOf,
                     const GridParams& params, const Progress& progress, const Grid24Options& options) {
  if (source.Width() != target.Width() || source.Height() != target.Height())
    throw Exception(Res(rsGridTargetMismatch));
  const int cellWidth = params.cellWidth, filterNumber = params.filterNumber;
  const float highShift = params.highShift, lowShift = params.lowShift;
  float contrastLimit = params.contrastLimit;
  int radius = params.radius;
  const bool drawGrid = options.drawGrid;
  const std::string& caption = Res(rsGridMapping24Caption);
  if (ReportProgress(progress, caption, 0.01)) return RunOutcome::Stopped;
  if (!(contrastLimit > 0)) contrastLimit = 0.01f;

  const int width = source.Width(), height = source.Height();
  int cols = 0, rows = 0;
  if (radius < 0) radius = 0;
  if (CheckGridCells(width, height, 2 * radius + 1, cols, rows, cellWidth) != -1) return RunOutcome::Refused;

  const WeightTable weights(cellWidth, radius, filterNumber, WeightScaling::k24Bit);
  if (options.tableCallback) options.tableCallback(weights.Rho(), cellWidth, radius);
  const int threads = ThreadsForPixels(static_cast<std::int64_t>(width) * height);

  // Cell analysis: every cell before the first pixel, a cell row per item. Only
  // the bytes the pixel pass reads are kept per cell; the histogram and the full
  // table are one thread's scratch.
  std::vector<ByteTable> tables(static_cast<std::size_t>(rows) * cols);
  std::vector<std::unique_ptr<TGridCell>> cellScratch(static_cast<std::size_t>(threads));
  ParallelFor(rows, threads, [&](int r, int worker) {
    std::unique_ptr<TGridCell>& cell = cellScratch[static_cast<std::size_t>(worker)];
    if (!cell) cell = std::make_unique<TGridCell>();
    for (int c = 0; c < cols; ++c) {
      const TRect cellRect = Bounds(c * cellWidth, r * cellWidth, cellWidth, cellWidth);
      if constexpr (std::is_same_v<Bitmap, TMBitmap>)
        RectHistogram(source, cellRect, nullptr, 0, cell->Histogram);
      else
        RectHistogram(source, cellRect, cell->Histogram);
      LevelPoint dark, bright;  // both (0, 0, 0) unless the histogram holds something usable
      FindLevelPoints(cell->Histogram, lowShift, highShift, dark, bright);
      float steepest = -1;
      LimitSlope(dark.B, bright.B, 255, contrastLimit, steepest);
      LimitSlope(dark.R, bright.R, 255, contrastLimit, steepest);
      LimitSlope(dark.G, bright.G, 255, contrastLimit, steepest);
      cell->Table.SetIdentity();
      BuildLevelTable(cell->Table, dark, bright);
      ByteTable& bytes = tables[static_cast<std::size_t>(r) * cols + c];
      for (int v = 0; v < 256; ++v) {
        bytes.R[v] = static_cast<std::uint8_t>(cell->Table[v][kChR] & 0xFF);
        bytes.G[v] = static_cast<std::uint8_t>(cell->Table[v][kChG] & 0xFF);
        bytes.B[v] = static_cast<std::uint8_t>(cell->Table[v][kChB] & 0xFF);
      }
      std::fill(std::begin(bytes.pad), std::end(bytes.pad), 0);
    }
  });
  cellScratch.clear();

  const int side = 2 * radius + 1;
  const int cellCount = side * side;
  const std::uint32_t n = weights.Normaliser(cellWidth, radius);
  if (n == 0) throw Exception(Res(rsGridNoWeights));
  GridCode code = CodeInUse();
  if (code >= GridCode::Avx512 && cellWidth < kWideCodeCellWidth) code = GridCode::Avx2;
  const WeightRows weightRows(
      weights, cellWidth, radius, threads,
      code == GridCode::Avx512Vnni ? DenseWeights::Quads::Offset : DenseWeights::Quads::None);
  const Divider divide(n, 255);
  std::vector<std::unique_ptr<MapScratch>> scratch(static_cast<std::size_t>(threads));
  std::array<int, 3> channelAt{};  // the channel of each byte of a pixel
  for (int c = 0; c < 3; ++c) channelAt[static_cast<std::size_t>(byteOf[static_cast<std::size_t>(c)])] = c;

  auto map = [&](int worker, int top, int count, int firstCol, int endCol) {
    MapScratch& m = MapScratch::Of(scratch, worker, weightRows, cellCount);
    const int cy = top / cellWidth, ry0 = top % cellWidth;
    SpanSums& sums = m.sums;
    m.PrepareGroup(weightRows, ry0, count);
    for (int cx = firstCol; cx < endCol; ++cx) {
      m.CollectAround(cy, cx, radius, rows, cols,
                      [&](int r, int c) { return tables[static_cast<std::size_t>(r) * cols + c].R; });
      const int x0 = cx * cellWidth, span = std::min(cellWidth, width - x0);
      const int padded = (span + DenseWeights::kChunk - 1) / DenseWeights::kChunk * DenseWeights::kChunk;
      const int nextSpan = cx + 1 < endCol ? std::min(cellWidth, width - x0 - cellWidth) : 0;
      for (int g = 0; g < count; ++g) {
        const int y = top + g, ry = ry0 + g;
        const std::uint8_t* s = source.ScanLine(y) + 3 * x0;
        std::uint8_t* t = target.ScanLine(y) + 3 * x0;
        // this row of the next cell
        if (nextSpan > 0) {
          PrefetchSpan(s + 3 * cellWidth, 3 * static_cast<std::size_t>(nextSpan), false);
          PrefetchSpan(t + 3 * cellWidth, 3 * static_cast<std::size_t>(nextSpan), true);
        }
        const bool wideCode = code >= GridCode::Avx512;
        if (wideCode) {
#ifdef VELMORA_GRID_X86
          DeinterleaveBytes(s, span, sums.Sample(channelAt[0]), sums.Sample(channelAt[1]),
                            sums.Sample(channelAt[2]));
#endif
        } else {
          std::int32_t* iR = sums.Index(0);
          std::int32_t* iG = sums.Index(1);
          std::int32_t* iB = sums.Index(2);
          const std::uint8_t* sR = s + byteOf[0];
          const std::uint8_t* sG = s + byteOf[1];
          const std::uint8_t* sB = s + byteOf[2];
          for (int i = 0; i < span; ++i) {
            iR[i] = sR[3 * i];
            iG[i] = 256 + sG[3 * i];
            iB[i] = 512 + sB[3 * i];
          }
          for (int i = span; i < padded; ++i) iR[i] = iG[i] = iB[i] = 0;
        }
        SumSpan<8>(m.around.data(), *m.group[static_cast<std::size_t>(g)], span, divide, sums, code);
        StoreSums(sums.Sum(channelAt[0]), sums.Sum(channelAt[1]), sums.Sum(channelAt[2]), span, t, wideCode);
        if (drawGrid) {
          if (ry == cellWidth - 1) {
            std::fill_n(t, 3 * span, std::uint8_t{255});
          } else if (span == cellWidth) {
            t[3 * span - 3] = t[3 * span - 2] = t[3 * span - 1] = 255;
          }
        }
      }
    }
  };

  RowProgress report(progress, caption, height);
  for (int y0 = 0; y0 < height;) {
    const int y1 = report.NextReport(y0) + 1;
    MapRows(y0, y1, width, cols, cellWidth, ThreadsForPixels(static_cast<std::int64_t>(width) * (y1 - y0)),
            map);
    bool stop = false;
    for (int y = y0; y < y1 && !stop; ++y) stop = report.AfterRow(y);
    if (stop) return RunOutcome::Stopped;
    y0 = y1;
  }
  return RunOutcome::Done;
}

}  // namespace

RunOutcome GridMapping24(const TMBitmap& source, TMBitmap& target, const GridParams& params,
                         const Progress& progress, const Grid24Options& options) {
  HookWarning().clear();
  if (source.PixelFormat() != TPixelFormat::pf24bit || target.PixelFormat() != TPixelFormat::pf24bit)
    throw Exception(Res(rsInvalidPixelFormat));
  const RunOutcome outcome = MapGrid24(source, target, {2, 1, 0}, params, progress, options);
  if (outcome != RunOutcome::Refused) target.Changed();
  return outcome;
}

RunOutcome GridMapping24(const TIEBitmap& source, TIEBitmap& target, const GridParams& params,
                         const Progress& progress, const Grid24Options& options) {
  HookWarning().clear();
  if (source.PixelFormat() != TIEPixelFormat::ie24RGB || target.PixelFormat() != TIEPixelFormat::ie24RGB)
    throw Exception(Res(rsInvalidPixelFormat));
  return MapGrid24(source, target, {0, 1, 2}, params, progress, options);
}

void ToRGB48(const TIEBitmap& source, TIEBitmap& result) {
  if (source.PixelFormat() != TIEPixelFormat::ie24RGB) throw Exception(Res(rsInvalidPixelFormat));
  TIEBitmap copy(source.Width(), source.Height(), TIEPixelFormat::ie48RGB);
  const std::size_t samples = static_cast<std::size_t>(source.Width()) * 3;
  for (int y = 0; y < source.Height(); ++y) {
    const std::uint8_t* s = source.ScanLine(y);
    std::uint16_t* t = copy.ScanLine16(y);
    for (std::size_t i = 0; i < samples; ++i) t[i] = static_cast<std::uint16_t>(s[i] << 8);
  }
  result = std::move(copy);
}

namespace {

// The entries an 8-bit source reads (sample v reads entry 32 v), as low bytes
// of R, G, B and then high bytes: the AVX-512 code looks them up with byte
// permutes, as the 8-bit engine does.
struct SplitWordTable {
  std::uint8_t bytes[6 * 256];
};

// The cell rows that hold tables: a ring of 2R + 1 slots, so that the memory
// depends on the number of cell columns only. A cell row is analysed whole,
// its cells shared out to the threads, before the pixels that need it.
class CellBand {
 public:
  CellBand(const TIEBitmap& source, int cols, int cellWidth, int radius, const Cell16Params& params,
           int threads, bool split)
      : source_(source),
        cols_(cols),
        cellWidth_(cellWidth),
        slots_(2 * radius + 1),
        threads_(threads),
        params_(params),
        slotRow_(slots_, -1),
        // one table more: the vector code reads four bytes at the last entry;
        // none with split tables, which are made from the 256 entries they need
        tables_(split ? 0 : static_cast<std::size_t>(slots_) * cols + 1),
        cells_(static_cast<std::size_t>(slots_) * cols),
        split_(split ? static_cast<std::size_t>(slots_) * cols : 0),
        analysers_(static_cast<std::size_t>(threads)) {}

  std::size_t Bytes() const {
    return tables_.size() * sizeof(TCellTable16) + cells_.size() * sizeof(TGridCell16) +
           split_.size() * sizeof(SplitWordTable) + analysers_.size() * Cell16Analyser::kScratchBytes;
  }

  // Drops every cell row above `firstKept`.
  void ReleaseAbove(int firstKept) {
    for (int s = 0; s < slots_; ++s)
      if (slotRow_[s] >= 0 && slotRow_[s] < firstKept) slotRow_[s] = -1;
  }

  // Analyses cell row r unless it is held.
  void Require(int r) {
    const int s = r % slots_;
    if (slotRow_[s] == r) return;
    slotRow_[s] = r;
    int held = 0;
    for (int row : slotRow_) held += row >= 0;
    maxRowsHeld_ = std::max(maxRowsHeld_, held);
    ParallelFor(cols_, threads_, [&](int c, int worker) {
      std::unique_ptr<Cell16Analyser>& analyser = analysers_[static_cast<std::size_t>(worker)];
      if (!analyser) analyser = std::make_unique<Cell16Analyser>();
      const std::size_t i = static_cast<std::size_t>(s) * cols_ + c;
      const CellRect rect{c * cellWidth_, r * cellWidth_, c * cellWidth_ + cellWidth_,
                          r * cellWidth_ + cellWidth_};
      if (split_.empty()) return analyser->Compute(source_, rect, params_, cells_[i], tables_[i]);
      analyser->Analyse(source_, rect, params_, cells_[i]);
      CellTable16Entry entries[256];
      LevelTableEntries16(cells_[i].dark, cells_[i].bright, 32, 256, entries);
      std::uint8_t* b = split_[i].bytes;
      for (int v = 0; v < 256; ++v) {
        const CellTable16Entry& e = entries[v];
        b[v] = static_cast<std::uint8_t>(e.R), b[256 + v] = static_cast<std::uint8_t>(e.G);
        b[512 + v] = static_cast<std::uint8_t>(e.B), b[768 + v] = static_cast<std::uint8_t>(e.R >> 8);
        b[1024 + v] = static_cast<std::uint8_t>(e.G >> 8), b[1280 + v] = static_cast<std::uint8_t>(e.B >> 8);
      }
    });
    cellsComputed_ += cols_;
  }

  const TCellTable16* Table(int r, int c) const {
    return &tables_[static_cast<std::size_t>(r % slots_) * cols_ + c];
  }
  const std::uint8_t* Split(int r, int c) const {
    return split_[static_cast<std::size_t>(r % slots_) * cols_ + c].bytes;
  }

  int CellsComputed() const { return cellsComputed_; }
  int MaxRowsHeld() const { return maxRowsHeld_; }

 private:
  const TIEBitmap& source_;
  int cols_, cellWidth_, slots_, threads_;
  Cell16Params params_;
  std::vector<int> slotRow_;
  std::vector<TCellTable16> tables_;
  std::vector<TGridCell16> cells_;
  std::vector<SplitWordTable> split_;  // only for the AVX-512 code on an 8-bit source
  std::vector<std::unique_ptr<Cell16Analyser>> analysers_;
  int cellsComputed_ = 0;
  int maxRowsHeld_ = 0;
};

}  // namespace

RunOutcome GridMapping48(const TIEBitmap& source, TIEBitmap& target, const GridParams& params,
                         const Progress& progress, const Grid48Options& options) {
  HookWarning().clear();
  const int cellWidth = params.cellWidth, filterNumber = params.filterNumber;
  const float highShift = params.highShift, lowShift = params.lowShift, castDivisor = options.castDivisor;
  float contrastLimit = params.contrastLimit;
  // A 24-bit source is read as its 48-bit form (v * 256) span by span instead
  // of through a full converted copy; the results are the same.
  if (source.PixelFormat() != TIEPixelFormat::ie24RGB && source.PixelFormat() != TIEPixelFormat::ie48RGB)
    throw Exception(Res(rsInvalidPixelFormat));
  if (target.PixelFormat() != TIEPixelFormat::ie48RGB || target.Width() != source.Width() ||
      target.Height() != source.Height())
    throw Exception(Res(rsGridTargetMismatch));
  const std::string& caption = Res(rsGridMapping48Caption);
  if (ReportProgress(progress, caption, 0.01)) return RunOutcome::Stopped;

  const int width = source.Width(), height = source.Height();
  int cols = 0, rows = 0;
  const int radius = std::max(params.radius, 0);
  if (CheckGridCells(width, height, 2 * radius + 1, cols, rows, cellWidth) != -1) return RunOutcome::Refused;

  const WeightTable weights(cellWidth, radius, filterNumber, WeightScaling::k48Bit);
  const std::uint32_t norm = weights.Normaliser(cellWidth, radius);
  if (norm == 0) throw Exception(Res(rsGridNoWeights));
  if (!(contrastLimit > 0)) contrastLimit = 0.01f;

  const int threads = ThreadsForPixels(static_cast<std::int64_t>(width) * height);
  const Cell16Params cellParams{contrastLimit, highShift, lowShift, castDivisor};
  const bool wide = source.PixelFormat() == TIEPixelFormat::ie48RGB;
  // Byte permutes need tables of 256 entries: only an 8-bit source has them.
  GridCode code = std::min(CodeInUse(), GridCode::Avx2);
  const Divider divide(norm, 65535);
  const bool split =
      !wide && divide.vectorOk && CodeInUse() >= GridCode::Avx512 && cellWidth >= kWideCodeCellWidth;
  if (split) code = CodeInUse();
  CellBand band(source, cols, cellWidth, radius, cellParams, threads, split);
  const int side = 2 * radius + 1;
  const int cellCount = side * side;
  const WeightRows weightRows(
      weights, cellWidth, radius, threads,
      code == GridCode::Avx512Vnni ? DenseWeights::Quads::Pairs : DenseWeights::Quads::None);
  std::vector<std::unique_ptr<MapScratch>> scratch(static_cast<std::size_t>(threads));

  auto map = [&](int worker, int top, int count, int firstCol, int endCol) {
    MapScratch& m = MapScratch::Of(scratch, worker, weightRows, cellCount);
    const int cy = top / cellWidth, ry0 = top % cellWidth;
    m.PrepareGroup(weightRows, ry0, count);
    for (int cx = firstCol; cx < endCol; ++cx) {
      m.CollectAround(cy, cx, radius, rows, cols, [&](int r, int c) {
        return split ? band.Split(r, c) : reinterpret_cast<const std::uint8_t*>(band.Table(r, c)->data());
      });
      const int x0 = cx * cellWidth, span = std::min(cellWidth, width - x0);
      const int spanGroups = (span + DenseWeights::kLanes - 1) / DenseWeights::kLanes;
      const std::size_t nextSpan = cx + 1 < endCol ? std::min(cellWidth, width - x0 - cellWidth) : 0;
      const std::size_t sampleBytes = wide ? 6 : 3;
      for (int g = 0; g < count; ++g) {
        const int y = top + g;
        // this row of the next cell
        if (nextSpan > 0) {
          PrefetchSpan(source.ScanLine(y) + sampleBytes * (x0 + cellWidth), sampleBytes * nextSpan, false);
          PrefetchSpan(target.ScanLine16(y) + 3 * (x0 + cellWidth), 6 * nextSpan, true);
        }
        if (split) {
#ifdef VELMORA_GRID_X86
          DeinterleaveBytes(source.ScanLine(y) + 3 * x0, span, m.sums.Sample(0), m.sums.Sample(1),
                            m.sums.Sample(2));
#endif
        } else {
          std::int32_t* iR = m.sums.Index(0);
          std::int32_t* iG = m.sums.Index(1);
          std::int32_t* iB = m.sums.Index(2);
          // Entry k of a table is at byte 6k; R, G, B at 0, 2, 4.
          constexpr int entry = static_cast<int>(sizeof(CellTable16Entry));
          static_assert(entry == 6 && offsetof(CellTable16Entry, G) == 2 &&
                        offsetof(CellTable16Entry, B) == 4);
          if (wide) {
            const std::uint16_t* s = source.ScanLine16(y) + 3 * x0;
            for (int i = 0; i < span; ++i) {
              iR[i] = (s[3 * i] >> 3) * entry;
              iG[i] = (s[3 * i + 1] >> 3) * entry + 2;
              iB[i] = (s[3 * i + 2] >> 3) * entry + 4;
            }
          } else {
            const std::uint8_t* s = source.ScanLine(y) + 3 * x0;
            for (int i = 0; i < span; ++i) {
              iR[i] = (s[3 * i] << 5) * entry;
              iG[i] = (s[3 * i + 1] << 5) * entry + 2;
              iB[i] = (s[3 * i + 2] << 5) * entry + 4;
            }
          }
          for (int i = span; i < spanGroups * DenseWeights::kLanes; ++i) iR[i] = iG[i] = iB[i] = 0;
        }
        SumSpan<16>(m.around.data(), *m.group[static_cast<std::size_t>(g)], span, divide, m.sums, code);
        StoreSums(m.sums.Sum(0), m.sums.Sum(1), m.sums.Sum(2), span, target.ScanLine16(y) + 3 * x0, split);
      }
    }
  };

  RowProgress report(progress, caption, height);
  bool stop = false;
  for (int cy = 0; cy < rows && !stop; ++cy) {
    band.ReleaseAbove(cy - radius);
    for (int dr = -radius; dr <= radius; ++dr) band.Require(Mirror(cy + dr, rows));
    const int end = std::min(height, (cy + 1) * cellWidth);
    for (int y0 = cy * cellWidth; y0 < end && !stop;) {
      const int y1 = std::min(end, report.NextReport(y0) + 1);
      MapRows(y0, y1, width, cols, cellWidth, ThreadsForPixels(static_cast<std::int64_t>(width) * (y1 - y0)),
              map);
      for (int y = y0; y < y1 && !stop; ++y) stop = report.AfterRow(y);
      y0 = y1;
    }
  }
  if (GridMapping48Stats* stats = options.stats) {
    stats->cellsComputed = band.CellsComputed();
    stats->maxCellRowsHeld = band.MaxRowsHeld();
    stats->tableBytes = band.Bytes();
  }
  return stop ? RunOutcome::Stopped : RunOutcome::Done;
}

}  // namespace velmora
