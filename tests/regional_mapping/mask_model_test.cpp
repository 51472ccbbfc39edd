// The mask model, the region palette and the bitmap and colour utilities.
#include "regional_mapping/mask_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "common/bitmap_fixtures.h"
#include "support/exception.h"

namespace velmora {
namespace {

using test::Filled;
using test::MessageOf;

// Generated entries follow the 12 fixed ones: blue runs fastest over 0..253, red next over 0..253,
// and green slowest from 200. The 53 green values 200..252 give 53 * 254 * 254 entries, so this is
// the last index that can be produced.
constexpr int kLastGeneratorIndex = 12 + 53 * 254 * 254 - 1;  // g 252, r 253, b 253

// ---- Palette ------------------------------------------------------------------

TEST(RegionPalette, FixedEntries) {
  const PaletteEntry fixed[12] = {{255, 255, 255}, {0, 0, 255},     {0, 255, 0},     {255, 0, 0},
                                  {255, 255, 0},   {0, 0, 0},       {0, 255, 255},   {255, 0, 255},
                                  {192, 192, 192}, {100, 100, 100}, {100, 199, 100}, {199, 100, 100}};
  // A palette of 12 entries holds only the fixed colours, and PaletteColour must agree with it
  // entry by entry.
  const TRegionPalette palette = MakePalette(12);
  ASSERT_EQ(palette.size(), 12u);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(palette[i], fixed[i]) << i;
    EXPECT_EQ(PaletteColour(i), fixed[i]) << i;
  }
  EXPECT_EQ(palette[0].Colour(), RGBColor(255, 255, 255));
  EXPECT_EQ(palette[1].Colour(), RGBColor(0, 0, 255));
  EXPECT_EQ(palette[1].Pixel(), 0x0000FFu);  // pixel-packed: blue in the low byte
  // Red lands in the high byte, the reverse of the blue case above.
  EXPECT_EQ(palette[3].Pixel(), 0xFF0000u);
}

TEST(RegionPalette, GeneratedEntries) {
  // Index 12 is offset 0 of the generator; 13 steps blue; 265 is offset 253, the last blue value;
  // 266 wraps blue and steps red.
  EXPECT_EQ(PaletteColour(12), (PaletteEntry{0, 200, 0}));
  EXPECT_EQ(PaletteColour(13), (PaletteEntry{0, 200, 1}));
  EXPECT_EQ(PaletteColour(265), (PaletteEntry{0, 200, 253}));
  EXPECT_EQ(PaletteColour(266), (PaletteEntry{1, 200, 0}));
  // 899 - 12 = 887 = 3 * 254 + 125, giving red 3 and blue 125.
  EXPECT_EQ(PaletteColour(899), (PaletteEntry{3, 200, 125}));
  // Green steps to 201 only after red and blue have both wrapped, 254 * 254 entries later.
  EXPECT_EQ(PaletteColour(12 + 254 * 254), (PaletteEntry{0, 201, 0}));
  EXPECT_EQ(PaletteColour(kLastGeneratorIndex), (PaletteEntry{253, 252, 253}));
}

TEST(RegionPalette, StartsWith900EntriesAndGrowsOnDemand) {
  // Run in a thread of its own so that the program palette starts fresh.
  std::thread([] {
    // The default table ends at index 899, the entry checked next.
    ASSERT_EQ(RegionPalette().size(), 900u);
    EXPECT_EQ(RegionPalette()[899], (PaletteEntry{3, 200, 125}));
    // A segmentation of 1000 regions rebuilds it with 1010 entries.
    BuildPalette(1000 + 10);
    ASSERT_EQ(RegionPalette().size(), 1010u);
    // Rebuilding to a larger size keeps the earlier entries, because each entry depends only on
    // its index.
    EXPECT_EQ(RegionPalette()[899], (PaletteEntry{3, 200, 125}));
    EXPECT_EQ(RegionPalette()[1009], PaletteColour(1009));
    EXPECT_EQ(RegionPalette()[0], (PaletteEntry{255, 255, 255}));
  }).join();
}

TEST(RegionPalette, TooManyColors) {
  // One past the last generated index fails in each of the three entry points with the same
  // message.
  EXPECT_EQ(MessageOf([] { MakePalette(kLastGeneratorIndex + 1); }), "too many colors");
  EXPECT_EQ(MessageOf([] { PaletteColour(kLastGeneratorIndex + 1); }), "too many colors");
  std::thread([] {
    EXPECT_EQ(MessageOf([] { BuildPalette(kLastGeneratorIndex + 1); }), "too many colors");
    EXPECT_EQ(RegionPalette().size(), 900u);  // unchanged
  }).join();
}

// The second argument is the number of entries in use; the search succeeds only for indices below
// it.
TEST(RegionPalette, IndexOfAColour) {
  for (int i : {0, 1, 5, 11, 12, 13, 266, 899, 1009}) {
    EXPECT_EQ(PaletteIndexOf(PaletteColour(i).Colour(), 1010), i) << i;
  }
  EXPECT_EQ(PaletteIndexOf(PaletteColour(899).Colour(), 899), -1);  // beyond the entries in use
  EXPECT_EQ(PaletteIndexOf(PaletteColour(5).Colour(), 5), -1);
  EXPECT_EQ(PaletteIndexOf(RGBColor(1, 2, 3), 900), -1);
  EXPECT_EQ(PaletteIndexOf(RGBColor(254, 200, 0), 1 << 30), -1);  // r never reaches 254
  // Green 253 lies past the generator's last green value 252.
  EXPECT_EQ(PaletteIndexOf(RGBColor(0, 253, 0), 1 << 30), -1);
  // With a count beyond the generator, the very last entry is still found.
  EXPECT_EQ(PaletteIndexOf(RGBColor(253, 252, 253), 1 << 30), kLastGeneratorIndex);
}

// ---- Reserved colours -------------------------------------------------------

TEST(ReservedColours, SingleValues) {
  // Each case pins the replacement for one reserved colour; unreserved colours such as black pass
  // through.
  EXPECT_EQ(SubstituteReservedColour(RGBColor(255, 0, 0)), RGBColor(200, 0, 0));
  EXPECT_EQ(SubstituteReservedColour(RGBColor(255, 255, 0)), RGBColor(200, 199, 0));
  EXPECT_EQ(SubstituteReservedColour(RGBColor(0, 77, 111)), RGBColor(0, 64, 96));
  EXPECT_EQ(SubstituteReservedColour(RGBColor(255, 255, 255)), RGBColor(254, 199, 254));
  EXPECT_EQ(SubstituteReservedColour(RGBColor(255, 0, 255)), RGBColor(254, 0, 254));
  EXPECT_EQ(SubstituteReservedColour(RGBColor(0, 0, 255)), RGBColor(0, 0, 254));
  EXPECT_EQ(SubstituteReservedColour(RGBColor(0, 255, 255)), RGBColor(0, 199, 254));
  EXPECT_EQ(SubstituteReservedColour(RGBColor(0, 0, 0)), RGBColor(0, 0, 0));
  EXPECT_EQ(SubstituteReservedColour(RGBColor(200, 0, 0)), RGBColor(200, 0, 0));  // one step only
  // The list form applies the same mapping to every element in place.
  std::vector<TColor> list{RGBColor(255, 255, 255), RGBColor(1, 2, 3), RGBColor(0, 0, 255)};
  SubstituteReservedColours(list);
  EXPECT_EQ(list, (std::vector<TColor>{RGBColor(254, 199, 254), RGBColor(1, 2, 3), RGBColor(0, 0, 254)}));
}

TEST(ReservedColours, UserMaskWhiteIsReplacedAndBlackStays) {
  TMBitmap mask = Filled(6, 4, RGBColor(255, 255, 255));
  for (int x = 0; x < 3; ++x) mask.SetPixel(x, 3, RGBColor(0, 0, 0));
  mask.SetPixel(5, 0, RGBColor(0, 77, 111));
  // Black pixels and reserved colours are handled separately: white is replaced and black is kept.
  SubstituteReservedColours(mask);
  EXPECT_EQ(mask.GetPixel(4, 1), RGBColor(254, 199, 254));
  EXPECT_EQ(mask.GetPixel(0, 3), RGBColor(0, 0, 0));
  EXPECT_EQ(mask.GetPixel(5, 0), RGBColor(0, 64, 96));
}

TEST(ReservedColours, RectangleIsClippedAndOtherFormatsAreLeftAlone) {
  TMBitmap mask = Filled(6, 4, RGBColor(255, 0, 0));
  // The rectangle is left, top, right, bottom. Clipped to the 6 x 4 mask it covers x 4..5 and y
  // 2..3, so only those pixels change.
  SubstituteReservedColours(mask, TRect{4, 2, 100, 100});
  EXPECT_EQ(mask.GetPixel(3, 3), RGBColor(255, 0, 0));
  EXPECT_EQ(mask.GetPixel(4, 1), RGBColor(255, 0, 0));
  EXPECT_EQ(mask.GetPixel(4, 2), RGBColor(200, 0, 0));
  EXPECT_EQ(mask.GetPixel(5, 3), RGBColor(200, 0, 0));
  // An 8-bit bitmap is not a colour mask, so its 255 values stay.
  TMBitmap grey = Filled(3, 3, 255, TPixelFormat::pf8bit);
  SubstituteReservedColours(grey);
  EXPECT_EQ(grey.GetPixel(1, 1), 255u);
}

// ---- Painting ---------------------------------------------------------------

TEST(Painting, PointsOffsetsAndRestore) {
  TMBitmap bitmap = Filled(5, 5, RGBColor(9, 9, 9));
  const std::vector<PackedPoint> points{MakePoint(0, 0), MakePoint(4, 2)};
  PaintPoints(bitmap, points.data(), 2, 0x102030);  // pixel-packed: R 0x10, G 0x20, B 0x30
  EXPECT_EQ(bitmap.GetPixel(0, 0), RGBColor(0x10, 0x20, 0x30));
  EXPECT_EQ(bitmap.GetPixel(4, 2), RGBColor(0x10, 0x20, 0x30));
  EXPECT_EQ(bitmap.GetPixel(1, 0), RGBColor(9, 9, 9));
  // Each listed point is shifted by the offset before painting, so (0, 0) lands on (1, 3).
  PaintPointsAt(bitmap, points.data(), 1, MakePoint(1, 3), 0xFF0000);
  EXPECT_EQ(bitmap.GetPixel(1, 3), RGBColor(255, 0, 0));
  const PointColour pairs[2] = {{MakePoint(0, 0), RGBColor(1, 2, 3)}, {MakePoint(1, 3), RGBColor(4, 5, 6)}};
  // Each pair writes its own stored colour back, whatever was painted there.
  RestorePoints(bitmap, pairs, 2);
  EXPECT_EQ(bitmap.GetPixel(0, 0), RGBColor(1, 2, 3));
  EXPECT_EQ(bitmap.GetPixel(1, 3), RGBColor(4, 5, 6));
  // The new value comes first and the old one second: only (4, 2) still holds 0x102030, so only it
  // turns blue.
  ReplaceColour(bitmap, 0x0000FF, 0x102030);
  EXPECT_EQ(bitmap.GetPixel(4, 2), RGBColor(0, 0, 255));
  EXPECT_EQ(bitmap.GetPixel(0, 0), RGBColor(1, 2, 3));
}

TEST(Painting, RegionCentroidRoundsToEven) {
  const PackedPoint points[2] = {MakePoint(0, 0), MakePoint(3, 1)};
  EXPECT_EQ(RegionCentroid(points, 2), MakePoint(2, 0));  // means 1.5 and 0.5
  // With no points the centroid is (0, 0), not a division by zero.
  EXPECT_EQ(RegionCentroid(points, 0), MakePoint(0, 0));
  const PackedPoint three[3] = {MakePoint(10, 20), MakePoint(11, 20), MakePoint(13, 23)};
  // Mean x is 34 / 3 = 11.33, rounding to 11; mean y is 63 / 3 = 21.
  EXPECT_EQ(RegionCentroid(three, 3), MakePoint(11, 21));
}

TEST(PackedPoint, LayoutAndValues) {
  const PackedPoint p = MakePoint(-1, 300);
  // x takes the low 16 bits as two's complement (-1 becomes 0xFFFF) and y the high 16 bits (300
  // becomes 0x012C).
  EXPECT_EQ(PointValue(p), 0x012CFFFFu);
  EXPECT_EQ(PointFromValue(0x012CFFFFu), p);
  EXPECT_EQ(PointValue(MakePoint(3, 1)), 0x00010003u);
  TBrdrDsc contour;
  EXPECT_EQ(contour.Outside, MakePoint(-1, -1));
}

// ---- Region table -----------------------------------------------------------

TEST(RegionTable, SortAndClear) {
  RegionList regions;
  for (int count : {5, 1, 9, 3}) {
    auto r = std::make_unique<TRDsc>();
    r->Count = count;
    regions.push_back(std::move(r));
  }
  // Sorting is ascending by Count, so 5, 1, 9, 3 becomes 1, 3, 5, 9.
  SortRegionsByCount(regions);
  ASSERT_EQ(regions.size(), 4u);
  EXPECT_EQ(regions[0]->Count, 1);
  EXPECT_EQ(regions[1]->Count, 3);
  EXPECT_EQ(regions[3]->Count, 9);
  int selected = 2;
  // Clearing also resets the caller's selected index to -1, since no region is left to select.
  ClearRegions(regions, selected);
  EXPECT_TRUE(regions.empty());
  EXPECT_EQ(selected, -1);
}

}  // namespace
}  // namespace velmora
