/*
 * Chooses and dispatches the code path for span sums. It detects the widest vector instruction set
 * the processor supports and caps it by a process-wide limit. For each job it derives a kernel
 * from that path, the divider, the source type and the cell width. SumSpan, SumSpanPair8 and
 * StoreSums branch on that kernel and fall back to the portable loops.
 */
#include "grid_mapping/span_kernels.h"

#include <algorithm>
#include <atomic>

namespace velmora {
namespace grid {
namespace {

// Process-wide cap, atomic so any thread may set it. It starts at the highest code, so by default
// only the processor limits the choice.
std::atomic<int> codeLimit{static_cast<int>(GridCode::Avx512Vnni)};

#ifdef VELMORA_GRID_X86
GridCode BestGridCode() {
  const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512vbmi");
  // Static, so the result is fixed on the first call. It tries VNNI, then AVX-512 (needing F, BW
  // and VBMI together), then AVX2, then portable.
  static const GridCode best = avx512 && __builtin_cpu_supports("avx512vnni") ? GridCode::Avx512Vnni
                               : avx512                                       ? GridCode::Avx512
                               : __builtin_cpu_supports("avx2")               ? GridCode::Avx2
                                                                              : GridCode::Portable;
  return best;
}
#else
GridCode BestGridCode() { return GridCode::Portable; }
#endif

}  // namespace

// Taking the minimum relies on GridCode being ordered from Portable upward, as the >= tests below
// also do.
GridCode CodeInUse() { return std::min(BestGridCode(), static_cast<GridCode>(codeLimit.load())); }

GridKernel ChooseKernel(int bits, bool byteSource, int cellWidth, const Divider& divide) {
  GridKernel kernel;
  // The vector code divides by a magic number, which covers normalisers 2 .. 2^24.
  kernel.code = divide.vectorOk ? CodeInUse() : GridCode::Portable;
  // Sources that are not bytes, and cells narrower than kWideCodeCellWidth, step down from AVX-512
  // to AVX2.
  if (kernel.code >= GridCode::Avx512 && (!byteSource || cellWidth < kWideCodeCellWidth))
    kernel.code = GridCode::Avx2;
  // byteRows marks the AVX-512 paths, whose sums StoreSums interleaves with vector code.
  kernel.byteRows = kernel.code >= GridCode::Avx512;
  if (kernel.code == GridCode::Avx512Vnni)
    kernel.quads = bits == 8 ? DenseWeights::Quads::Offset : DenseWeights::Quads::Pairs;
  return kernel;
}

template <int Bits>
void SumSpan(const std::uint8_t* const* tables, const DenseWeights& w, int span, const Divider& divide,
             SpanSums& s, const GridKernel& kernel) {
#ifdef VELMORA_GRID_X86
  if (kernel.code >= GridCode::Avx512) {
    // AVX-512 kernels work in whole chunks, so a partial last chunk counts as a full one.
    const int chunks = (span + DenseWeights::kChunk - 1) / DenseWeights::kChunk;
    return SumSpanAvx512<Bits>(tables, w, chunks, divide, s, kernel.code == GridCode::Avx512Vnni);
  }
#endif
  // The other paths work in lane groups, rounded up the same way. The portable loop then clips at
  // the cell width.
  const int groups = (span + DenseWeights::kLanes - 1) / DenseWeights::kLanes;
#ifdef VELMORA_GRID_X86
  if (kernel.code == GridCode::Avx2) return SumSpanAvx2<Bits>(tables, w, groups, divide, s);
#endif
  SumSpanPortable<Bits>(tables, w, groups, divide, s);
}

template void SumSpan<8>(const std::uint8_t* const*, const DenseWeights&, int, const Divider&, SpanSums&,
                         const GridKernel&);
template void SumSpan<16>(const std::uint8_t* const*, const DenseWeights&, int, const Divider&, SpanSums&,
                          const GridKernel&);

void SumSpanPair8(const std::uint8_t* const* tables, const DenseWeights& w0, const DenseWeights& w1, int span,
                  const Divider& divide, SpanSums& s0, SpanSums& s1, const GridKernel& kernel) {
#ifdef VELMORA_GRID_X86
  const int chunks = (span + DenseWeights::kChunk - 1) / DenseWeights::kChunk;
  // The paired kernel may decline by returning false. In that case each row is summed alone
  // through SumSpan with the same kernel.
  if (kernel.code == GridCode::Avx512Vnni && SumSpanPairAvx512(tables, w0, w1, chunks, divide, s0, s1))
    return;
#endif
  SumSpan<8>(tables, w0, span, divide, s0, kernel);
  SumSpan<8>(tables, w1, span, divide, s1, kernel);
}

template <typename Sample>
void StoreSums(const std::uint32_t* c0, const std::uint32_t* c1, const std::uint32_t* c2, int span, Sample* t,
               const GridKernel& kernel) {
#ifdef VELMORA_GRID_X86
  // byteRows is set only for AVX-512 codes, so AVX2 and portable kernels take the scalar loop.
  if (kernel.byteRows) {
    if constexpr (sizeof(Sample) == 1)
      InterleaveBytes(c0, c1, c2, span, t);
    else
      InterleaveWords(c0, c1, c2, span, t);
    return;
  }
#endif
  (void)kernel;
  for (int i = 0; i < span; ++i) {
    // Writes each pixel's channels as c0, c1, c2 in turn. The cast keeps only the low bits of any
    // sum beyond Sample's range.
    t[3 * i] = static_cast<Sample>(c0[i]);
    t[3 * i + 1] = static_cast<Sample>(c1[i]);
    t[3 * i + 2] = static_cast<Sample>(c2[i]);
  }
}

template void StoreSums<std::uint8_t>(const std::uint32_t*, const std::uint32_t*, const std::uint32_t*, int,
                                      std::uint8_t*, const GridKernel&);
template void StoreSums<std::uint16_t>(const std::uint32_t*, const std::uint32_t*, const std::uint32_t*, int,
                                       std::uint16_t*, const GridKernel&);

}  // namespace grid

// Takes effect at the next CodeInUse call, and so at the next ChooseKernel; kernels already chosen
// keep their code.
void LimitGridCode(GridCode limit) { grid::codeLimit = static_cast<int>(limit); }
GridCode ActiveGridCode() { return grid::CodeInUse(); }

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
  // Returned for any value that matches none of the named codes.
  return "?";
}

}  // namespace velmora
