#include "regional_mapping/region_levels.h"

#include "support/exception.h"
#include "support/resource_strings.h"

namespace velmora {

void RegionHistogram(const TMBitmap& bitmap, TRDsc& region) {
  PointHistogram(bitmap, region.Pixels.data(), PixelsInUse(region), region.Histogram);
}

void RegionLevels(const TMBitmap& bitmap, TRDsc& region, float darkPercentage, float brightPercentage) {
  RegionHistogram(bitmap, region);
  LevelPoint dark, bright;
  if (!FindLevelPoints(region.Histogram, darkPercentage, brightPercentage, dark, bright)) {
    throw Exception(Res(rsInvalidHistogram));
  }
  BuildLevelTable(region.Table, PackLevelPoint(dark), PackLevelPoint(bright));
  region.SavedTable = region.Table;
}

}  // namespace velmora
