// Bitmap and colour utilities.
#include "image/bitmap_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "common/bitmap_fixtures.h"
#include "support/exception.h"

namespace velmora {
namespace {

using test::Filled;
using test::MessageOf;

// ---- Bitmap utilities -------------------------------------------------------

TEST(BitmapUtils, CopyBitmapNeedsSourceAndTarget) {
  TMBitmap bitmap = Filled(2, 2, RGBColor(1, 2, 3));
  // CopyBitmap takes the target first and the source second, and each null pointer has its own
  // numbered message.
  EXPECT_EQ(MessageOf([&] { CopyBitmap(&bitmap, nullptr); }), "645 no source image!");
  EXPECT_EQ(MessageOf([&] { CopyBitmap(nullptr, &bitmap); }), "646 no target image!");
  // With both pointers null only the source message appears, so the source is checked first.
  EXPECT_EQ(MessageOf([&] { CopyBitmap(nullptr, nullptr); }), "645 no source image!");
}

TEST(BitmapUtils, CopyBitmapGoesThroughTheStreamFormat) {
  TMBitmap source = Filled(3, 2, RGBColor(10, 20, 30));
  source.SetPixel(2, 1, RGBColor(200, 100, 0));
  TMBitmap target = Filled(7, 7, RGBColor(0, 0, 0), TPixelFormat::pf8bit);
  // The 7 x 7 grey target is replaced wholesale: its size and pixel format come from the source.
  CopyBitmap(&target, &source);
  ASSERT_EQ(target.Width(), 3);
  ASSERT_EQ(target.Height(), 2);
  EXPECT_EQ(target.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(target.GetPixel(0, 0), RGBColor(10, 20, 30));
  EXPECT_EQ(target.GetPixel(2, 1), RGBColor(200, 100, 0));
  // A grey bitmap stays grey.
  TMBitmap grey = Filled(2, 2, 7, TPixelFormat::pf8bit);
  CopyBitmap(&target, &grey);
  EXPECT_EQ(target.PixelFormat(), TPixelFormat::pf8bit);
  EXPECT_EQ(target.GetPixel(1, 1), 7u);
}

TEST(BitmapUtils, NewBitmap) {
  TMBitmap bitmap = Filled(2, 2, RGBColor(1, 1, 1));
  // NewBitmap discards the 2 x 2 picture and takes the new size and format.
  NewBitmap(bitmap, 17, 5, TPixelFormat::pf32bit);
  EXPECT_EQ(bitmap.Width(), 17);
  EXPECT_EQ(bitmap.Height(), 5);
  EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf32bit);
}

TEST(BitmapUtils, ForceTrueColour) {
  TMBitmap colour = Filled(8, 8, RGBColor(1, 2, 3));
  ForceTrueColour(colour);  // 24-bit: left alone, no JPEG loss
  EXPECT_EQ(colour.GetPixel(5, 5), RGBColor(1, 2, 3));

  TMBitmap grey = Filled(16, 16, 120, TPixelFormat::pf8bit);
  grey.Quality = 33;
  // An 8-bit grey image is converted to 24-bit. The channels may drift by up to 2, while the size
  // and Quality are kept.
  ForceTrueColour(grey);
  EXPECT_EQ(grey.PixelFormat(), TPixelFormat::pf24bit);
  ASSERT_EQ(grey.Width(), 16);
  ASSERT_EQ(grey.Height(), 16);
  EXPECT_EQ(grey.Quality, 33);
  const TColor c = grey.GetPixel(7, 9);
  EXPECT_NEAR(GetRValue(c), 120, 2);
  EXPECT_NEAR(GetGValue(c), 120, 2);
  EXPECT_NEAR(GetBValue(c), 120, 2);

  // The top byte 0x7F travels in the 32-bit pixel. After conversion to 24-bit only red and green
  // are checked, within 4.
  TMBitmap wide = Filled(9, 3, RGBColor(250, 10, 10) | 0x7F000000u, TPixelFormat::pf32bit);
  ForceTrueColour(wide);
  EXPECT_EQ(wide.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(wide.Width(), 9);
  EXPECT_NEAR(GetRValue(wide.GetPixel(4, 1)), 250, 4);
  EXPECT_NEAR(GetGValue(wide.GetPixel(4, 1)), 10, 4);
}

TEST(BitmapUtils, BlendBitmapsRoundsHalfToEven) {
  TMBitmap first = Filled(4, 1, RGBColor(0, 0, 0));
  TMBitmap second = Filled(4, 1, RGBColor(5, 7, 200));
  // The share is the percentage taken from the first bitmap. At 50, 0 and 5 give 2.5 and 0 and 7
  // give 3.5.
  BlendBitmaps(first, second, 50, TRect{0, 0, 4, 1});
  EXPECT_EQ(first.GetPixel(0, 0), RGBColor(2, 4, 100));  // 2.5 -> 2, 3.5 -> 4

  TMBitmap a = Filled(4, 1, RGBColor(0, 10, 255));
  // The right edge 3 is excluded, so only columns 1 and 2 are blended, with the first weighed at
  // 0.3 and the second at 0.7.
  BlendBitmaps(a, second, 30, TRect{1, 0, 3, 1});
  EXPECT_EQ(a.GetPixel(0, 0), RGBColor(0, 10, 255));  // outside the rectangle
  EXPECT_EQ(a.GetPixel(3, 0), RGBColor(0, 10, 255));
  // 0.3 * 0 + 0.7 * 5 = 3.5 -> 4; 3 + 4.9 = 7.9 -> 8; 76.5 + 140 = 216.5 -> 216
  EXPECT_EQ(a.GetPixel(1, 0), RGBColor(4, 8, 216));

  TMBitmap b = Filled(2, 2, RGBColor(9, 9, 9));
  BlendBitmaps(b, second, 150, TRect{-5, -5, 50, 50});  // clamped to 100: first kept
  EXPECT_EQ(b.GetPixel(1, 0), RGBColor(9, 9, 9));
  BlendBitmaps(b, second, -20, TRect{-5, -5, 50, 50});  // clamped to 0: second, where both reach
  EXPECT_EQ(b.GetPixel(1, 0), RGBColor(5, 7, 200));
  EXPECT_EQ(b.GetPixel(1, 1), RGBColor(9, 9, 9));  // second is one row high
}

TEST(BitmapUtils, BlendBitmapsMatchesRoundedArithmeticForEveryPair) {
  // Every pair of byte values (first: the column, second: the row) at a few shares,
  // against the blend in floating point rounded half to even.
  for (const int p : {0, 1, 33, 50, 67, 99, 100}) {
    TMBitmap first(256, 256, TPixelFormat::pf24bit), second(256, 256, TPixelFormat::pf24bit);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 3 * 256; ++x) {
        // Every byte of a pixel in first holds its column and every byte of second holds its row,
        // so the 256 x 256 grid covers all pairs of byte values.
        first.ScanLine(y)[x] = static_cast<std::uint8_t>(x / 3);
        second.ScanLine(y)[x] = static_cast<std::uint8_t>(y);
      }
    BlendBitmaps(first, second, p, TRect{0, 0, 256, 256});
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 3 * 256; ++x) {
        // std::nearbyint rounds in the current mode, by default to nearest with ties to even,
        // which gives the expected half-to-even result.
        const double exact = ((x / 3) * p + y * (100 - p)) / 100.0;
        ASSERT_EQ(first.ScanLine(y)[x], std::nearbyint(exact))
            << "share " << p << ", " << x / 3 << " and " << y;
      }
  }
}

TEST(BitmapUtils, CopyBitmapRectClipsToBoth) {
  TMBitmap target = Filled(5, 5, RGBColor(0, 0, 0));
  TMBitmap source = Filled(3, 3, RGBColor(7, 8, 9));
  // Pixel (3, 3) lies inside the rectangle and the 5 x 5 target yet stays black, so the 3 x 3
  // source bounds the copy as well.
  CopyBitmapRect(target, source, TRect{1, 1, 10, 10});
  EXPECT_EQ(target.GetPixel(0, 0), RGBColor(0, 0, 0));
  EXPECT_EQ(target.GetPixel(1, 1), RGBColor(7, 8, 9));
  EXPECT_EQ(target.GetPixel(2, 2), RGBColor(7, 8, 9));
  EXPECT_EQ(target.GetPixel(3, 3), RGBColor(0, 0, 0));
}

TEST(ColourUtilities, SplitSwapCompareShift) {
  std::uint8_t b = 0, g = 0, r = 0;
  // SplitColour fills its outputs in blue, green, red order.
  SplitColour(RGBColor(1, 2, 3), b, g, r);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(g, 2);
  EXPECT_EQ(b, 3);
  // SwapRB exchanges the low and third bytes and leaves the top byte alone, so applying it twice
  // restores 0xAB123456.
  EXPECT_EQ(SwapRB(RGBColor(1, 2, 3)), 0x010203u);
  EXPECT_EQ(SwapRB(SwapRB(0xAB123456u)), 0xAB123456u);
  // SameColour ignores the top byte.
  EXPECT_TRUE(SameColour(0xFF010203u, 0x00010203u));
  EXPECT_FALSE(SameColour(0x010203u, 0x010204u));
  // + 50: 100 -> 150; 230 -> 280 -> 510 - 280 = 230; 255 -> 305 -> 205.
  EXPECT_EQ(ShiftColour(RGBColor(100, 230, 255), 50), RGBColor(150, 230, 205));
  // Below 0 the value reflects: 10 - 50 = -40 becomes 40, and 0 - 50 becomes 50. 60 - 50 = 10
  // stays in range.
  EXPECT_EQ(ShiftColour(RGBColor(10, 0, 60), -50), RGBColor(40, 50, 10));
}

}  // namespace
}  // namespace velmora
