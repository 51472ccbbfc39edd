#pragma once
// What both grid engines' pixel passes share: progress by rows, the weight
// rows of a cell, a thread's scratch and the split of rows into work items.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "grid_mapping/dense_weights.h"
#include "grid_mapping/weights.h"
#include "support/parallel.h"
#include "support/progress.h"

namespace velmora::grid {

// The edge cell is not repeated: -1 -> 1, n -> n - 2.
inline int Mirror(int i, int n) { return i < 0 ? -i : (i > n - 1 ? 2 * (n - 1) - i : i); }

// Reports progress after row y; true when the caller asked to stop.
class RowProgress {
 public:
  RowProgress(const Progress& progress, const std::string& caption, int height)
      : progress_(progress), caption_(caption), height_(height) {}
  bool AfterRow(int y);
  // The first row from `from` on after which AfterRow will report; the last
  // row when there is none. Rows are mapped in blocks ending there, so that a
  // stop leaves every later row untouched.
  int NextReport(int from) const;

 private:
  const Progress& progress_;
  const std::string& caption_;
  int height_;
  std::int64_t last_ = -1;
};

// Rows are mapped in groups of up to this many inside one cell row, cell by
// cell, so that the tables around a cell serve a block of pixels rather than
// one row's span (small cells' tables do not stay in the cache from one row to
// the next).
constexpr int kGroupRows = 16;
// About this many pixels make one work item for a thread.
constexpr int kItemPixels = 1 << 15;

// The weights of every pixel row of a cell, computed once per run and shared
// by the threads, unless they would take more than kSharedWeightBytes (very

constexpr std::size_t kSharedWeightBytes = 32 << 20;

class WeightRows {
 public:
  WeightRows(const WeightTable& table, int cellWidth, int radius, int threads, DenseWeights::Quads quads);
  bool Shared() const { return !rows_.empty(); }
  const DenseWeights& Row(int ry) const { return rows_[static_cast<std::size_t>(ry)]; }
  void FillOwn(DenseWeights& own, int ry) const { own.Fill(table_, ry); }
  int CellWidth() const { return cellWidth_; }
  int Radius() const { return radius_; }
  DenseWeights::Quads Quads() const { return quads_; }

 private:
  const WeightTable& table_;
  int cellWidth_, radius_;
  DenseWeights::Quads quads_;
  std::vector<DenseWeights> rows_;
};

// One thread's scratch for the pixel pass, created once per run.
struct MapScratch {
  MapScratch(const WeightRows& rows, int cellCount);
  // The weights of the group's rows top .. top + count - 1 (ry0 = top's row in its cell).
  void PrepareGroup(const WeightRows& rows, int ry0, int count);
  std::vector<DenseWeights> own;  // one per row of a group, when the rows are not shared
  std::vector<const DenseWeights*> group;
  SpanSums sums;
  SpanSums pairSums;  // the second row of a pair (SumSpanPair8)
  std::vector<const std::uint8_t*> around;

  // The worker's scratch, made for its first item.
  static MapScratch& Of(std::vector<std::unique_ptr<MapScratch>>& all, int worker, const WeightRows& rows,
                        int cellCount);
  // The tables of the (2R + 1)^2 cells around cell (cy, cx), mirrored at the
  // edges; table(r, c) gives one cell's.
  template <typename Table>
  void CollectAround(int cy, int cx, int radius, int rows, int cols, Table&& table) {
    const int side = 2 * radius + 1;
    for (int dr = -radius; dr <= radius; ++dr) {
      const int r = Mirror(cy + dr, rows);
      for (int dc = -radius; dc <= radius; ++dc)
        around[static_cast<std::size_t>((dr + radius) * side + dc + radius)] =
            table(r, Mirror(cx + dc, cols));
    }
  }
};

// The work of the pixel pass: rows [y0, y1) are split into groups within cell
// rows and the width into column strips of whole cells; every (group, strip)
// is one item. map(worker, top, count, firstCol, endCol) maps them.
template <typename Map>
void MapRows(int y0, int y1, int width, int cols, int cellWidth, int threads, Map&& map) {
  struct Group {
    int top, count;
  };
  std::vector<Group> groups;
  for (int y = y0; y < y1;) {
    const int count = std::min({kGroupRows, cellWidth - y % cellWidth, y1 - y});
    groups.push_back({y, count});
    y += count;
  }
  // Enough items for every thread to stay busy: groups, and strips of whole
  // cells when the groups alone are too few.
  int strips = 1;
  const int groupCount = static_cast<int>(groups.size());
  if (threads > 1 && groupCount < 4 * threads)
    strips = std::clamp((4 * threads + groupCount - 1) / groupCount, 1, cols);
  const int items = static_cast<int>(groups.size()) * strips;
  ParallelFor(items, threads, [&](int item, int worker) {
    const Group& g = groups[static_cast<std::size_t>(item / strips)];
    const int strip = item % strips;
    map(worker, g.top, g.count, cols * strip / strips, cols * (strip + 1) / strips);
  });
}

// Asks for the cache lines of [p, p + bytes) ahead of their use: the pixel
// pass reads short spans of many rows, which the processor does not foresee.
inline void PrefetchSpan(const void* p, std::size_t bytes, bool forWriting) {
  const char* c = static_cast<const char*>(p);
  for (std::size_t i = 0; i < bytes; i += 64) {
    if (forWriting)
      __builtin_prefetch(c + i, 1);
    else
      __builtin_prefetch(c + i, 0);
  }
}

// Threads worth starting for `pixels` pixels of mapping.
int ThreadsForPixels(std::int64_t pixels);

}  // namespace velmora::grid
