/*
 * Tests for the ISB buffer routines. CreateISB and CreateBmpISB describe pixel memory through
 * planes, steps and a last-byte pointer, and CopyISB, GrayISB and ScaleISB move samples between
 * such buffers within optional rectangles. Buffers come from ScopedISB, which holds memory made by
 * CreateISB, from a TMBitmap's ISB(), or from the one-row Row helper, and samples are reached
 * through ISBPixelAddr. The tests pin down the step and padding arithmetic, shifts between bit
 * depths, clipping at every edge, rounding in averages and the exact text of each format check.
 */
#include "image/isb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/bitmap_fixtures.h"
#include "image/mbitmap.h"
#include "support/exception.h"

namespace velmora {
namespace {

using test::ErrorOf;

// A one-row, one-colour owned buffer holding the given samples.
struct Row {
  // Makes a one-colour, one-row buffer as wide as the list and stores each value cast to a byte.
  explicit Row(const std::vector<int>& v) {
    CreateISB(1, static_cast<int>(v.size()), 1, isb.get());
    for (std::size_t i = 0; i < v.size(); ++i) isb->Memory[i] = static_cast<std::uint8_t>(v[i]);
  }
  explicit Row(int width) { CreateISB(1, width, 1, isb.get()); }
  std::vector<int> Values() const {
    std::vector<int> out;
    for (int x = 0; x < isb.get().Width; ++x) out.push_back(*ISBPixelAddr(isb.get(), x, 0, 0));
    return out;
  }
  ScopedISB isb;
};

TEST(CreateISB, CoercesColoursAndPadsRows) {
  const struct {
    // Each case gives the requested colours and bits, then the expected colour count, bytes per
    // pixel (XStep), row stride (YStep) and offset of plane 1.
    int colours, width, bits, expColours, xStep, yStep, plane1;
  } cases[] = {
      {0, 5, 8, 1, 1, 8, 0},   {2, 5, 8, 1, 1, 8, 0},  {3, 5, 8, 3, 3, 16, 1}, {7, 3, 8, 4, 4, 12, 1},
      {3, 5, 16, 3, 6, 32, 2}, {1, 3, 99, 1, 2, 8, 0}, {1, 3, -4, 1, 1, 4, 0},
  };
  for (const auto& c : cases) {
    ScopedISB s;
    // Width 5 or 3, height 2. Colours 0 and 2 become 1, and 7 becomes 4. Strides pad to a multiple
    // of 4: 3 x 5 = 15 becomes 16, and 16-bit samples double XStep, so 6 x 5 = 30 becomes 32; 99
    // bits clamp to 16 and -4 bits to 1.
    CreateISB(c.colours, c.width, 2, c.bits, s.get());
    SCOPED_TRACE(testing::Message() << c.colours << " colours, " << c.bits << " bits");
    EXPECT_EQ(s->ID, 1);
    EXPECT_EQ(s->ColorsPerPixel, c.expColours);
    EXPECT_EQ(s->BitsPerColor, std::clamp(c.bits, 1, 16));
    EXPECT_EQ(s->XStep, c.xStep);
    EXPECT_EQ(s->YStep, c.yStep);
    // Two rows end at Memory + 2 * YStep - 1.
    EXPECT_EQ(s->LastByte, s->Memory + 2 * c.yStep - 1);
    // Planes follow each other within a pixel, one sample apart. With fewer than four colours
    // Plane[3] points at Memory.
    EXPECT_EQ(s->Plane[1], s->Memory + c.plane1);
    EXPECT_EQ(s->Plane[3], s->Memory + (c.expColours == 4 ? 3 * (c.bits > 8 ? 2 : 1) : 0));
  }
}

TEST(CreateBmpISB, DescribesBottomUpMemory) {
  std::vector<std::uint8_t> mem(3 * 8);
  TISB s;
  // Three colours, 2 pixels wide, 3 rows: 6 bytes padded to 8, with a negative YStep because the
  // rows run bottom-up.
  CreateBmpISB(3, 2, 3, s, mem.data());
  EXPECT_EQ(s.ID, 3);
  EXPECT_EQ(s.YStep, -8);
  EXPECT_EQ(s.Plane[2], mem.data() + 16);  // the top row is the highest one in memory
  // Bytes are stored blue, green, red, so plane 0 (red) is byte 2 of the top row and plane 2 is
  // its first byte.
  EXPECT_EQ(s.Plane[0], mem.data() + 18);
  // Without a fourth colour, Plane[3] points at the start of the top row.
  EXPECT_EQ(s.Plane[3], mem.data() + 16);
  EXPECT_EQ(s.LastByte, mem.data() + 23);
  // Row 2 is the bottom row at offset 0. x = 1 adds 3 bytes and plane 1 one more, giving 4.
  EXPECT_EQ(ISBPixelAddr(s, 1, 2, 1), mem.data() + 4);
  FreeISB(s);  // foreign memory: nothing is released
  CreateBmpISB(4, 1, 1, s, mem.data());
  // With four colours, the fourth byte of each pixel is Plane[3].
  EXPECT_EQ(s.Plane[3], mem.data() + 3);
  // Two colours per pixel is not a BMP layout and is refused.
  EXPECT_EQ(ErrorOf([&] { CreateBmpISB(2, 1, 1, s, mem.data()); }), "CreateBmpISB: No valid Pixelformat.");
}

TEST(CopyISB, ShiftsBetweenBitDepths) {
  ScopedISB narrow, wide, back;
  CreateISB(3, 2, 2, 8, narrow.get());
  CreateISB(3, 2, 2, 16, wide.get());
  CreateISB(3, 2, 2, 8, back.get());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      for (int p = 0; p < 3; ++p)
        *ISBPixelAddr(narrow.get(), x, y, p) = static_cast<std::uint8_t>(171 + x + p);
  // Default rectangles copy the whole buffer. 8-bit samples going to 16 bits are shifted left by
  // 8, so 171 becomes 171 * 256 = 43776.
  CopyISB(narrow.get(), {}, wide.get(), {});
  std::uint16_t sample;
  std::memcpy(&sample, ISBPixelAddr(wide.get(), 0, 1, 0), 2);
  EXPECT_EQ(sample, 43776);
  std::memcpy(&sample, ISBPixelAddr(wide.get(), 1, 1, 2), 2);
  EXPECT_EQ(sample, (171 + 3) * 256);
  // Going back shifts right by 8 and recovers the original bytes.
  CopyISB(wide.get(), {}, back.get(), {});
  EXPECT_EQ(*ISBPixelAddr(back.get(), 0, 1, 0), 171);
  EXPECT_EQ(*ISBPixelAddr(back.get(), 1, 0, 2), 174);
}

TEST(CopyISB, IntoBitmapAndClippedAtEdges) {
  TMBitmap bmp(3, 2, TPixelFormat::pf24bit);
  ScopedISB src;
  CreateISB(3, 3, 2, src.get());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      *ISBPixelAddr(src.get(), x, y, 0) = static_cast<std::uint8_t>(10 * x + y);  // red
      *ISBPixelAddr(src.get(), x, y, 1) = 100;
      *ISBPixelAddr(src.get(), x, y, 2) = 200;
    }
  // Plane 0 lands in the bitmap's red channel: at (2, 1) red is 10 * 2 + 1 = 21.
  CopyISB(src.get(), {}, bmp.ISB(), {});
  EXPECT_EQ(bmp.GetPixel(2, 1), RGBColor(21, 100, 200));
  // A copy reaching past the target, or from a negative offset, only writes what fits.
  TMBitmap small(2, 2, TPixelFormat::pf24bit);
  // Target offset (1, 1) puts source (0, 0) at small (1, 1). The rest falls outside, and small (0,
  // 0) stays black.
  CopyISB(src.get(), {}, small.ISB(), {1, 1});
  EXPECT_EQ(small.GetPixel(1, 1), RGBColor(0, 100, 200));
  EXPECT_EQ(small.GetPixel(0, 0), 0u);
  // Source offset -1 moves the picture one column right, so source column 0 reaches small (1, 0).
  CopyISB(src.get(), {-1, 0, 0, 0}, small.ISB(), {});
  EXPECT_EQ(small.GetPixel(1, 0), RGBColor(0, 100, 200));
}

TEST(CopyISB, LeavesTheFourthByteAlone) {
  TMBitmap src(2, 1, TPixelFormat::pf32bit), dst(2, 1, TPixelFormat::pf32bit);
  src.SetPixel(0, 0, 0x11223344);
  dst.SetPixel(0, 0, 0xAA000000);
  CopyISB(src.ISB(), {}, dst.ISB(), {});
  // Only the three colour bytes move: 0x223344 arrives, dst's top byte 0xAA survives and src's
  // 0x11 does not.
  EXPECT_EQ(dst.GetPixel(0, 0), 0xAA223344u);
}

TEST(CopyISB, EmptySideDoesNothingAndFormatsAreChecked) {
  TMBitmap empty;
  TMBitmap bmp(2, 2, TPixelFormat::pf24bit);
  bmp.SetPixel(0, 0, 0x123456);
  // Copying or scaling with an empty source or target returns with no change and no exception.
  CopyISB(empty.ISB(), {}, bmp.ISB(), {});
  CopyISB(bmp.ISB(), {}, empty.ISB(), {});
  ScaleISB(empty.ISB(), {}, bmp.ISB(), {});
  ScaleISB(bmp.ISB(), {}, empty.ISB(), {});
  EXPECT_EQ(bmp.GetPixel(0, 0), 0x123456u);

  TMBitmap grey(2, 2, TPixelFormat::pf8bit);
  // A 3-colour source and a 1-colour target differ in colours per pixel.
  EXPECT_EQ(ErrorOf([&] { CopyISB(bmp.ISB(), {}, grey.ISB(), {}); }),
            "CopyISB: No. of Colors per pixel in Source and Target must be equal.");
  TISB odd = bmp.ISB();
  // Two colours per pixel is rejected by each routine, and each names itself in the message.
  odd.ColorsPerPixel = 2;
  EXPECT_EQ(ErrorOf([&] { CopyISB(odd, {}, bmp.ISB(), {}); }), "CopyISB: illegal no. of colors per pixel.");
  EXPECT_EQ(ErrorOf([&] { GrayISB(bmp.ISB(), {}, odd, 0, 0, 0, {}); }),
            "GrayISB: illegal no. of colors per pixel.");
  EXPECT_EQ(ErrorOf([&] { ScaleISB(bmp.ISB(), {}, odd, {}); }), "ScaleISB: illegal no. of colors per pixel.");
}

TEST(GrayISB, WeightsAndChecksInOrder) {
  TMBitmap bmp(2, 1, TPixelFormat::pf24bit);
  bmp.SetPixel(0, 0, RGBColor(100, 50, 200));
  bmp.SetPixel(1, 0, RGBColor(255, 255, 255));
  TMBitmap grey(2, 1, TPixelFormat::pf8bit);
  GrayISB(bmp.ISB(), {}, grey.ISB(), 0, 0, 0, {});
  // With all weights 0, red, green and blue count 21, 71 and 8 percent: 2100 + 3550 + 1600 = 7250,
  // and 7250 / 100 = 72. The first weight argument belongs to blue.
  EXPECT_EQ(grey.GetPixel(0, 0), (21u * 100 + 71 * 50 + 8 * 200) / 100);
  EXPECT_EQ(grey.GetPixel(1, 0), 255u);
  GrayISB(bmp.ISB(), {}, grey.ISB(), 100, 0, 0, {});  // blue only
  EXPECT_EQ(grey.GetPixel(0, 0), 200u);

  ScopedISB wide;
  CreateISB(1, 2, 1, 16, wide.get());
  // A 16-bit grey target against an 8-bit source fails the bit-depth check.
  EXPECT_EQ(ErrorOf([&] { GrayISB(bmp.ISB(), {}, wide.get(), 0, 0, 0, {}); }),
            "GrayISB: No. of bits per color in Source and Target must be equal.");
  // Grey to colour breaks both the source and the target rule, and the source message shows that
  // this check comes first.
  EXPECT_EQ(ErrorOf([&] { GrayISB(grey.ISB(), {}, bmp.ISB(), 0, 0, 0, {}); }),
            "GrayISB: Source is already GrayScale.");
  EXPECT_EQ(ErrorOf([&] { GrayISB(bmp.ISB(), {}, bmp.ISB(), 0, 0, 0, {}); }),
            "GrayISB: Target is not Grayscale.");
  // Weights of 10 each sum to 30.
  EXPECT_EQ(ErrorOf([&] { GrayISB(bmp.ISB(), {}, grey.ISB(), 10, 10, 10, {}); }),
            "GrayISB: Sum of R,G and B is not 100.");
}

TEST(ScaleISB, AveragesAndRepeatsAlongALine) {
  const struct {
    std::vector<int> in;
    int outWidth;
    std::vector<int> out;
  } cases[] = {
      {{0, 100, 200, 40}, 2, {50, 120}}, {{0, 200}, 4, {0, 0, 200, 200}}, {{10, 20, 30}, 3, {10, 20, 30}},
      {{90, 90, 90}, 1, {90}},  // weights of a third: the last input fills the rounding gap
      {{0, 255}, 3, {0, 127, 255}},
  };
  // Shrinking averages the inputs each output covers: 0 and 100 give 50, 200 and 40 give 120.
  // Enlarging repeats inputs. For {0, 255} to 3, the middle output takes a third of each, 127.5,
  // stored as 127.
  for (const auto& c : cases) {
    Row src(c.in), dst(c.outWidth);
    ScaleISB(src.isb.get(), {}, dst.isb.get(), {});
    EXPECT_EQ(dst.Values(), c.out);
  }
}

TEST(ScaleISB, ScalesBothDirectionsOfAColourBitmap) {
  TMBitmap src(4, 4, TPixelFormat::pf24bit);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) src.SetPixel(x, y, RGBColor(x < 2 ? 0 : 200, y < 2 ? 40 : 80, 7));
  TMBitmap dst(2, 2, TPixelFormat::pf24bit);
  ScaleISB(src.ISB(), {}, dst.ISB(), {});
  // Each 2 x 2 block of the source is uniform, so the halved image keeps exact values.
  EXPECT_EQ(dst.GetPixel(0, 0), RGBColor(0, 40, 7));
  EXPECT_EQ(dst.GetPixel(1, 1), RGBColor(200, 80, 7));

  TMBitmap grey(2, 2, TPixelFormat::pf8bit);
  // Colour to grey is a format mismatch for scaling.
  EXPECT_EQ(ErrorOf([&] { ScaleISB(src.ISB(), {}, grey.ISB(), {}); }),
            "ScaleISB: target format differs from source format");
  ScopedISB wide;
  CreateISB(3, 2, 2, 16, wide.get());
  // 16-bit samples are refused even when both sides have three colours.
  EXPECT_EQ(ErrorOf([&] { ScaleISB(src.ISB(), {}, wide.get(), {}); }),
            "ScaleISB: only 8 Bits per color are supported.");
}

TEST(ScaleISB, ClipsNegativeOffsetsAndOverhang) {
  Row src({0, 40, 80, 120});
  {
    // Shifted right by two: the first two target samples are left alone.
    Row dst({7, 7, 7, 7});
    // A 4-wide copy placed from column 2 fits only its first two outputs, 0 and 40.
    ScaleISB(src.isb.get(), {}, dst.isb.get(), {2, 0, 4, 1});
    EXPECT_EQ(dst.Values(), (std::vector<int>{7, 7, 0, 40}));
  }
  {
    // Shifted left by one at double size: the first half input is cut off.
    Row dst({7, 7, 7, 7, 7, 7, 7, 7});
    // Eight outputs from column -1 repeat each input twice. The one at -1 is dropped, and the last
    // target sample keeps its 7.
    ScaleISB(src.isb.get(), {}, dst.isb.get(), {-1, 0, 8, 1});
    EXPECT_EQ(dst.Values(), (std::vector<int>{0, 40, 40, 80, 80, 120, 120, 7}));
  }
  {
    // A negative source offset moves the picture right in the target.
    Row dst({7, 7, 7, 7});
    // Source columns -2 and -1 do not exist, so the first two target samples keep 7, and 0 and 40
    // come from columns 0 and 1.
    ScaleISB(src.isb.get(), {-2, 0, 4, 1}, dst.isb.get(), {});
    EXPECT_EQ(dst.Values(), (std::vector<int>{7, 7, 0, 40}));
  }
  {
    // Source region hanging over the far edge shrinks the target part.
    Row dst({7, 7, 7, 7});
    // Only source columns 2 and 3 exist, so just two outputs, 80 and 120, are written, unscaled.
    ScaleISB(src.isb.get(), {2, 0, 4, 1}, dst.isb.get(), {});
    EXPECT_EQ(dst.Values(), (std::vector<int>{80, 120, 7, 7}));
  }
  {
    // Entirely outside: nothing happens.
    Row dst({7, 7});
    // Column 5 lies past the 2-wide target, and a 2-wide region starting at -9 ends before it.
    ScaleISB(src.isb.get(), {}, dst.isb.get(), {5, 0, 2, 1});
    ScaleISB(src.isb.get(), {}, dst.isb.get(), {-9, 0, 2, 1});
    EXPECT_EQ(dst.Values(), (std::vector<int>{7, 7}));
  }
}

TEST(ScaleISB, ExtremeReductionEnds) {
  Row src(std::vector<int>(3000, 100));
  Row dst(1);
  // One output averages 3000 equal inputs and must still come out as exactly 100.
  ScaleISB(src.isb.get(), {}, dst.isb.get(), {});
  EXPECT_EQ(dst.Values(), std::vector<int>{100});
}

}  // namespace
}  // namespace velmora
