#pragma once
// Scan-line flood fill over a rectangle of cells, shared by contour tracing and
// the distance map. The predicates are template parameters so that the fill
// costs no indirect call per cell.
#include <algorithm>
#include <vector>

namespace velmora::detail {

struct FillSeed {
  int x;
  int y;
};

// Fills the set of cells connected to (x0, y0) for which inside(x, y) holds,
// within columns [left, right) and rows [top, bottom); 4-connected, or
// 8-connected when diagonal is set. fill(x, y) must make inside(x, y) false.
// fill is called for runs of a row from left to right. stack is scratch space
// kept by the caller so that repeated fills do not allocate.
template <class Inside, class Fill>
void FloodFill(int left, int top, int right, int bottom, int x0, int y0, bool diagonal, Inside&& inside,
               Fill&& fill, std::vector<FillSeed>& stack) {
  if (x0 < left || x0 >= right || y0 < top || y0 >= bottom || !inside(x0, y0)) return;
  const int reach = diagonal ? 1 : 0;
  stack.clear();
  stack.push_back({x0, y0});
  while (!stack.empty()) {
    const FillSeed s = stack.back();
    stack.pop_back();
    if (!inside(s.x, s.y)) continue;
    int xl = s.x;
    while (xl > left && inside(xl - 1, s.y)) --xl;
    int xr = s.x;
    while (xr + 1 < right && inside(xr + 1, s.y)) ++xr;
    for (int x = xl; x <= xr; ++x) fill(x, s.y);
    const int from = std::max(left, xl - reach);
    const int to = std::min(right - 1, xr + reach);
    for (int ny = s.y - 1; ny <= s.y + 1; ny += 2) {
      if (ny < top || ny >= bottom) continue;
      bool inRun = false;
      for (int x = from; x <= to; ++x) {
        if (inside(x, ny)) {
          if (!inRun) stack.push_back({x, ny});
          inRun = true;
        } else {
          inRun = false;
        }
      }
    }
  }
}

}  // namespace velmora::detail
