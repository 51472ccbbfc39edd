// The mask model: palette, reserved colours, painting, region table.
#include "regional_mapping/mask_model.h"

#include "support/exception.h"

namespace velmora {

PaletteEntry PaletteColour(int) { throw Exception("PaletteColour: not built yet"); }
TRegionPalette MakePalette(int) { throw Exception("MakePalette: not built yet"); }
int PaletteIndexOf(TColor, int) { throw Exception("PaletteIndexOf: not built yet"); }
const TRegionPalette& RegionPalette() { throw Exception("RegionPalette: not built yet"); }
void BuildPalette(int) { throw Exception("BuildPalette: not built yet"); }
TColor SubstituteReservedColour(TColor) { throw Exception("SubstituteReservedColour: not built yet"); }
void SubstituteReservedColours(TMBitmap&, const TRect&) { throw Exception("SubstituteReservedColours: not built yet"); }
void SubstituteReservedColours(TMBitmap&) { throw Exception("SubstituteReservedColours: not built yet"); }
void SubstituteReservedColours(std::vector<TColor>&) { throw Exception("SubstituteReservedColours: not built yet"); }
void PaintPoints(TMBitmap&, const PackedPoint*, int, std::uint32_t) { throw Exception("PaintPoints: not built yet"); }
void PaintPointsAt(TMBitmap&, const PackedPoint*, int, PackedPoint, std::uint32_t) {
  throw Exception("PaintPointsAt: not built yet");
}
void RestorePoints(TMBitmap&, const PointColour*, int) { throw Exception("RestorePoints: not built yet"); }
void ReplaceColour(TMBitmap&, std::uint32_t, std::uint32_t) { throw Exception("ReplaceColour: not built yet"); }
PackedPoint RegionCentroid(const PackedPoint*, int) { throw Exception("RegionCentroid: not built yet"); }
void ClearRegions(RegionList& regions, int& selectedRegion) {
  regions.clear();
  selectedRegion = -1;
}
void SortRegionsByCount(RegionList&) { throw Exception("SortRegionsByCount: not built yet"); }

}  // namespace velmora
