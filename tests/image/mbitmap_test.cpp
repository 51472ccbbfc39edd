#include <gtest/gtest.h>

#include "image/mbitmap.h"
#include "support/exception.h"

namespace velmora {
namespace {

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
  EXPECT_EQ(b.GetPixel(1, 1), 48u | (32u << 8) | (16u << 16));
  EXPECT_EQ(b.ISB().YStep, -12);
  EXPECT_EQ(b.ISB().Plane[2], b.ScanLine(0));
}

TEST(TMBitmap, GreyConversionTruncatesWeightedSum) {
  const struct { TColor in; TColor grey; } cases[] = {
      {RGBColor(255, 0, 0), 53}, {RGBColor(0, 255, 0), 181}, {RGBColor(0, 0, 255), 20}, {RGBColor(255, 255, 255), 255}};
  for (const auto& c : cases) {
    TMBitmap b(2, 2, TPixelFormat::pf24bit);
    b.SetPixel(1, 0, c.in);
    b.SetPixelFormat(TPixelFormat::pf8bit);
    EXPECT_EQ(b.GetPixel(1, 0), c.grey);
  }
}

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
