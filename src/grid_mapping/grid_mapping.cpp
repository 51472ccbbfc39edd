#include "grid_mapping/grid_mapping.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "grid_mapping/grid_cells.h"
#include "grid_mapping/weights.h"
#include "image/levels.h"
#include "support/exception.h"
#include "support/near.h"

namespace velmora {
namespace {

// sum / n rounded to nearest, ties to even.
inline std::uint32_t NearDiv(std::uint32_t sum, std::uint32_t n) {
  std::uint32_t q = sum / n;
  const std::uint64_t r2 = 2 * static_cast<std::uint64_t>(sum - q * n);
  if (r2 > n || (r2 == n && (q & 1))) ++q;
  return q;
}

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

 private:
  const Progress& progress_;
  const std::string& caption_;
  int height_;
  std::int64_t last_ = -1;
};

// The non-zero weights of the (2R + 1)^2 cells for every horizontal position in
// a cell, for one pixel row. Far cells often weigh nothing (about a fifth of
// them with the spline), and skipping them changes no sum.
class RowWeights {
 public:
  RowWeights(int cellWidth, int radius)
      : cellWidth_(cellWidth), radius_(radius), cells_((2 * radius + 1) * (2 * radius + 1)),
        weight_(static_cast<std::size_t>(cellWidth) * cells_), index_(weight_.size()), count_(cellWidth) {}

  void Fill(const WeightTable& weights, int ry) {
    const int half = cellWidth_ / 2;
    for (int rx = 0; rx < cellWidth_; ++rx) {
      std::uint32_t* w = &weight_[static_cast<std::size_t>(rx) * cells_];
      std::uint32_t* k = &index_[static_cast<std::size_t>(rx) * cells_];
      int n = 0;
      for (int dr = -radius_; dr <= radius_; ++dr) {
        const std::int32_t* row = weights.Row(dr * cellWidth_ + half - ry);
        for (int dc = -radius_; dc <= radius_; ++dc) {
          const std::int32_t v = row[std::abs(dc * cellWidth_ + half - rx)];
          if (v == 0) continue;
          w[n] = static_cast<std::uint32_t>(v);
          k[n] = static_cast<std::uint32_t>((dr + radius_) * (2 * radius_ + 1) + dc + radius_);
          ++n;
        }
      }
      count_[rx] = n;
    }
  }
  int Count(int rx) const { return count_[rx]; }
  const std::uint32_t* Weights(int rx) const { return &weight_[static_cast<std::size_t>(rx) * cells_]; }
  const std::uint32_t* Cells(int rx) const { return &index_[static_cast<std::size_t>(rx) * cells_]; }

 private:
  int cellWidth_, radius_, cells_;
  std::vector<std::uint32_t> weight_;
  std::vector<std::uint32_t> index_;
  std::vector<int> count_;
};

// The 8-bit cell's table reduced to the bytes the pixel pass reads: R, G, B columns.
struct ByteTable {
  std::uint8_t R[256], G[256], B[256];
};

struct TGridCell {
  LevelPoint Dark;
  LevelPoint Bright;
  float SteepestSlope = 0;
  float HighShift = 0;
  float LowShift = 0;
  ChannelHistogram Histogram;
  LevelTable Table;
};

}  // namespace

bool GridMapping24(const TMBitmap& source, TMBitmap& target, int radius, const Progress& progress,
                   const GridTableCallback& tableCallback, bool interactive, float contrastLimit, float highShift,
                   float lowShift, int filterNumber, bool drawGrid, int cellWidth) {
  HookWarning().clear();
  if (source.PixelFormat() != TPixelFormat::pf24bit || target.PixelFormat() != TPixelFormat::pf24bit)
    throw Exception(Res(rsInvalidPixelFormat));
  if (source.Width() != target.Width() || source.Height() != target.Height())
    throw Exception(Res(rsGridTargetMismatch));
  const std::string& caption = Res(rsGridMapping24Caption);
  if (ReportProgress(progress, caption, 0.01)) return false;
  if (!(contrastLimit > 0)) contrastLimit = 0.01f;

  const int width = source.Width(), height = source.Height();
  int cols = 0, rows = 0;
  if (radius < 0) radius = 0;
  if (CheckGridCells(width, height, 2 * radius + 1, cols, rows, cellWidth) != -1) {
    ReportGridFailure(interactive);
    return false;
  }

  const WeightTable weights(cellWidth, radius, filterNumber, WeightScaling::k24Bit);
  if (tableCallback) tableCallback(weights.Rho(), cellWidth, radius);

  // Cell analysis: every cell before the first pixel. Only the bytes the pixel
  // pass reads are kept per cell; the histogram and the full table are scratch.
  std::vector<ByteTable> tables(static_cast<std::size_t>(rows) * cols);
  auto cell = std::make_unique<TGridCell>();
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      RectHistogram(source, Bounds(c * cellWidth, r * cellWidth, cellWidth, cellWidth), nullptr, 0, cell->Histogram);
      LevelPoint dark, bright;  // both (0, 0, 0) unless the histogram holds something usable
      FindLevelPoints(cell->Histogram, lowShift, highShift, dark, bright);
      float steepest = -1;
      LimitSlope(dark.B, bright.B, 255, contrastLimit, steepest);
      LimitSlope(dark.R, bright.R, 255, contrastLimit, steepest);
      LimitSlope(dark.G, bright.G, 255, contrastLimit, steepest);
      cell->Dark = dark;
      cell->Bright = bright;
      cell->SteepestSlope = steepest;
      cell->HighShift = highShift;
      cell->LowShift = lowShift;
      cell->Table.SetIdentity();
      BuildLevelTable(cell->Table, dark, bright);
      ByteTable& bytes = tables[static_cast<std::size_t>(r) * cols + c];
      for (int v = 0; v < 256; ++v) {
        bytes.R[v] = static_cast<std::uint8_t>(cell->Table[v][kChR] & 0xFF);
        bytes.G[v] = static_cast<std::uint8_t>(cell->Table[v][kChG] & 0xFF);
        bytes.B[v] = static_cast<std::uint8_t>(cell->Table[v][kChB] & 0xFF);
      }
    }

  const int side = 2 * radius + 1;
  const int cellCount = side * side;
  const std::uint32_t n = weights.Normaliser(cellWidth, radius);
  if (n == 0) throw Exception(Res(rsGridNoWeights));
  RowWeights rowWeights(cellWidth, radius);
  std::vector<const ByteTable*> around(cellCount);
  RowProgress report(progress, caption, height);

  for (int y = 0; y < height; ++y) {
    const int cy = y / cellWidth, ry = y % cellWidth;
    rowWeights.Fill(weights, ry);
    const std::uint8_t* s = source.ScanLine(y);
    std::uint8_t* t = target.ScanLine(y);
    const bool gridRow = drawGrid && ry == cellWidth - 1;
    for (int cx = 0, x0 = 0; x0 < width; ++cx, x0 += cellWidth) {
      for (int dr = -radius; dr <= radius; ++dr) {
        const int r = Mirror(cy + dr, rows);
        for (int dc = -radius; dc <= radius; ++dc)
          around[(dr + radius) * side + dc + radius] = &tables[static_cast<std::size_t>(r) * cols + Mirror(cx + dc, cols)];
      }
      const int x1 = std::min(x0 + cellWidth, width);
      const ByteTable* const* cells = around.data();
      for (int x = x0; x < x1; ++x, s += 3, t += 3) {
        const int rx = x - x0;
        if (gridRow || (drawGrid && rx == cellWidth - 1)) {
          t[0] = t[1] = t[2] = 255;
          continue;
        }
        const unsigned b = s[0], g = s[1], r = s[2];
        const std::uint32_t* w = rowWeights.Weights(rx);
        const std::uint32_t* k = rowWeights.Cells(rx);
        std::uint32_t sumR = 0, sumG = 0, sumB = 0;
        for (int j = 0, count = rowWeights.Count(rx); j < count; ++j) {
          const ByteTable& table = *cells[k[j]];
          sumR += w[j] * table.R[r];
          sumG += w[j] * table.G[g];
          sumB += w[j] * table.B[b];
        }
        t[0] = static_cast<std::uint8_t>(std::min<std::uint32_t>(NearDiv(sumB, n), 255));
        t[1] = static_cast<std::uint8_t>(std::min<std::uint32_t>(NearDiv(sumG, n), 255));
        t[2] = static_cast<std::uint8_t>(std::min<std::uint32_t>(NearDiv(sumR, n), 255));
      }
    }
    if (report.AfterRow(y)) break;
  }
  target.Changed();
  return true;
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

// Pixel rows the 16-bit engine maps together within one cell row.
constexpr int kGroupRows = 16;

// The cell rows that hold tables: a ring of 2R + 1 slots, so that the memory
// depends on the number of cell columns only.
class CellBand {
 public:
  CellBand(const TIEBitmap& source, int cols, int cellWidth, int radius, const Cell16Params& params)
      : source_(source), cols_(cols), cellWidth_(cellWidth), slots_(2 * radius + 1), params_(params),
        slotRow_(slots_, -1), computed_(static_cast<std::size_t>(slots_) * cols, 0),
        tables_(static_cast<std::size_t>(slots_) * cols), cells_(static_cast<std::size_t>(slots_) * cols) {}

  std::size_t Bytes() const {
    return tables_.size() * sizeof(TCellTable16) + cells_.size() * sizeof(TGridCell16) + computed_.size() +
           Cell16Analyser::kScratchBytes;
  }

  // Drops every cell row above `firstKept`.
  void ReleaseAbove(int firstKept) {
    for (int s = 0; s < slots_; ++s)
      if (slotRow_[s] >= 0 && slotRow_[s] < firstKept) Reset(s, -1);
  }

  const TCellTable16* Table(int r, int c) {
    const int s = r % slots_;
    if (slotRow_[s] != r) Reset(s, r);
    const std::size_t i = static_cast<std::size_t>(s) * cols_ + c;
    if (!computed_[i]) {
      const CellRect rect{c * cellWidth_, r * cellWidth_, c * cellWidth_ + cellWidth_, r * cellWidth_ + cellWidth_};
      analyser_.Compute(source_, rect, params_, cells_[i], tables_[i]);
      computed_[i] = 1;
      ++cellsComputed_;
    }
    return &tables_[i];
  }

  int CellsComputed() const { return cellsComputed_; }
  int MaxRowsHeld() const { return maxRowsHeld_; }

 private:
  void Reset(int s, int row) {
    slotRow_[s] = row;
    std::fill(computed_.begin() + static_cast<std::ptrdiff_t>(s) * cols_,
              computed_.begin() + static_cast<std::ptrdiff_t>(s + 1) * cols_, 0);
    if (row >= 0) {
      int held = 0;
      for (int r : slotRow_) held += r >= 0;
      maxRowsHeld_ = std::max(maxRowsHeld_, held);
    }
  }

  const TIEBitmap& source_;
  int cols_, cellWidth_, slots_;
  Cell16Params params_;
  std::vector<int> slotRow_;
  std::vector<std::uint8_t> computed_;
  std::vector<TCellTable16> tables_;
  std::vector<TGridCell16> cells_;
  Cell16Analyser analyser_;
  int cellsComputed_ = 0;
  int maxRowsHeld_ = 0;
};

}  // namespace

bool GridMapping48(const TIEBitmap& source, TIEBitmap& target, int cellWidth, const Progress& progress,
                   bool interactive, bool statistics, float castDivisor, float contrastLimit, float highShift,
                   float lowShift, int filterNumber, bool drawGrid, int n, GridMapping48Stats* stats) {
  HookWarning().clear();
  // A 24-bit source is read as its 48-bit form (v * 256) row by row instead of
  // through a full converted copy; the results are the same.
  if (source.PixelFormat() != TIEPixelFormat::ie24RGB && source.PixelFormat() != TIEPixelFormat::ie48RGB)
    throw Exception(Res(rsInvalidPixelFormat));
  if (target.PixelFormat() != TIEPixelFormat::ie48RGB || target.Width() != source.Width() ||
      target.Height() != source.Height())
    throw Exception(Res(rsGridTargetMismatch));
  const std::string& caption = Res(rsGridMapping48Caption);
  if (ReportProgress(progress, caption, 0.01)) return false;

  const int width = source.Width(), height = source.Height();
  int cols = 0, rows = 0;
  if (n < 1) n = 1;
  if (CheckGridCells(width, height, n, cols, rows, cellWidth) != -1) {
    ReportGridFailure(interactive);
    return false;
  }

  const int radius = n / 2;
  const WeightTable weights(cellWidth, radius, filterNumber, WeightScaling::k48Bit);
  const std::uint32_t norm = weights.Normaliser(cellWidth, radius);
  if (norm == 0) throw Exception(Res(rsGridNoWeights));
  if (!(contrastLimit > 0)) contrastLimit = 0.01f;

  const Cell16Params params{contrastLimit, highShift, lowShift, castDivisor};
  CellBand band(source, cols, cellWidth, radius, params);
  const int side = 2 * radius + 1;
  const int cellCount = side * side;
  // Rows are mapped in groups inside one cell row, cell by cell, so that the
  // tables around a cell serve a block of pixels rather than one row's span:
  // small cells' tables do not stay in the cache from one row to the next. A
  // group is finished in scratch and copied out row by row with the progress
  // report, so a stop still leaves the rows after it untouched.
  const int groupRows = std::min(cellWidth, kGroupRows);
  const std::size_t rowSamples = static_cast<std::size_t>(width) * 3;
  std::vector<RowWeights> rowWeights(groupRows, RowWeights(cellWidth, radius));
  std::vector<const TCellTable16*> around(cellCount);
  std::vector<std::uint16_t> mapped(groupRows * rowSamples);
  std::vector<std::uint16_t> widened;  // source rows in 16 bits when the source has 8
  if (source.PixelFormat() == TIEPixelFormat::ie24RGB) widened.resize(groupRows * rowSamples);
  std::array<const std::uint16_t*, kGroupRows> sourceRows{};
  RowProgress report(progress, caption, height);

  for (int y0 = 0, count = 0; y0 < height; y0 += count) {
    const int cy = y0 / cellWidth, ry0 = y0 % cellWidth;
    count = std::min({groupRows, cellWidth - ry0, height - y0});
    band.ReleaseAbove(cy - radius);
    for (int g = 0; g < count; ++g) {
      rowWeights[g].Fill(weights, ry0 + g);
      if (widened.empty()) {
        sourceRows[g] = source.ScanLine16(y0 + g);
      } else {
        const std::uint8_t* b = source.ScanLine(y0 + g);
        std::uint16_t* w = &widened[g * rowSamples];
        for (std::size_t i = 0; i < rowSamples; ++i) w[i] = static_cast<std::uint16_t>(b[i] << 8);
        sourceRows[g] = w;
      }
    }
    for (int cx = 0, x0 = 0; x0 < width; ++cx, x0 += cellWidth) {
      for (int dr = -radius; dr <= radius; ++dr) {
        const int r = Mirror(cy + dr, rows);
        for (int dc = -radius; dc <= radius; ++dc)
          around[(dr + radius) * side + dc + radius] = band.Table(r, Mirror(cx + dc, cols));
      }
      const int x1 = std::min(x0 + cellWidth, width);
      const TCellTable16* const* cells = around.data();
      for (int g = 0; g < count; ++g) {
        const RowWeights& rw = rowWeights[g];
        const std::uint16_t* s = sourceRows[g] + 3 * x0;
        std::uint16_t* t = &mapped[g * rowSamples + 3 * x0];
        for (int x = x0; x < x1; ++x, s += 3, t += 3) {
          const unsigned r = s[0] >> 3, gr = s[1] >> 3, b = s[2] >> 3;
          const std::uint32_t* w = rw.Weights(x - x0);
          const std::uint32_t* k = rw.Cells(x - x0);
          std::uint32_t sumR = 0, sumG = 0, sumB = 0;
          for (int j = 0, used = rw.Count(x - x0); j < used; ++j) {
            const TCellTable16& table = *cells[k[j]];
            sumR += w[j] * table[r].R;
            sumG += w[j] * table[gr].G;
            sumB += w[j] * table[b].B;
          }
          t[0] = static_cast<std::uint16_t>(std::min<std::uint32_t>(NearDiv(sumR, norm), 65535));
          t[1] = static_cast<std::uint16_t>(std::min<std::uint32_t>(NearDiv(sumG, norm), 65535));
          t[2] = static_cast<std::uint16_t>(std::min<std::uint32_t>(NearDiv(sumB, norm), 65535));
        }
      }
    }
    bool stop = false;
    for (int g = 0; g < count && !stop; ++g) {
      std::copy_n(&mapped[g * rowSamples], rowSamples, target.ScanLine16(y0 + g));
      stop = report.AfterRow(y0 + g);
    }
    if (stop) break;
  }
  (void)statistics;
  (void)drawGrid;  // the 16-bit engine draws no grid
  if (stats) {
    stats->cellsComputed = band.CellsComputed();
    stats->maxCellRowsHeld = band.MaxRowsHeld();
    stats->tableBytes = band.Bytes();
  }
  return true;
}

}  // namespace velmora
