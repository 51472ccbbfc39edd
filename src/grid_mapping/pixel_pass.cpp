/*
 * Shared pieces of the pixel pass. Row progress is reported at most once per 5 percent. Each cell
 * row's weights are either filled once and shared across threads, or refilled per group into a
 * worker's own scratch. Each worker's scratch is created lazily on its first item.
 */
#include "grid_mapping/pixel_pass.h"

#include "support/near.h"

namespace velmora::grid {

bool RowProgress::AfterRow(int y) {
  if (!progress_) return false;
  // Rounds row y's share of the height to a whole percent. With height 400, y = 20 gives 5, which
  // is reported, while y = 24 gives 6, which is skipped.
  const std::int64_t k = Near(static_cast<double>(y) / height_ * 100.0);
  // Several rows can round to the same percent, so last_ makes each multiple of 5 report only
  // once.
  if (k % 5 != 0 || k == last_) return false;
  last_ = k;
  // The callback gets a fraction from 0 to 1, and whatever it returns is passed back as the stop
  // request.
  return progress_(caption_, k / 100.0);
}

int RowProgress::NextReport(int from) const {
  // Without a callback there are no reports, so the whole remainder forms one block.
  if (!progress_) return height_ - 1;
  for (int y = from; y < height_; ++y) {
    // Uses the same rounding and test as AfterRow but leaves last_ unchanged, so the row found is
    // exactly the one AfterRow will report at.
    const std::int64_t k = Near(static_cast<double>(y) / height_ * 100.0);
    if (k % 5 == 0 && k != last_) return y;
  }
  return height_ - 1;
}

WeightRows::WeightRows(const WeightTable& table, int cellWidth, int radius, int threads,
                       DenseWeights::Quads quads)
    : table_(table), cellWidth_(cellWidth), radius_(radius), quads_(quads) {
  const std::size_t side = 2 * static_cast<std::size_t>(radius) + 1;
  const std::size_t width = static_cast<std::size_t>(cellWidth);
  const std::size_t chunks = (width + DenseWeights::kChunk - 1) / DenseWeights::kChunk;
  // Estimated size of every row's weights: width rows × side² cells × width lanes × (width +
  // kChunk) four-byte entries, plus the quad bytes when quads are on.
  const std::size_t bytes = width * side * side * (width + DenseWeights::kChunk) * sizeof(std::uint32_t) +
                            (quads != DenseWeights::Quads::None
                                 ? width * chunks * ((side * side + 3) / 4) * DenseWeights::kQuadBytes
                                 : 0);
  // When the estimate is too large, rows_ stays empty, so Shared() is false and each worker fills
  // its own rows for every group.
  if (bytes > kSharedWeightBytes) return;
  rows_.reserve(static_cast<std::size_t>(cellWidth));
  for (int ry = 0; ry < cellWidth; ++ry) rows_.emplace_back(cellWidth, radius, quads);
  // Each ry writes only its own element, so the rows can be filled in parallel without locking.
  ParallelFor(cellWidth, threads, [&](int ry, int) { rows_[static_cast<std::size_t>(ry)].Fill(table_, ry); });
}

MapScratch::MapScratch(const WeightRows& rows, int cellCount)
    : sums(DenseWeights(rows.CellWidth(), rows.Radius()).Pitch()),
      pairSums(sums.pitch),
      around(static_cast<std::size_t>(cellCount)) {
  // Own buffers, kGroupRows of them, are made only when rows are not shared; a group holds at most
  // kGroupRows rows.
  if (!rows.Shared())
    for (int g = 0; g < kGroupRows; ++g) own.emplace_back(rows.CellWidth(), rows.Radius(), rows.Quads());
}

void MapScratch::PrepareGroup(const WeightRows& rows, int ry0, int count) {
  group.clear();
  for (int g = 0; g < count; ++g) {
    if (rows.Shared()) {
      // Shared rows are borrowed by pointer. Unshared ones are refilled into own, so each pointer
      // in group is valid only until the next PrepareGroup.
      group.push_back(&rows.Row(ry0 + g));
    } else {
      rows.FillOwn(own[static_cast<std::size_t>(g)], ry0 + g);
      group.push_back(&own[static_cast<std::size_t>(g)]);
    }
  }
}

MapScratch& MapScratch::Of(std::vector<std::unique_ptr<MapScratch>>& all, int worker, const WeightRows& rows,
                           int cellCount) {
  // The slot is indexed unchecked, so all must already hold one entry per worker.
  std::unique_ptr<MapScratch>& own = all[static_cast<std::size_t>(worker)];
  if (!own) {
    own = std::make_unique<MapScratch>(rows, cellCount);
    own->group.reserve(kGroupRows);
  }
  return *own;
}

int ThreadsForPixels(std::int64_t pixels) { return ThreadsFor(pixels, kItemPixels); }

}  // namespace velmora::grid
