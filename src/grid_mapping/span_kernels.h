#pragma once
// The pixel pass's kernels: a span of one cell's pixels in a row, mapped
// through the tables of the cells around it. There is one implementation per
// instruction set and every one gives the portable code's bytes; a run picks
// its own once with ChooseKernel.
#include <cstdint>

#include "grid_mapping/dense_weights.h"
#include "grid_mapping/grid_mapping.h"

#if defined(__x86_64__) || defined(__i386__)
#define VELMORA_GRID_X86 1
#endif

namespace velmora::grid {

// The best code the processor has, capped by LimitGridCode.
GridCode CodeInUse();

// The AVX-512 code works on chunks of 64 pixels: for smaller cells most lanes
// would lie beyond the span.
constexpr int kWideCodeCellWidth = 32;

// How one run's pixel pass works.
struct GridKernel {
  GridCode code = GridCode::Portable;
  // The AVX-512 code: a span's samples are split into byte rows
  // (SpanSums::Sample) and its sums put back together by permutes; the other
  // kernels read table offsets (SpanSums::Index).
  bool byteRows = false;
  // What the weight rows prepare for the VNNI code.
  DenseWeights::Quads quads = DenseWeights::Quads::None;
};

// bits: the size of a table entry (8 or 16). byteSource: the source has 8-bit
// samples; byte permutes need tables of 256 entries.
GridKernel ChooseKernel(int bits, bool byteSource, int cellWidth, const Divider& divide);

// The mapped values of the first `span` pixels of a span, per channel in
// s.Sum(c): the sum over the used cells of weight * table entry, divided by the
// normaliser. Channel c of cell k's entry for a pixel is the word of `Bits`
// bits at tables[k] + s.Index(c) (the index holds the channel's offset); with
// byte rows, the entry of sample s.Sample(c) in a table of 256 entries per
// channel (for 16 bits, low bytes and then high bytes).
template <int Bits>
void SumSpan(const std::uint8_t* const* tables, const DenseWeights& w, int span, const Divider& divide,
             SpanSums& s, const GridKernel& kernel);

// SumSpan<8> for two pixel rows of one span, which read the same tables; the
// AVX-512 VNNI code looks each table up for both rows at once.
void SumSpanPair8(const std::uint8_t* const* tables, const DenseWeights& w0, const DenseWeights& w1, int span,
                  const Divider& divide, SpanSums& s0, SpanSums& s1, const GridKernel& kernel);

// The mapped values of a span as pixels of three samples, in the order of the
// three rows.
template <typename Sample>
void StoreSums(const std::uint32_t* c0, const std::uint32_t* c1, const std::uint32_t* c2, int span, Sample* t,
               const GridKernel& kernel);

// The kernels, `groups` groups of eight pixels or `chunks` chunks of 64.
template <int Bits>
void SumSpanPortable(const std::uint8_t* const* tables, const DenseWeights& w, int groups,
                     const Divider& divide, SpanSums& s);
#ifdef VELMORA_GRID_X86
template <int Bits>
void SumSpanAvx2(const std::uint8_t* const* tables, const DenseWeights& w, int groups, const Divider& divide,
                 SpanSums& s);
// vnni: with the VNNI dot products where the row's weights allow them.
template <int Bits>
void SumSpanAvx512(const std::uint8_t* const* tables, const DenseWeights& w, int chunks,
                   const Divider& divide, SpanSums& s, bool vnni);
// SumSpanPair8's VNNI code; false (nothing done) unless both rows' weights
// are offset digits.
bool SumSpanPairAvx512(const std::uint8_t* const* tables, const DenseWeights& w0, const DenseWeights& w1,
                       int chunks, const Divider& divide, SpanSums& s0, SpanSums& s1);
// The pixels of a span split into one row of bytes per sample, for byte rows.
void DeinterleaveBytes(const std::uint8_t* source, int span, std::uint8_t* c0, std::uint8_t* c1,
                       std::uint8_t* c2);

void InterleaveBytes(const std::uint32_t* c0, const std::uint32_t* c1, const std::uint32_t* c2, int span,
                     std::uint8_t* t);
void InterleaveWords(const std::uint32_t* c0, const std::uint32_t* c1, const std::uint32_t* c2, int span,
                     std::uint16_t* t);
#endif

}  // namespace velmora::grid
