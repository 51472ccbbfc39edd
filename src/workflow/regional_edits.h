#pragma once
// Method 2 run in one go, free of any window: a fresh segmentation or the
// stored mask, then region corrections as a user makes them on the region page.
// velmora-cli and the Python module run method 2 through it.
#include <vector>

#include "support/progress.h"
#include "workflow/document.h"
#include "workflow/region_panel.h"

namespace velmora {

struct RegionalEdits {
  RegionalParams params;
  bool useStoredMask = false;      // the document's mask (LoadMask, SetMaskPicture) instead of segmenting
  bool acceptManyColours = false;  // the answer to the question about a mask of more than 10 colours
  std::vector<RegionCorrection> corrections;  // applied in order
};

// Refused with the question's text when a mask of many colours was declined.
// Raises the mask texts (313 / 314) and rsNoSuchRegion for a correction of a
// region that does not exist, before any correction is applied.
EngineOutcome RunRegionalEdits(Document& document, const RegionalEdits& edits, const Progress& progress,
                               Document::SourcePixels pixels);

}  // namespace velmora
