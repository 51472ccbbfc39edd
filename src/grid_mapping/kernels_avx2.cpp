/*
 * Computes each pixel's blended levels with AVX2. For every group of DenseWeights::kLanes pixels,
 * Avx2Sums loads the three channel indices from SpanSums, gathers the entries of each cell the
 * group uses, and adds weight times entry per channel. It then passes the sums through DivideAvx2
 * into SpanSums. SumSpanAvx2 is the exported entry, instantiated for 8- and 16-bit tables.
 */
#include "grid_mapping/span_kernels.h"

#ifdef VELMORA_GRID_X86
#include <immintrin.h>

namespace velmora::grid {
namespace {

// The same sums with AVX2 gathers: eight pixels at a time, four bytes read at
// each entry and masked to the channel's bits (tables are padded for the read
// past their last entry).
__attribute__((target("avx2"))) inline __m256i DivideAvx2(__m256i sum, const Divider& d) {
  // t = the high half of magic * sum, lane by lane
  const __m256i magic = _mm256_set1_epi32(static_cast<int>(d.magic));
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(sum, magic), 32);
  const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(sum, 32), magic);
  // _mm256_mul_epu32 multiplies only the even lanes, so the odd lanes are first shifted down. The
  // even products' high halves are shifted into place, and the blend mask 0xAA takes the odd lanes
  // from the second product, whose high halves already sit there.
  const __m256i t = _mm256_blend_epi32(even, odd, 0xAA);
  // Adding half of sum - t to t stays within 32 bits where sum + t could overflow; the shift by
  // d.shift then finishes the quotient.
  __m256i q = _mm256_add_epi32(t, _mm256_srli_epi32(_mm256_sub_epi32(sum, t), 1));
  q = _mm256_srl_epi32(q, _mm_cvtsi32_si128(d.shift));
  // Round: up when twice the remainder exceeds n, or equals it and q is odd.
  const __m256i n = _mm256_set1_epi32(static_cast<int>(d.n));
  // r2 is twice the remainder. Example with n = 4: sum 10 gives q 2 and r2 4, equal to n with q
  // even, so q stays 2; sum 14 gives q 3, which is odd, so it becomes 4.
  const __m256i r2 = _mm256_slli_epi32(_mm256_sub_epi32(sum, _mm256_mullo_epi32(q, n)), 1);
  const __m256i odd1 = _mm256_and_si256(q, _mm256_set1_epi32(1));
  const __m256i up = _mm256_or_si256(
      _mm256_cmpgt_epi32(r2, n),
      _mm256_and_si256(_mm256_cmpeq_epi32(r2, n), _mm256_cmpeq_epi32(odd1, _mm256_set1_epi32(1))));
  q = _mm256_sub_epi32(q, up);  // up is -1 where set
  // The unsigned minimum caps every quotient at d.max.
  return _mm256_min_epu32(q, _mm256_set1_epi32(static_cast<int>(d.max)));
}

template <int Bits>
__attribute__((target("avx2"))) void Avx2Sums(const std::uint8_t* const* tables, const DenseWeights& w,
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
      // Scale 1 makes each index a byte offset into the table, and the mask drops the bytes read
      // past the entry.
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

}  // namespace

template <int Bits>
void SumSpanAvx2(const std::uint8_t* const* tables, const DenseWeights& w, int groups, const Divider& divide,
                 SpanSums& s) {
  Avx2Sums<Bits>(tables, w, groups, divide, s);
}

// These explicit instantiations let other files call both widths without seeing this body.
template void SumSpanAvx2<8>(const std::uint8_t* const*, const DenseWeights&, int, const Divider&, SpanSums&);
template void SumSpanAvx2<16>(const std::uint8_t* const*, const DenseWeights&, int, const Divider&,
                              SpanSums&);

}  // namespace velmora::grid
#endif
