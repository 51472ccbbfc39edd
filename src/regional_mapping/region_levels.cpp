/*
 * Counts a region's pixels into its histogram, split over threads for large regions, then derives
 * the region's level tables from that histogram.
 */
#include "regional_mapping/region_levels.h"

#include <vector>

#include "support/exception.h"
#include "support/parallel.h"
#include "support/resource_strings.h"

namespace velmora {

void RegionHistogram(const TMBitmap& bitmap, TRDsc& region) {
  const std::size_t count = PixelsInUse(region);
  const int threads = ThreadsFor(static_cast<long long>(count), 1 << 20);
  if (threads == 1 || bitmap.PixelFormat() != TPixelFormat::pf24bit) {
    PointHistogram(bitmap, region.Pixels.data(), count, region.Histogram);
    return;
  }
  // Counts of shares of the pixels add up to the counts of all of them.
  std::vector<ChannelHistogram> shares(static_cast<std::size_t>(threads));
  ParallelFor(threads, threads, [&](int item, int) {
    // The slice bounds cover every pixel exactly once. For 10 pixels on 3 threads they are 0..3,
    // 3..6 and 6..10.
    const std::size_t from = count * static_cast<std::size_t>(item) / static_cast<std::size_t>(threads);
    const std::size_t to = count * static_cast<std::size_t>(item + 1) / static_cast<std::size_t>(threads);
    PointHistogram(bitmap, region.Pixels.data() + from, to - from, shares[static_cast<std::size_t>(item)]);
  });
  ChannelHistogram& histogram = region.Histogram;
  // The sum starts from the first share, and the remaining shares are added row by row and channel
  // by channel.
  histogram = shares[0];
  for (std::size_t i = 1; i < shares.size(); ++i)
    for (std::size_t v = 0; v < histogram.Rows.size(); ++v)
      for (std::size_t c = 0; c < histogram.Rows[v].size(); ++c) histogram.Rows[v][c] += shares[i].Rows[v][c];
}

void RegionLevels(const TMBitmap& bitmap, TRDsc& region, float darkPercentage, float brightPercentage) {
  RegionHistogram(bitmap, region);
  LevelPoint dark, bright;
  // The histogram has already been replaced at this point, while Table and SavedTable are still
  // untouched when this throws.
  if (!FindLevelPoints(region.Histogram, darkPercentage, brightPercentage, dark, bright)) {
    throw Exception(Res(rsInvalidHistogram));
  }
  BuildLevelTable(region.Table, PackLevelPoint(dark), PackLevelPoint(bright));
  // The copy keeps the computed table apart from the one the region panel goes on to change.
  region.SavedTable = region.Table;
}

}  // namespace velmora
