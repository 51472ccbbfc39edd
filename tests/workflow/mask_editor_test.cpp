// The mask editor page's rules: the colour a fill takes, the readout and the hints.
#include "workflow/mask_editor.h"

#include <gtest/gtest.h>

#include "common/bitmap_fixtures.h"
#include "regional_mapping/mask_model.h"

namespace velmora {
namespace {

// The mask uses palette entries 0, 1 and 2, so entry 3 is chosen. After the entry-1 block is
// repainted with 2, the lowest unused entry is 1 again.
TEST(NewRegionColour, TheFirstPaletteEntryTheMaskDoesNotUse) {
  TMBitmap mask = test::Filled(30, 10, PaletteColour(0).Colour());
  test::FillRect(mask, 10, 0, 10, 10, PaletteColour(1).Colour());
  test::FillRect(mask, 20, 0, 10, 10, PaletteColour(2).Colour());
  EXPECT_EQ(NewRegionColour(mask), PaletteColour(3).Colour());
  // A gap is filled first.
  test::FillRect(mask, 10, 0, 10, 10, PaletteColour(2).Colour());
  EXPECT_EQ(NewRegionColour(mask), PaletteColour(1).Colour());
}

// The colour prints as six uppercase hex digits, red first, and the zoom is printed to two
// decimals.
TEST(MaskPositionText, PositionZoomAndColourRedFirst) {
  EXPECT_EQ(MaskPositionText(200, 100, 0.5, RGBColor(255, 0, 0)), "x :200, y:100, z: 0.50, c: FF0000");
  EXPECT_EQ(MaskPositionText(0, 7, 2, RGBColor(0, 0x12, 0xAB)), "x :0, y:7, z: 2.00, c: 0012AB");
}

// A true first argument gives only the base hint. With the first argument false, the second true
// stops after panning. With both false, the third argument chooses between keeping the draw
// colour, and picking it plus shift-filling.
TEST(MaskHint, FollowsTheModifiersAndTheTool) {
  EXPECT_EQ(MaskHint(true, false, false), "move mouse over the mask to edit");
  EXPECT_EQ(MaskHint(false, true, true), "move mouse over the mask to edit, alt key for panning");
  EXPECT_EQ(MaskHint(false, false, false),
            "move mouse over the mask to edit, alt key for panning, ctrl to keep draw color");
  EXPECT_EQ(
      MaskHint(false, false, true),
      "move mouse over the mask to edit, alt key for panning, ctrl to pick draw color, shift to fill mask "
      "region directly");
}

}  // namespace
}  // namespace velmora
