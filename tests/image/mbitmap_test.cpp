/*
 * Exercises TMBitmap: its empty state, pixel access in 8-, 24- and 32-bit formats, format
 * conversion and normalisation, copying, and size limits. After each change the test checks that
 * the descriptor returned by ISB() still matches the bitmap's rows. Rows lie bottom-up in memory,
 * so ScanLine(0) is the highest row address and YStep is negative. Raw bytes read through ScanLine
 * are compared with the TColor values that GetPixel returns. Failures surface as Exception, and a
 * refused change leaves format and pixels as they were.
 */
#include "image/mbitmap.h"

#include <gtest/gtest.h>

#include "support/exception.h"

namespace velmora {
namespace {

// An empty bitmap has descriptor ID 0, and GetPixel throws on it.
TEST(TMBitmap, NewBitmapIsEmptyWithQuality70) {
  TMBitmap b;
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.ISB().ID, 0);
  EXPECT_EQ(b.Quality, 70);
  EXPECT_THROW(b.GetPixel(0, 0), Exception);
}

TEST(TMBitmap, GetPixelOf24BitReturnsTColorOrder) {
  TMBitmap b(3, 2, TPixelFormat::pf24bit);
  std::uint8_t* p = b.ScanLine(1) + 3;  // pixel (1, 1)
  p[0] = 16, p[1] = 32, p[2] = 48;      // blue, green, red
  // TColor puts red in the low byte: 48 | 32 << 8 | 16 << 16, reversed from the blue-green-red
  // bytes in memory.
  EXPECT_EQ(b.GetPixel(1, 1), 48u | (32u << 8) | (16u << 16));
  // Three pixels of three bytes make a 12-byte row; the stride is negative because row 1 sits
  // below row 0. Plane[2] starts at the first byte of row 0, which is pixel 0's blue.
  EXPECT_EQ(b.ISB().YStep, -12);
  EXPECT_EQ(b.ISB().Plane[2], b.ScanLine(0));
}

// The expected greys truncate weights of about 21, 71 and 8 percent: 255 * 21 / 100 = 53.55 gives
// 53, 255 * 71 / 100 gives 181, and 255 * 8 / 100 gives 20.
TEST(TMBitmap, GreyConversionTruncatesWeightedSum) {
  const struct {
    TColor in;
    TColor grey;
  } cases[] = {{RGBColor(255, 0, 0), 53},
               {RGBColor(0, 255, 0), 181},
               {RGBColor(0, 0, 255), 20},
               {RGBColor(255, 255, 255), 255}};
  for (const auto& c : cases) {
    TMBitmap b(2, 2, TPixelFormat::pf24bit);
    b.SetPixel(1, 0, c.in);
    b.SetPixelFormat(TPixelFormat::pf8bit);
    EXPECT_EQ(b.GetPixel(1, 0), c.grey);
  }
}

// pf16bit is refused with this exact message, and the 24-bit format and its pixel survive the
// throw.
TEST(TMBitmap, InvalidFormatIsRefusedAndBitmapKept) {
  TMBitmap b(2, 2, TPixelFormat::pf24bit);
  b.SetPixel(0, 0, 0x123456);
  EXPECT_THROW(
      {
        try {
          b.SetPixelFormat(TPixelFormat::pf16bit);
        } catch (const Exception& e) {
          EXPECT_STREQ(e.what(), "MBitMap: attempt to set invalid pixel format");
          throw;
        }
      },
      Exception);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(b.GetPixel(0, 0), 0x123456u);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(TMBitmap, PixelsOf8And32BitFormats) {
  TMBitmap grey(2, 1, TPixelFormat::pf8bit);
  grey.SetPixel(1, 0, 0xABCDEF);
  EXPECT_EQ(grey.GetPixel(1, 0), 0xEFu);
  EXPECT_EQ(grey.ISB().ColorsPerPixel, 1);
  // A 2-pixel 8-bit row is padded to 4 bytes, hence -4; 8-bit storage keeps only the colour's low
  // byte, 0xEF.
  EXPECT_EQ(grey.ISB().YStep, -4);

  TMBitmap wide(1, 2, TPixelFormat::pf32bit);
  wide.SetPixel(0, 1, 0x80112233);
  const std::uint8_t* p = wide.ScanLine(1);
  EXPECT_EQ(p[0], 0x11);  // blue
  EXPECT_EQ(p[2], 0x33);  // red
  EXPECT_EQ(p[3], 0x80);
  EXPECT_EQ(wide.GetPixel(0, 1), 0x80112233u);
  EXPECT_EQ(wide.ISB().Plane[3], wide.ScanLine(0) + 3);
}

// With 24 bits and width 5, the 15-byte row pads to a 16-byte stride; at 32 bits it is 5 * 4 = 20.
// Memory points at ScanLine(2), the last row. Width 0 clears the descriptor, and OnChange fires at
// least once per call.
TEST(TMBitmap, DescriptorFollowsEveryChange) {
  TMBitmap b;
  int changes = 0;
  b.OnChange = [&](TMBitmap&) { ++changes; };
  b.SetPixelFormat(TPixelFormat::pf24bit);
  b.SetSize(5, 3);
  EXPECT_EQ(b.ISB().ID, 3);
  EXPECT_EQ(b.ISB().Width, 5);
  EXPECT_EQ(b.ISB().YStep, -16);
  EXPECT_EQ(b.ISB().Plane[2], b.ScanLine(0));
  EXPECT_EQ(b.ISB().Memory, b.ScanLine(2));
  b.SetPixelFormat(TPixelFormat::pf32bit);
  EXPECT_EQ(b.ISB().ColorsPerPixel, 4);
  EXPECT_EQ(b.ISB().YStep, -20);
  b.SetSize(0, 3);
  EXPECT_EQ(b.ISB().ID, 0);
  EXPECT_EQ(b.ISB().Plane[0], nullptr);
  EXPECT_GE(changes, 4);
}

// The alpha byte plays no part in the grey value. The 8-bit palette is a grey ramp, so going back
// to 24 bits repeats the grey in every channel.
TEST(TMBitmap, GreyConversionOf32BitAndBackToColour) {
  TMBitmap b(2, 1, TPixelFormat::pf32bit);
  b.SetPixel(0, 0, RGBColor(255, 0, 0) | 0xFF000000u);
  b.SetPixel(1, 0, RGBColor(0, 255, 0));
  b.SetPixelFormat(TPixelFormat::pf8bit);
  EXPECT_EQ(b.GetPixel(0, 0), 53u);
  EXPECT_EQ(b.GetPixel(1, 0), 181u);
  EXPECT_EQ(b.Palette()[200], RGBColor(200, 200, 200));
  b.SetPixelFormat(TPixelFormat::pf24bit);
  EXPECT_EQ(b.GetPixel(1, 0), RGBColor(181, 181, 181));
}

// Normalising looks each index up in the palette: index 1 was edited to red, and index 2 keeps the
// ramp's grey. A pf16bit bitmap has no usable descriptor until NormalizeFormat turns it into
// 24-bit.
TEST(TMBitmap, NormalisationTurnsColourPaletteIntoTrueColour) {
  TMBitmap b(2, 1, TPixelFormat::pf8bit);
  b.ScanLine(0)[0] = 1;
  b.ScanLine(0)[1] = 2;
  auto palette = b.Palette();
  palette[1] = RGBColor(255, 0, 0);
  b.SetPalette(palette);
  b.NormalizeFormat();
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(b.GetPixel(0, 0), RGBColor(255, 0, 0));
  EXPECT_EQ(b.GetPixel(1, 0), RGBColor(2, 2, 2));

  TMBitmap odd(2, 2, TPixelFormat::pf16bit);
  EXPECT_EQ(odd.ISB().ID, 0);
  EXPECT_THROW(odd.GetPixel(0, 0), Exception);
  odd.NormalizeFormat();
  EXPECT_EQ(odd.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(odd.ISB().ColorsPerPixel, 3);
}

// Assign copies the pixels into separate memory but keeps the destination's own Quality of 70; the
// copy constructor carries Quality over.
TEST(TMBitmap, AssignCopiesPixelsButKeepsOwnQuality) {
  TMBitmap src(2, 2, TPixelFormat::pf24bit);
  src.SetPixel(1, 1, 0x010203);
  src.Quality = 95;
  TMBitmap dst;
  dst.Assign(src);
  EXPECT_EQ(dst.Quality, 70);
  EXPECT_EQ(dst.GetPixel(1, 1), 0x010203u);
  EXPECT_NE(dst.ISB().Memory, src.ISB().Memory);
  TMBitmap copy(src);
  EXPECT_EQ(copy.Quality, 95);
}

// 2^30 by 2^30 pixels at 4 bytes each is refused, and the old width of 1 remains.
TEST(TMBitmap, RefusesSizesBeyondMemory) {
  TMBitmap b(1, 1, TPixelFormat::pf32bit);
  EXPECT_THROW(b.SetSize(1 << 30, 1 << 30), Exception);
  EXPECT_EQ(b.Width(), 1);
}

}  // namespace
}  // namespace velmora
