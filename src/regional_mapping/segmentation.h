#pragma once
// Automatic segmentation of method 2: an edge-preserving smoothing, a split of
// the picture at its mean brightness into a dark and a bright set, one region
// per 8-connected component of either set, palette colours by size rank and the
// merge down to the N largest significant regions. The region growth at its
// heart also serves "apply mask" and the mask editor's fill.
#include <cstdint>
#include <string>
#include <vector>

#include "image/mbitmap.h"
#include "regional_mapping/mask_model.h"
#include "regional_mapping/region_types.h"
#include "support/progress.h"
#include "support/resource_strings.h"

namespace velmora {

// Progress caption of a segmentation level: "mask #" + level.
VELMORA_RESOURCE_STRING(rsMaskLevelCaption, "mask #");

// Growth tolerance of the segmentation's component search.
inline constexpr int kSegmentationTolerance = 60;
// A level that leaves more regions than this is segmented again at the next level.
inline constexpr int kLevelRegionLimit = 12999;
// A region whose share of the image is at most this is insignificant and is merged.
inline constexpr double SmallRegionRatio = 0.001;

// Count / pixels > SmallRegionRatio, decided in integers so that a share of
// exactly 0.1 % is never misjudged.
inline constexpr bool IsSignificantRegion(std::int64_t count, std::int64_t imagePixels) {
  return count * 1000 > imagePixels;
}

// The lists one growth fills, allocated once and reused by every growth on
// images of the same size.
struct GrowLists {
  // Every accepted pixel in the order of acceptance; room for the whole image.
  // The growth walks it as its queue, which visits the pixels layer by layer.
  std::vector<PackedPoint> Pixels;
  int PixelCount = 0;
  // Rejected neighbours with their colour before they were marked.
  std::vector<PointColour> Border;
  int BorderCount = 0;
};

// Grows from the seed over every 8-connected (or 4-connected) pixel whose three
// samples each differ from the seed's by less than the tolerance. Accepted
// pixels are painted with the fill marker, rejected neighbours with the border
// marker; pixels already carrying one of the three markers are skipped. The
// caller restores the border pixels from lists.Border. Colours in TColor order.
// Returns the number of pixels (0 for a seed outside the bitmap).
int GrowRegion(TMBitmap& bitmap, PackedPoint seed, int tolerance, bool eightConnected, TColor fillMarker,
               TColor borderMarker, TColor visitedMarker, GrowLists& lists);

// The mask editor's fill: grows 8-connected on a copy of the bitmap, which is
// left unchanged, and returns the grown pixels.
std::vector<PackedPoint> GrowRegionAt(const TMBitmap& bitmap, PackedPoint point, int tolerance);
// As above on a copy the caller no longer needs (the growth marks it).
std::vector<PackedPoint> GrowRegionAt(TMBitmap&& bitmap, PackedPoint point, int tolerance);

// Every 8-connected set of target-coloured pixels (grown with the segmentation
// tolerance) becomes a new region; its pixels are repainted so that the scan
// does not find them again. The list is sorted ascending by Count, equal counts
// keeping scan order. The search ends early once the list holds more than
// maxRegions regions (the caller will discard that many anyway).
RegionList FindComponents(TMBitmap& bitmap, TColor target, TColor repaint, GrowLists& lists,
                          std::size_t maxRegions = SIZE_MAX);

// One pass of the edge-preserving recursive filter with threshold t (sample
// values) and strength s: the bitmap (24-bit) is replaced by its filtered copy.
void SmoothForSegmentation(TMBitmap& bitmap, int threshold, float strength);

// Segments the 24-bit picture at one smoothing level into `regions` (emptied
// first). The scratch bitmap receives the level's smoothed copy. A level that
// finds more than kLevelRegionLimit regions may stop counting early; the list
// then holds kLevelRegionLimit + 1 regions.
void BuildRegionsAtLevel(const TMBitmap& picture, int level, TMBitmap& scratch, RegionList& regions,
                         RunProgress& progress);
// Levels 0, 1, 2, ... until a level leaves at most kLevelRegionLimit regions or
// the user stops (Stopped). lastLevel, when given, receives the last level run.
EngineOutcome BuildRegions(const TMBitmap& picture, RegionList& regions, const Progress& progress,
                           int* lastLevel = nullptr);

// Gives the region at index i of n palette entry n - 1 - i and paints its
// pixels with it into the 24-bit mask layer; other pixels keep their colour.
// Grows the palette when it has fewer entries than regions.
void PaintRegionsByRank(TMBitmap& maskLayer, RegionList& regions);
// Resets the mask layer to the picture's size (24-bit, filled with fillColour),
// then PaintRegionsByRank.
void ColourRegionsByRank(TMBitmap& maskLayer, int width, int height, TColor fillColour, RegionList& regions);

// Merges every region that is insignificant or not among the regionsToKeep
// largest into the region whose colour dominates its border in the mask layer.
// The list must be ascending by Count; it stays in that order without the merged
// slots. regionsToKeep <= 0 merges nothing.
void MergeRegions(const TMBitmap& maskLayer, RegionList& regions, std::int64_t imagePixels,
                  int regionsToKeep);

// SortRegionsByCount under the name the segmentation's callers know.
inline void StableSortByCount(RegionList& regions) { SortRegionsByCount(regions); }

}  // namespace velmora
