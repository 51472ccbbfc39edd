#include "grid_mapping/grid_mapping.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

#include "grid_mapping/grid_cells.h"
#include "grid_mapping/pixel_pass.h"
#include "grid_mapping/span_kernels.h"
#include "grid_mapping/weights.h"
#include "image/levels.h"
#include "support/exception.h"
#include "support/parallel.h"

namespace velmora {
namespace {

using namespace grid;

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

// Every cell's table, before the first pixel is mapped, a cell row per work
// item. Only the bytes the pixel pass reads are kept per cell; the histogram
// and the full table are one thread's scratch.
template <typename Bitmap>
std::vector<ByteTable> AnalyseCells24(const Bitmap& source, int cols, int rows, int cellWidth, float lowShift,
                                      float highShift, float contrastLimit, int threads) {
  std::vector<ByteTable> tables(static_cast<std::size_t>(rows) * cols);
  std::vector<std::unique_ptr<TGridCell>> cellScratch(static_cast<std::size_t>(threads));
  ParallelFor(rows, threads, [&](int r, int worker) {
    std::unique_ptr<TGridCell>& cell = cellScratch[static_cast<std::size_t>(worker)];
    if (!cell) cell = std::make_unique<TGridCell>();
    for (int c = 0; c < cols; ++c) {
      const TRect cellRect = Bounds(c * cellWidth, r * cellWidth, cellWidth, cellWidth);
      if constexpr (std::is_same_v<Bitmap, TMBitmap>)
        RectHistogram(source, cellRect, nullptr, 0, cell->Histogram, LuminanceColumn::Zero);
      else
        RectHistogram(source, cellRect, cell->Histogram, LuminanceColumn::Zero);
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
  return tables;
}

// The table offsets of a span of 8-bit pixels for the kernels that read them:
// channel c's entry is at byte 256 c + sample; lanes past the span read entry 0.
void IndexBytes(const std::uint8_t* s, std::array<int, 3> byteOf, int span, int padded, SpanSums& sums) {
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

// The cell borders painted white: the cell's last row, and its last column
// when the cell is whole.
void DrawCellBorder(std::uint8_t* t, int span, int ry, int cellWidth) {
  if (ry == cellWidth - 1) {
    std::fill_n(t, 3 * span, std::uint8_t{255});
  } else if (span == cellWidth) {
    t[3 * span - 3] = t[3 * span - 2] = t[3 * span - 1] = 255;
  }
}

// Rows [y0, y1) mapped in blocks that end where progress is reported, so that
// a stop leaves every later row untouched; true when the report asked to stop.
template <typename Map>
bool MapReportedRows(int y0, int y1, int width, int cols, int cellWidth, RowProgress& report, Map& map) {
  while (y0 < y1) {
    const int end = std::min(y1, report.NextReport(y0) + 1);
    MapRows(y0, end, width, cols, cellWidth, ThreadsForPixels(static_cast<std::int64_t>(width) * (end - y0)),
            map);
    for (int y = y0; y < end; ++y)
      if (report.AfterRow(y)) return true;
    y0 = end;
  }
  return false;
}

// The 8-bit engine on either kind of bitmap; byteOf[c] is the byte of channel
// c (R, G, B) in a pixel. The caller has checked the formats.
template <typename Bitmap>
EngineOutcome MapGrid24(const Bitmap& source, Bitmap& target, std::array<int, 3> byteOf,
                        const GridParams& params, const Progress& progress, const Grid24Options& options) {
  if (source.Width() != target.Width() || source.Height() != target.Height())
    throw Exception(Res(rsGridTargetMismatch));
  const int cellWidth = params.cellWidth, filterNumber = params.filterNumber;
  const float highShift = params.highShift, lowShift = params.lowShift;
  float contrastLimit = params.contrastLimit;
  int radius = params.radius;
  const bool drawGrid = options.drawGrid;
  const std::string& caption = Res(rsGridMapping24Caption);
  if (ReportProgress(progress, caption, 0.01)) return {RunOutcome::Stopped};
  if (!(contrastLimit > 0)) contrastLimit = 0.01f;

  const int width = source.Width(), height = source.Height();
  int cols = 0, rows = 0;
  if (radius < 0) radius = 0;
  if (const int suggested = CheckGridCells(width, height, 2 * radius + 1, cols, rows, cellWidth);
      suggested != -1)
    return {RunOutcome::Refused, NotEnoughCellsText(suggested)};

  const WeightTable weights(cellWidth, radius, filterNumber, WeightScaling::k24Bit);
  if (options.tableCallback) options.tableCallback(weights.Rho(), cellWidth, radius);
  const int threads = ThreadsForPixels(static_cast<std::int64_t>(width) * height);

  const std::vector<ByteTable> tables =
      AnalyseCells24(source, cols, rows, cellWidth, lowShift, highShift, contrastLimit, threads);

  const int side = 2 * radius + 1;
  const int cellCount = side * side;
  const std::uint32_t n = weights.Normaliser(cellWidth, radius);
  if (n == 0) throw Exception(Res(rsGridNoWeights));
  const Divider divide(n, 255);
  const GridKernel kernel = ChooseKernel(8, true, cellWidth, divide);
  const WeightRows weightRows(weights, cellWidth, radius, threads, kernel.quads);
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
      // Row g's samples into `into`, the next cell's row asked for meanwhile.
      auto load = [&](int g, SpanSums& into) {
        const std::uint8_t* s = source.ScanLine(top + g) + 3 * x0;
        if (nextSpan > 0) {
          PrefetchSpan(s + 3 * cellWidth, 3 * static_cast<std::size_t>(nextSpan), false);
          PrefetchSpan(target.ScanLine(top + g) + 3 * x0 + 3 * cellWidth,
                       3 * static_cast<std::size_t>(nextSpan), true);
        }
        if (kernel.byteRows) {
#ifdef VELMORA_GRID_X86
          DeinterleaveBytes(s, span, into.Sample(channelAt[0]), into.Sample(channelAt[1]),
                            into.Sample(channelAt[2]));
#endif
        } else {
          IndexBytes(s, byteOf, span, padded, into);
        }
      };
      auto store = [&](int g, SpanSums& from) {
        std::uint8_t* t = target.ScanLine(top + g) + 3 * x0;
        StoreSums(from.Sum(channelAt[0]), from.Sum(channelAt[1]), from.Sum(channelAt[2]), span, t, kernel);
        if (drawGrid) DrawCellBorder(t, span, ry0 + g, cellWidth);
      };
      // Rows in pairs where the code can share the table reads.
      const bool pairs = kernel.quads == DenseWeights::Quads::Offset;
      for (int g = 0; g < count; ++g) {
        load(g, sums);
        if (pairs && g + 1 < count) {
          load(g + 1, m.pairSums);
          SumSpanPair8(m.around.data(), *m.group[static_cast<std::size_t>(g)],
                       *m.group[static_cast<std::size_t>(g + 1)], span, divide, sums, m.pairSums, kernel);
          store(g, sums);
          store(++g, m.pairSums);
          continue;
        }
        SumSpan<8>(m.around.data(), *m.group[static_cast<std::size_t>(g)], span, divide, sums, kernel);
        store(g, sums);
      }
    }
  };

  RowProgress report(progress, caption, height);
  const bool stop = MapReportedRows(0, height, width, cols, cellWidth, report, map);
  return {stop ? RunOutcome::Stopped : RunOutcome::Done};
}

}  // namespace

EngineOutcome GridMapping24(const TMBitmap& source, TMBitmap& target, const GridParams& params,
                            const Progress& progress, const Grid24Options& options) {
  if (source.PixelFormat() != TPixelFormat::pf24bit || target.PixelFormat() != TPixelFormat::pf24bit)
    throw Exception(Res(rsInvalidPixelFormat));
  EngineOutcome outcome = MapGrid24(source, target, {2, 1, 0}, params, progress, options);
  if (outcome.kind != RunOutcome::Refused) target.Changed();
  return outcome;
}

EngineOutcome GridMapping24(const TIEBitmap& source, TIEBitmap& target, const GridParams& params,
                            const Progress& progress, const Grid24Options& options) {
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

// The table offsets of a span of pixels for the 16-bit tables: entry k (the
// sample's upper 13 bits) is at byte 6 k, with R, G, B at 0, 2, 4; an 8-bit
// sample v reads entry 32 v. Lanes past the span read entry 0.
void IndexWords(const TIEBitmap& source, int y, int x0, int span, int padded, SpanSums& sums) {
  std::int32_t* iR = sums.Index(0);
  std::int32_t* iG = sums.Index(1);
  std::int32_t* iB = sums.Index(2);
  constexpr int entry = static_cast<int>(sizeof(CellTable16Entry));
  static_assert(entry == 6 && offsetof(CellTable16Entry, G) == 2 && offsetof(CellTable16Entry, B) == 4);
  if (source.PixelFormat() == TIEPixelFormat::ie48RGB) {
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
  for (int i = span; i < padded; ++i) iR[i] = iG[i] = iB[i] = 0;
}

}  // namespace

EngineOutcome GridMapping48(const TIEBitmap& source, TIEBitmap& target, const GridParams& params,
                            const Progress& progress, const Grid48Options& options) {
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
  if (ReportProgress(progress, caption, 0.01)) return {RunOutcome::Stopped};

  const int width = source.Width(), height = source.Height();
  int cols = 0, rows = 0;
  const int radius = std::max(params.radius, 0);
  if (const int suggested = CheckGridCells(width, height, 2 * radius + 1, cols, rows, cellWidth);
      suggested != -1)
    return {RunOutcome::Refused, NotEnoughCellsText(suggested)};

  const WeightTable weights(cellWidth, radius, filterNumber, WeightScaling::k48Bit);
  const std::uint32_t norm = weights.Normaliser(cellWidth, radius);
  if (norm == 0) throw Exception(Res(rsGridNoWeights));
  if (!(contrastLimit > 0)) contrastLimit = 0.01f;

  const int threads = ThreadsForPixels(static_cast<std::int64_t>(width) * height);
  const Cell16Params cellParams{contrastLimit, highShift, lowShift, castDivisor};
  const bool wide = source.PixelFormat() == TIEPixelFormat::ie48RGB;
  const Divider divide(norm, 65535);
  const GridKernel kernel = ChooseKernel(16, !wide, cellWidth, divide);
  // byte rows look entries up in the split tables
  const bool split = kernel.byteRows;
  CellBand band(source, cols, cellWidth, radius, cellParams, threads, split);
  const int side = 2 * radius + 1;
  const int cellCount = side * side;
  const WeightRows weightRows(weights, cellWidth, radius, threads, kernel.quads);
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
          IndexWords(source, y, x0, span, spanGroups * DenseWeights::kLanes, m.sums);
        }
        SumSpan<16>(m.around.data(), *m.group[static_cast<std::size_t>(g)], span, divide, m.sums, kernel);
        StoreSums(m.sums.Sum(0), m.sums.Sum(1), m.sums.Sum(2), span, target.ScanLine16(y) + 3 * x0, kernel);
      }
    }
  };

  RowProgress report(progress, caption, height);
  bool stop = false;
  for (int cy = 0; cy < rows && !stop; ++cy) {
    band.ReleaseAbove(cy - radius);
    for (int dr = -radius; dr <= radius; ++dr) band.Require(Mirror(cy + dr, rows));
    stop = MapReportedRows(cy * cellWidth, std::min(height, (cy + 1) * cellWidth), width, cols, cellWidth,
                           report, map);
  }
  if (GridMapping48Stats* stats = options.stats) {
    stats->cellsComputed = band.CellsComputed();
    stats->maxCellRowsHeld = band.MaxRowsHeld();
    stats->tableBytes = band.Bytes();
  }
  return {stop ? RunOutcome::Stopped : RunOutcome::Done};
}

}  // namespace velmora
