#pragma once
// Builds region lists from small character pictures: every character other
// than '.' is a region; regions are listed in the order of `order`.
#include <memory>
#include <string>
#include <vector>

#include "regional_mapping/region_types.h"

namespace velmora::test {

inline RegionList RegionsFromPicture(const std::vector<std::string>& rows, const std::string& order) {
  RegionList regions;
  for (char c : order) {
    auto region = std::make_unique<TRDsc>();
    for (int y = 0; y < static_cast<int>(rows.size()); ++y)
      for (int x = 0; x < static_cast<int>(rows[static_cast<std::size_t>(y)].size()); ++x)
        if (rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == c)
          region->Pixels.push_back(MakePoint(x, y));
    region->Count = static_cast<std::int32_t>(region->Pixels.size());
    regions.push_back(std::move(region));
  }
  return regions;
}

// A region covering the rectangle [left, right) x [top, bottom).
inline std::unique_ptr<TRDsc> RectRegion(int left, int top, int right, int bottom) {
  auto region = std::make_unique<TRDsc>();
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) region->Pixels.push_back(MakePoint(x, y));
  region->Count = static_cast<std::int32_t>(region->Pixels.size());
  return region;
}

}  // namespace velmora::test
