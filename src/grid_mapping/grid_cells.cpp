#include "grid_mapping/grid_cells.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>
#include <string>

#include "support/exception.h"
#include "support/near.h"
#include "support/progress.h"

namespace velmora {
namespace {

// Indices into the B, G, R, L point arrays.
constexpr int kB = 0, kG = 1, kR = 2, kL = 3;

// a / b rounded to nearest, ties to even, exactly.
std::uint64_t NearDiv(std::uint64_t a, std::uint64_t b) {
  std::uint64_t q = a / b;
  const std::uint64_t r2 = 2 * (a % b);
  if (r2 > b || (r2 == b && (q & 1))) ++q;
  return q;
}

}  // namespace

int CheckGridCells(int width, int height, int n, int& cols, int& rows, int cellWidth) {
  if (cellWidth < 1) throw Exception("invalid cell width " + std::to_string(cellWidth));
  cols = (width + cellWidth - 1) / cellWidth;
  rows = (height + cellWidth - 1) / cellWidth;
  if (n < cols - 1 && n < rows - 1) return -1;
  // The width named must itself pass: round(side / (n + 1)) may leave one cell short.
  return LargestCellWidth(width, height, n);
}

std::string NotEnoughCellsText(int suggestedWidth) {
  return Res(rsGridNotEnoughCells) + "\r\n" + Res(rsGridMaxCellWidth) + std::to_string(suggestedWidth);
}

int LargestCellWidth(int width, int height, int n) {
  // ceil(m / f) ≥ n + 2 ⇔ f < m / (n + 1) ⇔ f ≤ (m − 1) / (n + 1).
  const int m = std::min(width, height);
  return m < 1 || n < 0 ? 0 : (m - 1) / (n + 1);
}

void LimitSlope(int& low, int& high, int maxValue, float limit, float& steepest) {
  float slope = high == low ? static_cast<float>(limit + 1.0)
                            : static_cast<float>(static_cast<double>(maxValue) / (high - low));
  if (slope > limit) {
    const int mid = Near32(low + (high - low) / 2.0);
    const float half = static_cast<float>(maxValue / (2.0 * limit));
    low = Near32(mid - static_cast<double>(half));
    high = Near32(mid + static_cast<double>(half));
    if (low < 0) {
      low = 0;
      high = Near32(2.0 * half);
    }
    if (high > maxValue) {
      high = maxValue;
      low = maxValue - Near32(2.0 * half);
    }
    slope = high == low ? limit : static_cast<float>(static_cast<double>(maxValue) / (high - low));
  }
  if (slope > steepest) steepest = slope;
}

void LimitSlopeAtMean(float& slope, float& low, float& high, int maxValue, int mean, float limit) {
  slope = high == low ? static_cast<float>(limit + 1.0)
                      : static_cast<float>(maxValue / (static_cast<double>(high) - low));
  if (slope > limit) {
    slope = limit;
    const double d = mean - static_cast<double>(limit) * mean;
    low = static_cast<float>(-d / limit);
    high = static_cast<float>((maxValue - d) / limit);
  }
}

namespace {

CellRect Clipped(const TIEBitmap& bitmap, CellRect rect) {
  return {std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, bitmap.Width()),
          std::min(rect.bottom, bitmap.Height())};
}

// Calls count(r, g, b) for every pixel of the rectangle clipped to the 8-bit
// image, with its samples as they are.
template <typename Count>
void ForEachPixel8(const TIEBitmap& bitmap, CellRect rect, Count&& count) {
  const CellRect c = Clipped(bitmap, rect);
  for (int y = c.top; y < c.bottom; ++y) {
    const std::uint8_t* p = bitmap.ScanLine(y) + 3 * c.left;
    for (int x = c.left; x < c.right; ++x, p += 3) count(p[0], p[1], p[2]);
  }
}

// The same for any image in 16 bits; an 8-bit sample v is read as v * 256.
template <typename Count>
void ForEachPixel16(const TIEBitmap& bitmap, CellRect rect, Count&& count) {
  if (bitmap.PixelFormat() != TIEPixelFormat::ie48RGB)
    return ForEachPixel8(bitmap, rect, [&](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
      count(r << 8, g << 8, b << 8);
    });
  const CellRect c = Clipped(bitmap, rect);
  for (int y = c.top; y < c.bottom; ++y) {
    const std::uint16_t* p = bitmap.ScanLine16(y) + 3 * c.left;
    for (int x = c.left; x < c.right; ++x, p += 3) count(p[0], p[1], p[2]);
  }
}

inline std::uint32_t Luminance16(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return (30 * r + 59 * g + 11 * b) / 100;
}

// The rows of a histogram that may hold counts, ascending. Every row left out
// is all zero, so leaving it out changes no sum and no scan: a cell of a few
// pixels is analysed in the time of its rows instead of all 65536.
using RowList = std::span<const std::uint16_t>;

std::vector<std::uint16_t> NonZeroRows(const ChannelHistogram16& histogram) {
  std::vector<std::uint16_t> rows;
  for (int v = 0; v < 65536; ++v) {
    const ChannelHistogram16Row& row = histogram[v];
    if (row.R | row.G | row.B | row.L) rows.push_back(static_cast<std::uint16_t>(v));
  }
  return rows;
}

void MeansOverRows(const ChannelHistogram16& histogram, RowList rows, std::array<std::int32_t, 4>& means) {
  // Means in the order R, G, B, L; `found` marks those computed so far.
  std::array<std::uint64_t, 4> sum{}, count{};
  std::array<bool, 4> found{};
  auto accumulate = [&](int from, int to, int channels) {
    sum = {};
    count = {};
    for (const int v : rows) {
      if (v < from || v > to) continue;
      const ChannelHistogram16Row& row = histogram[v];
      const std::uint32_t c[4] = {row.R, row.G, row.B, row.L};
      for (int i = 0; i < channels; ++i) {
        sum[i] += static_cast<std::uint64_t>(v) * c[i];
        count[i] += c[i];
      }
    }
    for (int i = 0; i < channels; ++i)
      if (!found[i] && count[i] > 0) {
        means[i] = static_cast<std::int32_t>(NearDiv(sum[i], count[i]));
        found[i] = true;
      }
  };
  means = {0, 0, 0, 0};
  accumulate(5, 65530, 4);
  if (!found[0] || !found[1] || !found[2]) accumulate(0, 5, 3);
  if (!found[0] || !found[1] || !found[2]) accumulate(65530, 65535, 3);
}

// One scan for the dark (upwards) or bright (downwards) points; rows without a
// luminance count take no part.
void ScanLevelPoints16(const ChannelHistogram16& histogram, RowList rows,
                       const std::array<std::uint64_t, 4>& totals, float percentage, bool upwards,
                       std::array<float, 4>& points) {
  // Thresholds and sums in the order R, G, B, L; `slot` maps them to B, G, R, L.
  constexpr int slot[4] = {kR, kG, kB, kL};
  std::array<std::int64_t, 4> threshold;
  for (int i = 0; i < 4; ++i) threshold[i] = Near(static_cast<double>(totals[i]) * percentage / 100.0);
  std::array<std::uint64_t, 4> running{};
  std::array<bool, 4> done{};
  int remaining = 4;
  const std::size_t n = rows.size();
  for (std::size_t step = 0; step < n && remaining > 0; ++step) {
    const int v = rows[upwards ? step : n - 1 - step];
    if (v < 5 || v > 65530) continue;
    const ChannelHistogram16Row& row = histogram[v];
    if (row.L == 0) continue;
    const std::uint32_t c[4] = {row.R, row.G, row.B, row.L};
    for (int i = 0; i < 4; ++i) {
      running[i] += c[i];
      if (!done[i] && static_cast<std::int64_t>(running[i]) > threshold[i]) {
        points[slot[i]] = static_cast<float>(v);
        done[i] = true;
        --remaining;
      }
    }
  }
}

void ReduceCast16(std::array<float, 4>& point, float castDivisor) {
  const double p = point[kL];
  const double dg = p - point[kG], dr = p - point[kR], db = p - point[kB];
  const double d2 = dg * dg + dr * dr + db * db;
  float w = static_cast<float>(std::sqrt(std::sqrt(d2)) / 2.0 / castDivisor);
  if (w < 1.0f) w = 1.0f;
  for (int c : {kB, kG, kR}) {
    const float diff = point[kL] - point[c];
    const double v = p - static_cast<double>(Near(diff / static_cast<double>(w)));
    point[c] = static_cast<float>(std::clamp(v, 0.0, 65535.0));
  }
}

void LevelPointsOverRows(const ChannelHistogram16& histogram, RowList rows, float lowShift, float highShift,
                         float castDivisor, std::array<float, 4>& dark, std::array<float, 4>& bright) {
  std::array<std::uint64_t, 4> totals{};  // R, G, B, L
  for (const int v : rows) {
    if (v < 5 || v > 65530) continue;
    totals[0] += histogram[v].R;
    totals[1] += histogram[v].G;
    totals[2] += histogram[v].B;
    totals[3] += histogram[v].L;
  }
  if (totals[3] == 0) return;
  for (int i = 0; i < 3; ++i)
    if (totals[i] == 0) totals[i] = 1;
  dark = {0, 0, 0, 0};
  bright = {65535, 65535, 65535, 65535};
  ScanLevelPoints16(histogram, rows, totals, lowShift, true, dark);
  ScanLevelPoints16(histogram, rows, totals, highShift, false, bright);
  ReduceCast16(dark, castDivisor);
  ReduceCast16(bright, castDivisor);
}

// Everything after the histogram: means, level points, contrast limit, and the
// table when one is asked for.
void AnalyseHistogram16(const ChannelHistogram16& histogram, RowList rows, const Cell16Params& params,
                        TGridCell16& cell, TCellTable16* table) {
  cell = TGridCell16{};
  MeansOverRows(histogram, rows, cell.means);
  LevelPointsOverRows(histogram, rows, params.lowShift, params.highShift, params.castDivisor, cell.dark,
                      cell.bright);
  // Means are R, G, B, L; points and slopes B, G, R.
  LimitSlopeAtMean(cell.slope[kB], cell.dark[kB], cell.bright[kB], 65535, cell.means[2],
                   params.contrastLimit);
  LimitSlopeAtMean(cell.slope[kR], cell.dark[kR], cell.bright[kR], 65535, cell.means[0],
                   params.contrastLimit);
  LimitSlopeAtMean(cell.slope[kG], cell.dark[kG], cell.bright[kG], 65535, cell.means[1],
                   params.contrastLimit);
  if (table) BuildLevelTable16(cell.dark, cell.bright, *table);
}

}  // namespace

void RectHistogram16(const TIEBitmap& bitmap, CellRect rect, ChannelHistogram16& histogram) {
  std::fill(histogram.begin(), histogram.end(), ChannelHistogram16Row{0, 0, 0, 0});
  ForEachPixel16(bitmap, rect, [&histogram](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    ++histogram[r].R;
    ++histogram[g].G;
    ++histogram[b].B;
    ++histogram[Luminance16(r, g, b)].L;
  });
}

void ChannelMeans16(const ChannelHistogram16& histogram, std::array<std::int32_t, 4>& means) {
  MeansOverRows(histogram, NonZeroRows(histogram), means);
}

void FindLevelPoints16(const ChannelHistogram16& histogram, float lowShift, float highShift,
                       float castDivisor, std::array<float, 4>& dark, std::array<float, 4>& bright) {
  LevelPointsOverRows(histogram, NonZeroRows(histogram), lowShift, highShift, castDivisor, dark, bright);
}

namespace {

// x rounded to nearest, ties to even, capped at 65535, for 0 <= x < 2^52: what
// Near gives in the default rounding mode, without a library call per entry.
inline std::uint16_t RoundedLevel(double x) {
  std::int64_t q = static_cast<std::int64_t>(x);
  const double fraction = x - static_cast<double>(q);  // exact below 2^52
  if (fraction > 0.5 || (fraction == 0.5 && (q & 1))) ++q;
  return static_cast<std::uint16_t>(std::min<std::int64_t>(q, 65535));
}

// One channel's column of a cell table: entry k maps the level 8 k.
class LevelColumn16 {
 public:
  LevelColumn16(int lo, int hi)
      : lo_(lo),
        first_(lo / 8),
        last_(hi / 8),
        flat_(hi <= lo),
        scale_(flat_ ? 0.0f : static_cast<float>(65535.0 / (hi - lo))) {}
  std::uint16_t operator()(int k) const {
    if (flat_) return static_cast<std::uint16_t>(lo_);
    if (k < first_) return 0;
    if (k > last_) return 65535;
    const int n = 8 * k - lo_;  // below the dark point the rounded level is 0 at most
    return n <= 0 ? 0 : RoundedLevel(static_cast<double>(n) * scale_);
  }
  void Fill(std::uint16_t* column) const {
    if (flat_) {
      std::fill(column, column + kCellTable16Size, static_cast<std::uint16_t>(lo_));
      return;
    }
    std::fill(column, column + first_, std::uint16_t{0});
    for (int k = first_; k <= last_; ++k) column[k] = (*this)(k);
    std::fill(column + last_ + 1, column + kCellTable16Size, std::uint16_t{65535});
  }

 private:
  int lo_, first_, last_;
  bool flat_;
  float scale_;
};

// The columns of R, G and B; false when all three are flat (the table is then
// all zero).
bool LevelColumns16(const std::array<float, 4>& dark, const std::array<float, 4>& bright,
                    std::array<LevelColumn16, 3>& columns) {
  int lo[3], hi[3];  // R, G, B
  const int channel[3] = {kR, kG, kB};
  for (int i = 0; i < 3; ++i) {
    lo[i] = Near32(std::clamp(static_cast<double>(dark[channel[i]]), 0.0, 65535.0));
    hi[i] = Near32(std::clamp(static_cast<double>(bright[channel[i]]), 0.0, 65535.0));
  }
  columns = {LevelColumn16(lo[0], hi[0]), LevelColumn16(lo[1], hi[1]), LevelColumn16(lo[2], hi[2])};
  return !(lo[0] == hi[0] && lo[1] == hi[1] && lo[2] == hi[2]);
}

}  // namespace

void BuildLevelTable16(const std::array<float, 4>& dark, const std::array<float, 4>& bright,
                       TCellTable16& table) {
  std::array<LevelColumn16, 3> columns{LevelColumn16(0, 0), LevelColumn16(0, 0), LevelColumn16(0, 0)};
  if (!LevelColumns16(dark, bright, columns)) {
    std::fill(table.begin(), table.end(), CellTable16Entry{0, 0, 0});
    return;
  }
  // Contiguous columns first, then every entry written once.
  std::uint16_t column[3][kCellTable16Size];
  for (int i = 0; i < 3; ++i) columns[static_cast<std::size_t>(i)].Fill(column[i]);
  for (int k = 0; k < kCellTable16Size; ++k)
    table[k] = CellTable16Entry{column[0][k], column[1][k], column[2][k]};
}

void LevelTableEntries16(const std::array<float, 4>& dark, const std::array<float, 4>& bright, int step,
                         int count, CellTable16Entry* entries) {
  std::array<LevelColumn16, 3> columns{LevelColumn16(0, 0), LevelColumn16(0, 0), LevelColumn16(0, 0)};
  const bool any = LevelColumns16(dark, bright, columns);
  for (int i = 0; i < count; ++i) {
    const int k = i * step;
    entries[i] =
        any ? CellTable16Entry{columns[0](k), columns[1](k), columns[2](k)} : CellTable16Entry{0, 0, 0};
  }
}

void ComputeCell16(const TIEBitmap& bitmap, CellRect rect, const Cell16Params& params,
                   ChannelHistogram16& histogram, TGridCell16& cell, TCellTable16& table) {
  RectHistogram16(bitmap, rect, histogram);
  AnalyseHistogram16(histogram, NonZeroRows(histogram), params, cell, &table);
}

Cell16Analyser::Cell16Analyser()
    : histogram_(std::make_unique<ChannelHistogram16>()),
      used_(65536 / 64, 0),
      rows_(),
      weighted_(kWeightedSums, 0),
      weightedUsed_((kWeightedSums + 63) / 64, 0) {
  histogram_->fill({0, 0, 0, 0});
  rows_.reserve(65536);
}

Cell16Analyser::~Cell16Analyser() = default;

void Cell16Analyser::Compute(const TIEBitmap& bitmap, CellRect rect, const Cell16Params& params,
                             TGridCell16& cell, TCellTable16& table) {
  Run(bitmap, rect, params, cell, &table);
}

void Cell16Analyser::Analyse(const TIEBitmap& bitmap, CellRect rect, const Cell16Params& params,
                             TGridCell16& cell) {
  Run(bitmap, rect, params, cell, nullptr);
}

void Cell16Analyser::Run(const TIEBitmap& bitmap, CellRect rect, const Cell16Params& params,
                         TGridCell16& cell, TCellTable16* table) {
  ChannelHistogram16& histogram = *histogram_;
  std::uint64_t* used = used_.data();
  std::array<std::uint64_t, 16> usedWords{};  // bit w: used[w] is not zero
  auto mark = [used, &usedWords](std::uint32_t v) {
    used[v >> 6] |= std::uint64_t{1} << (v & 63);
    usedWords[v >> 12] |= std::uint64_t{1} << ((v >> 6) & 63);
  };
  if (bitmap.PixelFormat() == TIEPixelFormat::ie24RGB) {
    // 8-bit samples fall on every 256th row: they are counted in small tables
    // first, so that only the luminance goes to the large histogram pixel by pixel.
    std::array<std::uint32_t, 3 * 256> counts{};
    std::uint32_t* weighted = weighted_.data();
    std::uint64_t* weightedUsed = weightedUsed_.data();
    ForEachPixel8(bitmap, rect, [&](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
      ++counts[r];
      ++counts[256 + g];
      ++counts[512 + b];
      const std::uint32_t sum = 30 * r + 59 * g + 11 * b;
      ++weighted[sum];
      weightedUsed[sum >> 6] |= std::uint64_t{1} << (sum & 63);
    });
    // Luminance16(r << 8, g << 8, b << 8) is 256 sum / 100: a different row for every sum.
    for (std::size_t w = 0; w < weightedUsed_.size(); ++w) {
      for (std::uint64_t bits = weightedUsed[w]; bits != 0; bits &= bits - 1) {
        const std::uint32_t sum = static_cast<std::uint32_t>(64 * w) + std::countr_zero(bits);
        const std::uint32_t l = 256 * sum / 100;
        histogram[l].L += weighted[sum];
        weighted[sum] = 0;
        mark(l);
      }
      weightedUsed[w] = 0;
    }
    for (std::uint32_t v = 0; v < 256; ++v) {
      ChannelHistogram16Row& row = histogram[v << 8];
      row.R += counts[v];
      row.G += counts[256 + v];
      row.B += counts[512 + v];
      if (counts[v] | counts[256 + v] | counts[512 + v]) mark(v << 8);
    }
  } else {
    ForEachPixel16(bitmap, rect, [&](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
      const std::uint32_t l = Luminance16(r, g, b);
      ++histogram[r].R;
      ++histogram[g].G;
      ++histogram[b].B;
      ++histogram[l].L;
      mark(r);
      mark(g);
      mark(b);
      mark(l);
    });
  }
  // The marked rows in ascending order; the marks are cleared on the way.
  rows_.clear();
  for (int i = 0; i < 16; ++i)
    for (std::uint64_t words = usedWords[i]; words != 0; words &= words - 1) {
      const int w = 64 * i + std::countr_zero(words);
      for (std::uint64_t bits = used[w]; bits != 0; bits &= bits - 1)
        rows_.push_back(static_cast<std::uint16_t>(64 * w + std::countr_zero(bits)));
      used[w] = 0;
    }
  AnalyseHistogram16(histogram, rows_, params, cell, table);
  for (const std::uint16_t v : rows_) histogram[v] = {0, 0, 0, 0};
}

}  // namespace velmora
