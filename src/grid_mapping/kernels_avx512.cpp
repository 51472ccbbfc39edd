#include "grid_mapping/span_kernels.h"

#ifdef VELMORA_GRID_X86
#include <immintrin.h>

#include <array>
#include <cstring>

namespace velmora::grid {
namespace {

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
VELMORA_AVX512 void ByteTableSums(const std::uint8_t* const* tables, const DenseWeights& w, int chunks,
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

// The same sums as ByteTableSums with byte dot products: four cells' entries
// for a pixel are interleaved into one 32-bit word and multiplied with the
// four weights' digits (DenseWeights' quads), one sum per digit, put together
// at the end. Every step is exact modulo 2^32, as the 32-bit products are.
// The samples are permuted by kVnniTranspose. Offset weights (all in 0..65535)
// need two unsigned digits instead of three signed ones: the entries are
// multiplied as v - 128 and 128 times the pixel's weight sum is added back.
template <int Digits, bool Offset>
VELMORA_VNNI inline __attribute__((always_inline)) void DigitChunk(const std::uint8_t* const* tables,
                                                                   const DenseWeights& w, int chunk,
                                                                   const Divider& divide, SpanSums& s) {
  const __m512i transpose = _mm512_load_si512(kVnniTranspose.data());
  const __m512i zero = _mm512_setzero_si512();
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

// The same sums as ByteTableSums with byte dot products: four cells' entries
// for a pixel are interleaved into one 32-bit word and multiplied with the
// four weights' digits (DenseWeights' quads), one sum per digit, put together
// at the end. Every step is exact modulo 2^32, as the 32-bit products are.
// The samples are permuted by kVnniTranspose. Offset weights (all in 0..65535)
// need two unsigned digits instead of three signed ones: the entries are
// multiplied as v - 128 and 128 times the pixel's weight sum is added back.
template <int Digits, bool Offset>
VELMORA_VNNI void DigitSums(const std::uint8_t* const* tables, const DenseWeights& w, int chunks,
                            const Divider& divide, SpanSums& s) {
  static_assert(Offset ? Digits == 2 : Digits == 3);
  for (int chunk = 0; chunk < chunks; ++chunk) DigitChunk<Digits, Offset>(tables, w, chunk, divide, s);
}

// Two rows' chunks whose quads take the same cells: the four tables of a cell
// are loaded once for both rows' lookups. A 512-bit load takes a whole cycle,
// and the tables are most of what the single row loads.
bool SameQuads(const DenseWeights& w0, const DenseWeights& w1, int chunk) {
  const int quads = w0.QuadCount(chunk);
  if (w1.QuadCount(chunk) != quads) return false;
  for (int quad = 0; quad < quads; ++quad)
    if (std::memcmp(w0.QuadCells(chunk, quad), w1.QuadCells(chunk, quad), 4 * sizeof(std::uint16_t)) != 0)
      return false;
  return true;
}

// A table's entries for two rows' samples: the tables in registers, the
// indices taken by the permutes.
struct TableRegisters {
  __m512i t0, t1, t2, t3;
};
VELMORA_VNNI inline __attribute__((always_inline)) TableRegisters LoadTable(const std::uint8_t* t) {
  return {_mm512_loadu_si512(t), _mm512_loadu_si512(t + 64), _mm512_loadu_si512(t + 128),
          _mm512_loadu_si512(t + 192)};
}
VELMORA_VNNI inline __attribute__((always_inline)) __m512i LookUpIn(const TableRegisters& t, __m512i index,
                                                                    __mmask64 upper) {
  const __m512i low = _mm512_permutex2var_epi8(t.t0, index, t.t1);
  const __m512i high = _mm512_permutex2var_epi8(t.t2, index, t.t3);
  return _mm512_mask_blend_epi8(upper, low, high);
}

// The interleave and flip of AddQuad for four looked-up cells, with the dot
// products of one row's digits.
VELMORA_VNNI inline __attribute__((always_inline)) void DotQuad(__m512i v0, __m512i v1, __m512i v2,
                                                                __m512i v3, const std::int8_t* digit,
                                                                VnniSums& d0, VnniSums& d1) {
  const __m512i lo01 = _mm512_unpacklo_epi8(v0, v1), hi01 = _mm512_unpackhi_epi8(v0, v1);
  const __m512i lo23 = _mm512_unpacklo_epi8(v2, v3), hi23 = _mm512_unpackhi_epi8(v2, v3);
  const __m512i flip = _mm512_set1_epi8(static_cast<char>(0x80));
  const __m512i w0 = _mm512_xor_si512(_mm512_unpacklo_epi16(lo01, lo23), flip);
  const __m512i w1 = _mm512_xor_si512(_mm512_unpackhi_epi16(lo01, lo23), flip);
  const __m512i w2 = _mm512_xor_si512(_mm512_unpacklo_epi16(hi01, hi23), flip);
  const __m512i w3 = _mm512_xor_si512(_mm512_unpackhi_epi16(hi01, hi23), flip);
  AddDot<true>(d0, w0, w1, w2, w3, digit);
  AddDot<true>(d1, w0, w1, w2, w3, digit + 256);
}

VELMORA_VNNI void OffsetPairSums(const std::uint8_t* const* tables, const DenseWeights& w0,
                                 const DenseWeights& w1, int chunks, const Divider& divide, SpanSums& s0,
                                 SpanSums& s1) {
  const __m512i transpose = _mm512_load_si512(kVnniTranspose.data());
  const __m512i zero = _mm512_setzero_si512();
  for (int chunk = 0; chunk < chunks; ++chunk) {
    if (!SameQuads(w0, w1, chunk)) {
      DigitChunk<2, true>(tables, w0, chunk, divide, s0);
      DigitChunk<2, true>(tables, w1, chunk, divide, s1);
      continue;
    }
    const int base = chunk * DenseWeights::kChunk;
    const int quads = w0.QuadCount(chunk);
    for (int c = 0; c < 3; ++c) {
      const __m512i index0 = _mm512_permutexvar_epi8(transpose, _mm512_loadu_si512(s0.Sample(c) + base));
      const __m512i index1 = _mm512_permutexvar_epi8(transpose, _mm512_loadu_si512(s1.Sample(c) + base));
      const __mmask64 upper0 = _mm512_movepi8_mask(index0), upper1 = _mm512_movepi8_mask(index1);
      VnniSums a0{zero, zero, zero, zero}, a1 = a0, b0 = a0, b1 = a0;
      for (int quad = 0; quad < quads; ++quad) {
        const std::uint16_t* cell = w0.QuadCells(chunk, quad);
        const TableRegisters r0 = LoadTable(tables[cell[0]] + 256 * c);
        const __m512i v0 = LookUpIn(r0, index0, upper0), u0 = LookUpIn(r0, index1, upper1);
        const TableRegisters r1 = LoadTable(tables[cell[1]] + 256 * c);
        const __m512i v1 = LookUpIn(r1, index0, upper0), u1 = LookUpIn(r1, index1, upper1);
        const TableRegisters r2 = LoadTable(tables[cell[2]] + 256 * c);
        const __m512i v2 = LookUpIn(r2, index0, upper0), u2 = LookUpIn(r2, index1, upper1);
        const TableRegisters r3 = LoadTable(tables[cell[3]] + 256 * c);
        const __m512i v3 = LookUpIn(r3, index0, upper0), u3 = LookUpIn(r3, index1, upper1);
        DotQuad(v0, v1, v2, v3, w0.QuadDigits(chunk, quad), a0, a1);
        DotQuad(u0, u1, u2, u3, w1.QuadDigits(chunk, quad), b0, b1);
      }
      const __m512i sum0[4] = {Combine<true>(a0.q0, a1.q0, zero), Combine<true>(a0.q1, a1.q1, zero),
                               Combine<true>(a0.q2, a1.q2, zero), Combine<true>(a0.q3, a1.q3, zero)};
      StoreChunkSums(s0.Sum(c) + base, sum0, w0.OffsetSums() + base, divide);
      const __m512i sum1[4] = {Combine<true>(b0.q0, b1.q0, zero), Combine<true>(b0.q1, b1.q1, zero),
                               Combine<true>(b0.q2, b1.q2, zero), Combine<true>(b0.q3, b1.q3, zero)};
      StoreChunkSums(s1.Sum(c) + base, sum1, w1.OffsetSums() + base, divide);
    }
  }
}

// The 16-bit entries of the split byte tables (an 8-bit source's entries in
// the 16-bit engine) two cells at a time: a pixel's two entries, taken as
// v - 32768, in one 32-bit word, with word dot products against the two
// cells' weights (DenseWeights' pairs); 32768 times the pixel's weight sum is
// added back. Interleave and permuted samples as in DigitSums.
VELMORA_VNNI void PairSums(const std::uint8_t* const* tables, const DenseWeights& w, int chunks,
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

VELMORA_AVX512 void SplitBytes(const std::uint8_t* source, int span, std::uint8_t* c0, std::uint8_t* c1,
                               std::uint8_t* c2) {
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

VELMORA_AVX512 void JoinBytes(const std::uint32_t* c0, const std::uint32_t* c1, const std::uint32_t* c2,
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

VELMORA_AVX512 void JoinWords(const std::uint32_t* c0, const std::uint32_t* c1, const std::uint32_t* c2,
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

}  // namespace

template <int Bits>
void SumSpanAvx512(const std::uint8_t* const* tables, const DenseWeights& w, int chunks,
                   const Divider& divide, SpanSums& s, bool vnni) {
  if (vnni && w.Digits() > 0) {
    if constexpr (Bits == 16) {
      if (w.Pairs()) return PairSums(tables, w, chunks, divide, s);
    } else {
      // the 8-bit engine's centre weight is 65535: two unsigned or three signed digits
      if (w.Offset()) return DigitSums<2, true>(tables, w, chunks, divide, s);
      if (w.Digits() == 3) return DigitSums<3, false>(tables, w, chunks, divide, s);
    }
  }
  // 16 bits: the split byte tables of an 8-bit source
  ByteTableSums<Bits == 16>(tables, w, chunks, divide, s);
}

bool SumSpanPairAvx512(const std::uint8_t* const* tables, const DenseWeights& w0, const DenseWeights& w1,
                       int chunks, const Divider& divide, SpanSums& s0, SpanSums& s1) {
  if (w0.Digits() == 0 || w1.Digits() == 0 || !w0.Offset() || !w1.Offset()) return false;
  OffsetPairSums(tables, w0, w1, chunks, divide, s0, s1);
  return true;
}

template void SumSpanAvx512<8>(const std::uint8_t* const*, const DenseWeights&, int, const Divider&,
                               SpanSums&, bool);
template void SumSpanAvx512<16>(const std::uint8_t* const*, const DenseWeights&, int, const Divider&,
                                SpanSums&, bool);

void DeinterleaveBytes(const std::uint8_t* source, int span, std::uint8_t* c0, std::uint8_t* c1,
                       std::uint8_t* c2) {
  SplitBytes(source, span, c0, c1, c2);
}

void InterleaveBytes(const std::uint32_t* c0, const std::uint32_t* c1, const std::uint32_t* c2, int span,
                     std::uint8_t* t) {
  JoinBytes(c0, c1, c2, span, t);
}

void InterleaveWords(const std::uint32_t* c0, const std::uint32_t* c1, const std::uint32_t* c2, int span,
                     std::uint16_t* t) {
  JoinWords(c0, c1, c2, span, t);
}

}  // namespace velmora::grid
#endif
