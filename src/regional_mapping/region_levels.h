#pragma once
// A region's histogram and level tables, counted over its pixel list.
#include "image/levels.h"
#include "image/mbitmap.h"
#include "regional_mapping/region_types.h"

namespace velmora {

// Counts the region's pixels in use into region.Histogram, which is cleared
// first; L = (21 R + 71 G + 8 B) div 100. Not 24-bit: nothing happens.
void RegionHistogram(const TMBitmap& bitmap, TRDsc& region);

// RegionHistogram, FindLevelPoints and BuildLevelTable into region.Table, then
// region.SavedTable = region.Table. Raises rsInvalidHistogram when the
// histogram holds nothing usable; the tables are then left as they were.
void RegionLevels(const TMBitmap& bitmap, TRDsc& region, float darkPercentage, float brightPercentage);

}  // namespace velmora
