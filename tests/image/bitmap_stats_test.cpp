/*
 * Unit tests for the bitmap statistics routines: the bit-to-pixel lookup table, the THash1 value
 * set, the per-channel mean of GetMediaContrastRGB, the threshold conversion Binarize and the
 * colour census CountColours. Each test builds small bitmaps with the Filled fixture or SetPixel,
 * runs one routine and checks exact pixel values or counts. Expected numbers are worked out beside
 * the checks. Binarize and CountColours are also run on odd widths, grey and empty bitmaps,
 * clipped rectangles and colours that collide in hash buckets.
 */
#include "image/bitmap_stats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/bitmap_fixtures.h"
#include "support/exception.h"

namespace velmora {
namespace {

using test::Filled;

TEST(BitToPixelTable, MostSignificantBitIsTheFirstPixel) {
  const auto& t = BitToPixelTable();
  // The entry for a byte holds eight pixels of three bytes each. Bit 7 becomes pixel 0, so
  // 0b10100001 sets pixels 0, 2 and 7 to 255 in every channel.
  const BitPixels& e = t[0b10100001];
  const int expected[8] = {255, 0, 255, 0, 0, 0, 0, 255};
  for (int j = 0; j < 8; ++j)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(e[3 * j + k], expected[j]) << "pixel " << j;
}

TEST(THash1, KeepsEachValueOnceAcrossChains) {
  THash1 h(2);  // four buckets: 1, 5, 9 and 13 share one
  EXPECT_TRUE(h.Add(1));
  EXPECT_FALSE(h.Add(1));
  EXPECT_TRUE(h.Add(5));   // the bucket turns into a chain
  EXPECT_FALSE(h.Add(1));  // found at the chain's head
  EXPECT_TRUE(h.Add(9));
  EXPECT_FALSE(h.Add(5));
  EXPECT_FALSE(h.Add(9));  // found at the chain's end
  EXPECT_TRUE(h.Add(2));
  // 0xFFFFFFFD is 1 modulo 4, like 1, 5 and 9, so it joins the same chain. The value 2 sits alone,
  // and Count covers both buckets.
  EXPECT_TRUE(h.Add(0xFFFFFFFD));
  EXPECT_EQ(h.Count(), 5);
  for (std::uint32_t v : {1u, 5u, 9u, 2u, 0xFFFFFFFDu}) EXPECT_TRUE(h.Contains(v)) << v;
  // 13 and 0 share buckets with stored values but were never added, and 3 has no entries at all.
  for (std::uint32_t v : {13u, 0u, 3u}) EXPECT_FALSE(h.Contains(v)) << v;
}

TEST(GetMediaContrastRGB, DividesPerRowThenOverRows) {
  TMBitmap b = Filled(3, 2, 0);
  b.SetPixel(0, 0, RGBColor(1, 10, 200));
  b.SetPixel(1, 0, RGBColor(1, 10, 200));
  b.SetPixel(0, 1, RGBColor(2, 20, 100));
  b.SetPixel(1, 1, RGBColor(2, 20, 100));
  b.SetPixel(2, 1, RGBColor(2, 20, 100));
  int r, g, bl;
  GetMediaContrastRGB(b, r, g, bl);
  // Red: rows give 2/3 = 0 and 6/3 = 2, so 1 (the exact mean would be 1.33).
  EXPECT_EQ(r, 1);
  // Green rows give 20 / 3 = 6 and 60 / 3 = 20, so 13. Blue rows give 133 and 100, so 116.
  EXPECT_EQ(g, (20 / 3 + 60 / 3) / 2);
  EXPECT_EQ(bl, (400 / 3 + 300 / 3) / 2);
}

// An 8-bit, a 32-bit and a default-constructed bitmap all fall outside the 24-bit case, and each
// gets 128 in every channel.
TEST(GetMediaContrastRGB, OtherFormatsGiveTheMiddle) {
  for (TMBitmap b :
       {TMBitmap(4, 4, TPixelFormat::pf8bit), TMBitmap(4, 4, TPixelFormat::pf32bit), TMBitmap()}) {
    int r = 0, g = 0, bl = 0;
    GetMediaContrastRGB(b, r, g, bl);
    EXPECT_EQ(r, 128);
    EXPECT_EQ(g, 128);
    EXPECT_EQ(bl, 128);
  }
}

TEST(Binarize, UniformGreyTurnsWhite) {
  TMBitmap b = Filled(5, 3, RGBColor(128, 128, 128));
  // Quality is set only to show that Binarize carries it over while it replaces the pixels with a
  // 24-bit black-and-white image.
  b.Quality = 90;
  Binarize(b);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(b.Quality, 90);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(b.GetPixel(x, y), 0xFFFFFFu);
}

TEST(Binarize, ThresholdFromChannelMeansWithBlueWeightSeven) {
  // Means 127 (255 div 2 per row): threshold 125. A grey of 125 is white, 124 black.
  TMBitmap b = Filled(2, 4, 0);
  for (int y = 0; y < 4; ++y) b.SetPixel(1, y, 0xFFFFFF);
  Binarize(b);
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(b.GetPixel(0, y), 0u);
    EXPECT_EQ(b.GetPixel(1, y), 0xFFFFFFu);
  }
  // Means 508 div 4 = 127 again; the grey levels either side of the threshold.
  TMBitmap c = Filled(4, 1, 0);
  c.SetPixel(0, 0, RGBColor(126, 126, 126));
  c.SetPixel(1, 0, RGBColor(125, 125, 125));
  c.SetPixel(2, 0, RGBColor(124, 124, 124));
  // 133 is there only to bring the row sum to 508, so that the mean stays 127.
  c.SetPixel(3, 0, RGBColor(133, 133, 133));
  Binarize(c);
  EXPECT_EQ(c.GetPixel(0, 0), 0xFFFFFFu);
  EXPECT_EQ(c.GetPixel(1, 0), 0xFFFFFFu);
  EXPECT_EQ(c.GetPixel(2, 0), 0u);
  EXPECT_EQ(c.GetPixel(3, 0), 0xFFFFFFu);
}

TEST(Binarize, WidthsThatAreNotMultiplesOfEight) {
  for (int w : {1, 7, 8, 13, 21}) {
    TMBitmap b = Filled(w, 3, 0);
    std::vector<bool> white;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < w; ++x) {
        // The widths fall below, on and past multiples of eight. The pattern mixes black and white
        // along each row, and the last column is forced white so that every row ends on a white
        // pixel.
        const bool on = (x * 7 + y * 3) % 5 < 2 || x == w - 1;
        white.push_back(on);
        if (on) b.SetPixel(x, y, 0xFFFFFF);
      }
    Binarize(b);
    for (int y = 0, i = 0; y < 3; ++y)
      for (int x = 0; x < w; ++x, ++i)
        ASSERT_EQ(b.GetPixel(x, y), white[i] ? 0xFFFFFFu : 0u) << "width " << w << " at " << x << "," << y;
  }
}

TEST(Binarize, GreyAndEmptyBitmaps) {
  TMBitmap g(3, 1, TPixelFormat::pf8bit);
  g.SetPixel(0, 0, 10);
  g.SetPixel(1, 0, 200);
  g.SetPixel(2, 0, 90);  // means (300 div 3 = 100): threshold 99
  Binarize(g);
  // An 8-bit input comes back as 24-bit. Only 200 reaches the threshold of 99, so 10 and 90 turn
  // black.
  EXPECT_EQ(g.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(g.GetPixel(0, 0), 0u);
  EXPECT_EQ(g.GetPixel(1, 0), 0xFFFFFFu);
  EXPECT_EQ(g.GetPixel(2, 0), 0u);
  // A bitmap with no pixels passes through without an exception and stays empty.
  TMBitmap e;
  Binarize(e);
  EXPECT_TRUE(e.Empty());
}

TEST(CountColours, ListsColoursInOrderOfFirstAppearance) {
  const TColor a = RGBColor(200, 0, 0), b = RGBColor(0, 0, 200), c = RGBColor(1, 2, 3);
  TMBitmap m = Filled(4, 3, a);
  m.SetPixel(3, 0, b);
  m.SetPixel(0, 1, c);
  m.SetPixel(2, 2, b);
  // The list starts with a stale entry to show that CountColours clears it before filling it.
  std::vector<TColor> list = {99};
  // An all-zero rectangle counts the whole 4 x 3 image: a everywhere else, b at (3, 0) and (2, 2),
  // c at (0, 1).
  EXPECT_EQ(CountColours(m, 0, 0, 0, 0, list), 3);
  EXPECT_EQ(list, (std::vector<TColor>{a, b, c}));
  EXPECT_EQ(list[1], 200u * 65536);  // R + G*256 + B*65536

  EXPECT_EQ(CountColours(m, 1, 1, 3, 3, list), 2);  // right and bottom are exclusive
  // Columns 1 to 2 and rows 1 to 2 hold only a, plus b at (2, 2).
  EXPECT_EQ(list, (std::vector<TColor>{a, b}));
  EXPECT_EQ(CountColours(m, -5, 1, 100, -1, list), 3);  // clipped to the image
  // The scan starts at row 1, so c at (0, 1) is met first and b only at (2, 2).
  EXPECT_EQ(list, (std::vector<TColor>{c, a, b}));
  // A right edge left of the left edge selects nothing, so the count is 0 and the list ends up
  // empty.
  EXPECT_EQ(CountColours(m, 3, 0, 2, 0, list), 0);
  EXPECT_TRUE(list.empty());
}

TEST(CountColours, RefusesOtherFormats) {
  std::vector<TColor> list;
  try {
    CountColours(TMBitmap(2, 2, TPixelFormat::pf8bit), 0, 0, 0, 0, list);
    // This line is reached only if CountColours returns normally.
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid bmp-Pixelformat (not 24bit)!");
  }
}

TEST(CountColours, ManyColoursCollidingInBuckets) {
  // 2^19 buckets: colours that differ only above bit 19 share one.
  TMBitmap m(64, 64, TPixelFormat::pf24bit);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) m.SetPixel(x, y, RGBColor(x % 8, 0, (y % 32) << 3));
  std::vector<TColor> list;
  EXPECT_EQ(CountColours(m, 0, 0, 0, 0, list), 8 * 32);
  EXPECT_EQ(list.size(), 256u);
  // The 8 reds times 32 blues give 256 distinct colours, with the blue values in bits 19 to 23.
  // Row 0 brings the eight reds with blue 0, so index 8 is the first pixel of row 1, with blue 8.
  EXPECT_EQ(list[8], RGBColor(0, 0, 8));
}

}  // namespace
}  // namespace velmora
