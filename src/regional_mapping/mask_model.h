#pragma once
// The mask model: the region palette, the reserved colours and their
// substitution in users' masks, painting point lists into bitmaps, and the
// region-table operations that do not belong to a window.
#include <cstdint>
#include <vector>

#include "image/mbitmap.h"
#include "regional_mapping/region_types.h"
#include "support/resource_strings.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsTooManyColors, "too many colors");

// ---- Region palette ---------------------------------------------------------

// Entry i of the palette: twelve fixed entries (white, blue, green, red, ...),
// then generated ones (R r, G g, B b) with b counting fastest 0..253, then r
// 0..253, then g from 200. Raises rsTooManyColors where the generator is
// exhausted (g would reach 253).
PaletteEntry PaletteColour(int index);
// A new palette of that many entries; raises rsTooManyColors as above.
TRegionPalette MakePalette(int entries);
// The index of the entry with that colour among the first `entries` entries of
// the palette, or -1. Constant time.
int PaletteIndexOf(TColor colour, int entries);

// The program's region palette (one per thread, so that parallel batch runs do
// not share it); built with kInitialPaletteEntries entries on first use.
const TRegionPalette& RegionPalette();
// Rebuilds RegionPalette() with the given number of entries.
void BuildPalette(int entries);

// ---- Reserved colours -------------------------------------------------------

// The replacement of a working colour (TColor order), or the colour itself.
TColor SubstituteReservedColour(TColor colour);
// Replaces reserved colours in the rectangle (clipped to the bitmap) of a
// 24-bit bitmap; other formats: nothing happens.
void SubstituteReservedColours(TMBitmap& bitmap, const TRect& rect);
// Whole bitmap.
void SubstituteReservedColours(TMBitmap& bitmap);
// Every colour of a list (TColor order).
void SubstituteReservedColours(std::vector<TColor>& colours);

// ---- Painting (24-bit bitmaps, pixel-packed colours, no clipping) -----------

void PaintPoints(TMBitmap& bitmap, const PackedPoint* points, int count, std::uint32_t colour);
// Only the points in rows [top, bottom).
void PaintPointsInRows(TMBitmap& bitmap, const PackedPoint* points, int count, std::uint32_t colour, int top,
                       int bottom);
// Adds the offset to every point first.
void PaintPointsAt(TMBitmap& bitmap, const PackedPoint* points, int count, PackedPoint offset,
                   std::uint32_t colour);
// Writes each pair's colour (TColor order) back to its point.
void RestorePoints(TMBitmap& bitmap, const PointColour* pairs, int count);
// Every pixel of oldColour gets newColour (both pixel-packed).
void ReplaceColour(TMBitmap& bitmap, std::uint32_t newColour, std::uint32_t oldColour);
// (Near(mean x), Near(mean y)); (0, 0) for no points.
PackedPoint RegionCentroid(const PackedPoint* points, int count);

// ---- Region table -----------------------------------------------------------

// Frees every region of the list and sets the selected region to -1.
void ClearRegions(RegionList& regions, int& selectedRegion);
// Sorts ascending by Count; equal counts keep their order (the merge of method 2
// depends on it).
void SortRegionsByCount(RegionList& regions);

}  // namespace velmora
