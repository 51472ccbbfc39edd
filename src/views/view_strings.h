#pragma once
// The texts the image views show. Free of Qt, so that programs without the views
// can still list every text of the program (the language module check).
#include "support/resource_strings.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsInvalidMaskSize, "364 invalid mask, result images (different dimesions).");

// Power-of-two reduction of a picture into its scaled copy.
VELMORA_RESOURCE_STRING(rsReduceSourceTooSmall, "Source Image too small");
VELMORA_RESOURCE_STRING(rsReduceTargetTooSmall, "Destination Image too small");
VELMORA_RESOURCE_STRING(rsReducePlanes, "Unable to size images other than 1 or 3 planes");
VELMORA_RESOURCE_STRING(rsReduceInvalidId, "Invalid ISB ID.");
VELMORA_RESOURCE_STRING(rsReduceInvalidFactors, "Invalid Size Factors:");
VELMORA_RESOURCE_STRING(rsReduceBadWidth, "Unable to Size Image, bad width:");
VELMORA_RESOURCE_STRING(rsReduceImageTooSmall, "Image too small to size");

// The undo folder of a mask editor is refused when it is a link or not our own.
VELMORA_RESOURCE_STRING(rsUndoFolderUnsafe, "The undo folder is not a private folder of this user: ");

}  // namespace velmora
