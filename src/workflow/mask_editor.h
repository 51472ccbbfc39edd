#pragma once
// The mask editor page without its widgets: the colour a fill takes, the
// position readout and the hints that follow the modifier keys.
#include <optional>
#include <string>

#include "image/mbitmap.h"
#include "support/resource_strings.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsMaskHintEdit, "move mouse over the mask to edit");
VELMORA_RESOURCE_STRING(rsMaskHintAlt, ", alt key for panning");
VELMORA_RESOURCE_STRING(rsMaskHintPick, ", ctrl to pick draw color");
VELMORA_RESOURCE_STRING(rsMaskHintShift, ", shift to fill mask region directly");
VELMORA_RESOURCE_STRING(rsMaskHintKeep, ", ctrl to keep draw color");

// The first palette colour the mask does not use yet, so that a fill makes a new
// region; none when the mask already has as many colours as the palette.
std::optional<TColor> NewRegionColour(const TMBitmap& mask);

// "x :200, y:100, z: 0.50, c: FF0000": the image point, the zoom and the mask's
// colour there as six hexadecimal digits (red first).
std::string MaskPositionText(int x, int y, double zoom, TColor colour);

// The hint for the modifier keys held and the tool.
std::string MaskHint(bool alt, bool ctrl, bool fillMode);

}  // namespace velmora
