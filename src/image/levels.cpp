// Histograms, level points and level tables.
#include "image/levels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "support/exception.h"
#include "support/near.h"

namespace velmora {

namespace {

// Only these rows take part in the level-point search.
constexpr int kFirstRow = 5;
constexpr int kLastRow = 250;

constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

__extension__ typedef unsigned __int128 u128;

// The smallest running sum s for which s / total * 100 > percentage, decided
// exactly: s * 100 > percentage * total with the float percentage taken at its
// exact binary value (mantissa * 2^k), never rounded.
std::uint64_t SumThreshold(float percentage, std::uint64_t total) {
  if (std::isnan(percentage) || std::isinf(percentage)) return percentage < 0 ? 0 : kNever;
  if (percentage < 0) return 0;  // even an empty running sum exceeds it
  if (percentage == 0) return 1;
  int exponent = 0;
  const float fraction = std::frexp(percentage, &exponent);  // percentage = fraction * 2^exponent
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 24));
  const int k = exponent - 24;                         // percentage = mantissa * 2^k exactly
  u128 product = static_cast<u128>(mantissa) * total;  // below 2^24 * 2^64
  u128 quotient;
  if (k >= 0) {
    if (k > 30) return kNever;  // percentage above 2^30: unreachable
    quotient = (product << k) / 100;
  } else {
    quotient = -k >= 128 ? 0 : (product >> -k) / 100;
  }
  return quotient >= kNever ? kNever : static_cast<std::uint64_t>(quotient) + 1;
}

// Walks rows 5..250 from `start` in direction `step` with running sums per
// channel (R, G, B and L' = R + G + B of a row); a channel's point is the first
// row at which its running sum / total * 100 exceeds the percentage. Channels
// without a point keep `initial`.
void ScanLevelPoints(const ChannelHistogram& histogram, const std::uint64_t total[4], float percentage,
                     int start, int step, int initial, int found[4]) {
  std::uint64_t threshold[4];
  bool done[4];
  for (int c = 0; c < 4; ++c) {
    threshold[c] = SumThreshold(percentage, total[c]);
    done[c] = false;
    found[c] = initial;
  }
  std::uint64_t sum[4] = {0, 0, 0, 0};
  int missing = 4;
  for (int v = start; v >= kFirstRow && v <= kLastRow && missing > 0; v += step) {
    const HistogramRow& row = histogram[v];
    sum[0] += row[kChR];
    sum[1] += row[kChG];
    sum[2] += row[kChB];
    sum[3] += std::uint64_t{row[kChR]} + row[kChG] + row[kChB];
    for (int c = 0; c < 4; ++c) {
      if (!done[c] && sum[c] >= threshold[c]) {
        found[c] = v;
        done[c] = true;
        --missing;
      }
    }
  }
}

// Pulls the channels of a point towards the summed point p.
void ReduceCast(int p, LevelPoint& point) {
  const int dr = p - point.R, dg = p - point.G, db = p - point.B;
  const int d2 = dr * dr + dg * dg + db * db;
  float d = static_cast<float>(std::sqrt(std::sqrt(static_cast<double>(d2))) / 2.0);
  if (d < 1.0f) d = 1.0f;
  const double divisor = d;
  auto pull = [&](std::int32_t& c) {
    c = std::clamp(p - Near32(static_cast<double>(p - c) / divisor), 0, 255);
  };
  pull(point.R);
  pull(point.G);
  pull(point.B);
}

// Fills rows 0..255 of one column: 0 below lo, Near((row - lo) * scale) for
// lo..hi with scale = 255 / (hi - lo) in single precision (the product taken
// in double), 255 above hi. Requires hi > lo.
void StretchColumn(LevelTable& table, int channel, int lo, int hi) {
  const double scale = static_cast<float>(255.0 / static_cast<double>(hi - lo));
  for (int row = 0; row < 256; ++row) {
    std::int32_t value;
    if (row < lo) {
      value = 0;
    } else if (row <= hi) {
      value = Near32(static_cast<double>(row - lo) * scale);
    } else {
      value = 255;
    }
    table.Rows[row][channel] = value;
  }
}

}  // namespace

void LevelTable::SetIdentity() {
  for (int v = 0; v < 256; ++v) Rows[v] = {v, v, v, v};
}

void LevelTable::FillLuminance() {
  for (auto& row : Rows) {
    const auto sum = static_cast<std::uint32_t>(21 * row[kChR] + 71 * row[kChG] + 8 * row[kChB]);
    row[kChL] = static_cast<std::int32_t>(sum / 100u);
  }
}

namespace {

// Counters per channel in separate arrays while counting (faster than the
// interleaved rows), merged into the histogram's rows at the end.
struct PlanarCounts {
  std::uint32_t c[4][256] = {};

  void Add(unsigned r, unsigned g, unsigned b, unsigned l) {
    ++c[kChR][r];
    ++c[kChG][g];
    ++c[kChB][b];
    ++c[kChL][l];
  }
  void StoreInto(ChannelHistogram& histogram) const {
    for (int v = 0; v < 256; ++v) histogram.Rows[v] = {c[kChR][v], c[kChG][v], c[kChB][v], c[kChL][v]};
  }
};

// Four sets of counters taken in turn, merged at the end: neighbouring pixels
// often share a value, and a counter bumped again at once waits for its own
// store to land.
struct RotatingCounts {
  static constexpr int kSets = 4;
  PlanarCounts set[kSets];

  void StoreInto(ChannelHistogram& histogram) const {
    for (int v = 0; v < 256; ++v) {
      HistogramRow row{};
      for (const PlanarCounts& s : set)
        for (int c = 0; c < 4; ++c) row[c] += s.c[c][v];
      histogram.Rows[v] = row;
    }
  }
};

// Counts the 24-bit pixels [p, end) with red at byte RAt and blue at byte BAt.
template <int RAt, int BAt, bool Luminance>
inline void CountPixel(const std::uint8_t* p, PlanarCounts& counts) {
  const unsigned b = p[BAt], g = p[1], r = p[RAt];
  ++counts.c[kChR][r];
  ++counts.c[kChG][g];
  ++counts.c[kChB][b];
  if constexpr (Luminance) ++counts.c[kChL][(30 * r + 59 * g + 11 * b) / 100];
}

template <int RAt, int BAt, bool Luminance>
void CountPixels(const std::uint8_t* p, const std::uint8_t* end, RotatingCounts& counts) {
  constexpr int n = RotatingCounts::kSets;
  for (; end - p >= 3 * n; p += 3 * n)
    for (int i = 0; i < n; ++i) CountPixel<RAt, BAt, Luminance>(p + 3 * i, counts.set[i]);
  for (int i = 0; p < end; p += 3, ++i) CountPixel<RAt, BAt, Luminance>(p, counts.set[i]);
}

// Every row of the clipped rectangle [left, right) x [top, bottom), which is not empty.
template <int RAt, int BAt, typename Bitmap>
void CountRect(const Bitmap& bitmap, int left, int top, int right, int bottom, LuminanceColumn luminance,
               ChannelHistogram& histogram) {
  RotatingCounts counts;
  for (int y = top; y < bottom; ++y) {
    const std::uint8_t* p = bitmap.ScanLine(y) + 3 * left;
    const std::uint8_t* const end = p + 3 * (right - left);
    if (luminance == LuminanceColumn::Counted)
      CountPixels<RAt, BAt, true>(p, end, counts);
    else
      CountPixels<RAt, BAt, false>(p, end, counts);
  }
  counts.StoreInto(histogram);
}

}  // namespace

void RectHistogram(const TMBitmap& bitmap, const TRect& rect, const TMBitmap* mask, std::uint32_t keyColour,
                   ChannelHistogram& histogram, LuminanceColumn luminance) {
  if (bitmap.PixelFormat() != TPixelFormat::pf24bit) return;
  int left = std::max(rect.Left, 0), top = std::max(rect.Top, 0);
  int right = std::min(rect.Right, bitmap.Width()), bottom = std::min(rect.Bottom, bitmap.Height());
  bool none = false;
  if (mask) {
    // A mask that is not 24-bit matches no pixel.
    none = mask->PixelFormat() != TPixelFormat::pf24bit;
    right = std::min(right, mask->Width());
    bottom = std::min(bottom, mask->Height());
  }
  if (none || left >= right || top >= bottom) {
    histogram.Clear();
    return;
  }
  if (!mask) return CountRect<2, 0>(bitmap, left, top, right, bottom, luminance, histogram);
  PlanarCounts counts;
  const std::uint32_t key = keyColour & 0xFFFFFF;
  for (int y = top; y < bottom; ++y) {
    const std::uint8_t* p = bitmap.ScanLine(y) + 3 * left;
    const std::uint8_t* const end = p + 3 * (right - left);
    const std::uint8_t* m = mask->ScanLine(y) + 3 * left;
    for (; p < end; p += 3, m += 3) {
      if ((std::uint32_t{m[2]} << 16 | std::uint32_t{m[1]} << 8 | m[0]) != key) continue;
      if (luminance == LuminanceColumn::Counted)
        CountPixel<2, 0, true>(p, counts);
      else
        CountPixel<2, 0, false>(p, counts);
    }
  }
  counts.StoreInto(histogram);
}

void RectHistogram(const TIEBitmap& bitmap, const TRect& rect, ChannelHistogram& histogram,
                   LuminanceColumn luminance) {
  if (bitmap.PixelFormat() != TIEPixelFormat::ie24RGB) return;
  const int left = std::max(rect.Left, 0), top = std::max(rect.Top, 0);
  const int right = std::min(rect.Right, bitmap.Width()), bottom = std::min(rect.Bottom, bitmap.Height());
  if (left >= right || top >= bottom) {
    histogram.Clear();
    return;
  }
  CountRect<0, 2>(bitmap, left, top, right, bottom, luminance, histogram);
}

void PointHistogram(const TMBitmap& bitmap, const PackedPoint* points, std::size_t count,
                    ChannelHistogram& histogram) {
  if (bitmap.PixelFormat() != TPixelFormat::pf24bit) return;
  PlanarCounts counts;
  const TISB& isb = bitmap.ISB();
  const std::uint8_t* base = isb.Plane[2];  // blue byte of the top-left pixel
  const std::intptr_t yStep = isb.YStep;
  const auto width = static_cast<unsigned>(bitmap.Width());
  const auto height = static_cast<unsigned>(bitmap.Height());
  for (std::size_t i = 0; i < count; ++i) {
    const int x = points[i].x, y = points[i].y;
    if (static_cast<unsigned>(x) >= width || static_cast<unsigned>(y) >= height) continue;
    const std::uint8_t* p = base + y * yStep + 3 * x;
    const unsigned b = p[0], g = p[1], r = p[2];
    counts.Add(r, g, b, (21 * r + 71 * g + 8 * b) / 100);
  }
  counts.StoreInto(histogram);
}

bool FindLevelPoints(const ChannelHistogram& histogram, float darkPercentage, float brightPercentage,
                     LevelPoint& dark, LevelPoint& bright) {
  // Totals over rows 5..250; the fourth channel is the sum of the three colour
  // counters of a row (the histogram's own L column is not used).
  std::uint64_t total[4] = {0, 0, 0, 0};
  for (int v = kFirstRow; v <= kLastRow; ++v) {
    const HistogramRow& row = histogram[v];
    total[0] += row[kChR];
    total[1] += row[kChG];
    total[2] += row[kChB];
  }
  total[3] = total[0] + total[1] + total[2];
  if (total[3] == 0) return false;
  for (int c = 0; c < 3; ++c) total[c] = std::max<std::uint64_t>(total[c], 1);

  // Dark scan upwards, bright scan downwards; channels R, G, B, L'. A summed
  // point that is never found (percentage of 100 or more) counts as 0 or 255.
  int found[4];
  ScanLevelPoints(histogram, total, darkPercentage, kFirstRow, 1, 0, found);
  LevelPoint darkPoint{found[2], found[1], found[0]};
  const int darkL = found[3];
  ScanLevelPoints(histogram, total, brightPercentage, kLastRow, -1, 255, found);
  LevelPoint brightPoint{found[2], found[1], found[0]};
  const int brightL = found[3];

  ReduceCast(darkL, darkPoint);
  ReduceCast(brightL, brightPoint);
  dark = darkPoint;
  bright = brightPoint;
  return true;
}

bool FindLevelPoints(const ChannelHistogram& histogram, float darkPercentage, float brightPercentage,
                     LevelPoints& points) {
  return FindLevelPoints(histogram, darkPercentage, brightPercentage, points.Dark, points.Bright);
}

void BuildLevelTable(LevelTable& table, const LevelPoint& dark, const LevelPoint& bright) {
  if (dark == bright) return;
  const int lo[3] = {dark.R, dark.G, dark.B};
  const int hi[3] = {bright.R, bright.G, bright.B};
  // Every row of R, G and B is written below, so the identity step that would
  // precede this leaves no trace.
  for (int c = 0; c < 3; ++c) {
    if (hi[c] <= lo[c]) {
      for (auto& row : table.Rows) row[c] = lo[c];
    } else {
      StretchColumn(table, c, lo[c], hi[c]);
    }
  }
  table.FillLuminance();
}

void BuildLevelTable(LevelTable& table, PackedLevelPoint dark, PackedLevelPoint bright) {
  BuildLevelTable(table, UnpackLevelPoint(dark), UnpackLevelPoint(bright));
}

void ShiftLevelChannel(const LevelTable& source, LevelTable& target, int channel, bool lowMoved, bool apply,
                       int loShift, int hiShift, int& overlap, int& brightIndex, int& darkIndex) {
  int darkRow = -1, brightRow = -1;
  for (int v = 0; v < 256; ++v) {
    if (darkRow < 0 && source[v][channel] > 0) darkRow = v;
    if (brightRow < 0 && source[v][channel] == 255) brightRow = v;
  }
  brightRow -= hiShift;
  darkRow -= loShift;
  overlap = 0;
  if (apply) {
    if (brightRow <= darkRow) {
      overlap = darkRow - brightRow;
      if (lowMoved) {
        brightRow = std::clamp(brightRow, 0, 255);
        darkRow = brightRow;
      } else {
        darkRow = std::clamp(darkRow, 0, 255);
        brightRow = darkRow;
      }
      for (int v = 0; v < 256; ++v) target[v][channel] = v < darkRow ? 0 : 255;
    } else {
      StretchColumn(target, channel, darkRow, brightRow);
    }
  }
  brightIndex = brightRow;
  darkIndex = darkRow;
}

}  // namespace velmora
