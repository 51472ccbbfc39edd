/*
 * Supplies the mask editor's non-widget logic: a fill colour that the mask does not use yet, the
 * cursor readout text and the hint for the modifier keys held.
 */
#include "workflow/mask_editor.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "image/bitmap_stats.h"
#include "regional_mapping/mask_model.h"

namespace velmora {

std::optional<TColor> NewRegionColour(const TMBitmap& mask) {
  std::vector<TColor> used;
  const int count = CountColours(mask, 0, 0, 0, 0, used);
  const TRegionPalette& palette = RegionPalette();
  // When the mask already uses as many colours as the palette holds, no entry can be new, so the
  // search is skipped.
  if (count >= static_cast<int>(palette.size())) return std::nullopt;
  for (const PaletteEntry& entry : palette)
    if (std::find(used.begin(), used.end(), entry.Colour()) == used.end()) return entry.Colour();
  return std::nullopt;
}

std::string MaskPositionText(int x, int y, double zoom, TColor colour) {
  char text[96];
  // The low byte of TColor is printed first, then the second and third bytes; a colour of 0x0000FF
  // reads "FF0000".
  std::snprintf(text, sizeof text, "x :%d, y:%d, z: %.2f, c: %02X%02X%02X", x, y, zoom,
                static_cast<unsigned>(colour & 0xFF), static_cast<unsigned>((colour >> 8) & 0xFF),
                static_cast<unsigned>((colour >> 16) & 0xFF));
  return text;
}

std::string MaskHint(bool alt, bool ctrl, bool fillMode) {
  // Alt alone gives only the edit hint, and ctrl adds the panning hint. Only with neither key does
  // the hint go on to name the tool's next step.
  if (alt) return Res(rsMaskHintEdit);
  if (ctrl) return Res(rsMaskHintEdit) + Res(rsMaskHintAlt);
  std::string hint = Res(rsMaskHintEdit) + Res(rsMaskHintAlt);
  hint += fillMode ? Res(rsMaskHintPick) + Res(rsMaskHintShift) : Res(rsMaskHintKeep);
  return hint;
}

}  // namespace velmora
