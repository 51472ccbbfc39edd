/*
 * Turns a region's histogram and level table into drawing numbers. ScaleRegionHistogram picks the
 * channels shown and the count that fills the height, HistogramBarTop turns a count into a bar's
 * top row with that count, and LevelCurvePoints turns one table column into curve points.
 */
#include "regional_mapping/region_histogram_view.h"

#include <algorithm>

#include "support/near.h"

namespace velmora {

bool IsGreyHistogram(const ChannelHistogram& h) {
  for (int v = 0; v < 256; ++v)
    if (h[v][kChR] != h[v][kChG] || h[v][kChG] != h[v][kChB]) return false;
  return true;
}

RegionHistogramScale ScaleRegionHistogram(const ChannelHistogram& h, ChannelFlags flags) {
  RegionHistogramScale s;
  // With R, G and B identical, only the L bars are drawn.
  if (IsGreyHistogram(h)) flags = ChannelFlags{false, false, false, true};
  s.Shown = flags;
  const bool shown[4] = {flags.R, flags.G, flags.B, flags.L};
  std::int64_t max = 0, total = 0;
  // Rows 0 and 255 hold the clipped pixels and would dwarf the rest.
  for (int v = 1; v <= 254; ++v) {
    for (int c = 0; c < 4; ++c)
      if (shown[c] && h[v][c] > max) max = h[v][c];
    total += h[v][kChL];
  }
  s.Max = std::max<std::int64_t>(max, 1);
  s.Total = std::max<std::int64_t>(total, 1);
  // The fullest row in whole percent of the pixels, rounded up, but a quarter
  // of the pixels at least fills the height.
  const std::int64_t percent = (s.Max * 100 + s.Total - 1) / s.Total;
  s.Scale = percent * s.Total / 100;
  // Max 120 of Total 200 gives 60 percent and Scale 120, but 480 > 200, so Scale becomes (200 + 3)
  // / 4 = 50.
  if (4 * s.Scale > s.Total) s.Scale = (s.Total + 3) / 4;
  return s;
}

int HistogramBarTop(std::int64_t count, int height, std::int64_t scale) {
  // The bar's height is rounded up, so a count of 0 gives height - 1, the bottom row.
  return static_cast<int>(height - (count * height + scale - 1) / scale - 1);
}

int LevelCurveChannel(ChannelFlags flags) {
  if (flags.B) return kChB;
  if (flags.G) return kChG;
  if (flags.R) return kChR;
  return -1;
}

std::vector<TPoint> LevelCurvePoints(const LevelTable& table, ChannelFlags flags, int height) {
  std::vector<TPoint> points;
  const int channel = LevelCurveChannel(flags);
  if (channel < 0) return points;
  // The curve spans 80% of the height: with height 100, range is 80, and a table value of 255
  // lands on row 19.
  const std::int32_t range = Near32(0.8f * static_cast<float>(height));
  for (int x = 0; x < 256; ++x) {
    const float part = static_cast<float>(table[x][channel]) / 255.0f;
    const int y = height - Near32(part * static_cast<float>(range)) - 1;
    if (y >= 0 && y < height) points.push_back(TPoint{x, y});
  }
  return points;
}

}  // namespace velmora
