#pragma once
// How a region's histogram and level curve are drawn, as numbers: the channels
// shown, the vertical scale, the bars' tops and the curve's points. The region
// panel keeps them as its state; the histogram view draws them.
#include <cstdint>
#include <vector>

#include "image/levels.h"
#include "support/geometry.h"

namespace velmora {

// The channels a histogram or curve shows.
struct ChannelFlags {
  bool R = false;
  bool G = false;
  bool B = false;
  bool L = false;
  friend bool operator==(const ChannelFlags&, const ChannelFlags&) = default;
};

// R, G and B counts equal in every row.
bool IsGreyHistogram(const ChannelHistogram& histogram);

// How a region's histogram is drawn: the channels shown (L only for a grey
// region), the fullest row of rows 1..254 among them, the pixels of rows 1..254
// (L) and the count that fills the picture's height.
struct RegionHistogramScale {
  ChannelFlags Shown;
  std::int64_t Max = 1;
  std::int64_t Total = 1;
  std::int64_t Scale = 1;
};
RegionHistogramScale ScaleRegionHistogram(const ChannelHistogram& histogram, ChannelFlags flags);

// The top row of the bar for a count in a picture of that height.
int HistogramBarTop(std::int64_t count, int height, std::int64_t scale);

// The column the level curve follows: blue if shown, else green, else red; -1
// for none.
int LevelCurveChannel(ChannelFlags flags);
// The curve's points for x = 0..255 within a picture of that height (points
// outside it are left out); empty when no colour channel is shown.
std::vector<TPoint> LevelCurvePoints(const LevelTable& table, ChannelFlags flags, int height);

}  // namespace velmora
