/*
 * Builds small images in several input kinds (8- and 16-bit grey PNG, palette PNG, RGBA PNG,
 * Adobe-style CMYK JPEG, palette TIFF and 16-bit grey TIFF) with libpng's simplified API, libjpeg
 * and libtiff, then reads each back through LoadImageFile. Every kind must arrive as interleaved
 * RGB: ie24RGB for 8-bit sources, read through ScanLine with three bytes per pixel, or ie48RGB for
 * 16-bit ones, read through ScanLine16 with three words per pixel. Each check picks one pixel and
 * looks at particular channels by their offset into the row.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <cstdio>
// jpeglib.h needs size_t and FILE first.
#include <jpeglib.h>

#include "imaging/image_io.h"
#include "imaging_helpers.h"

namespace velmora {
namespace {

using test::TempDir;

// Row stride 0 lets libpng derive packed rows from width and format, and the colormap is only read
// for colormap formats. A failed ASSERT returns from this helper only, so the calling test carries
// on.
void WritePngSimple(const std::string& path, std::uint32_t format, int w, int h, const void* pixels,
                    const void* colormap = nullptr, int colours = 0) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = format;
  image.colormap_entries = static_cast<png_uint_32>(colours);
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels, 0, colormap)) << image.message;
}

// The result of LoadImageFile and the params it fills are not checked, so whatever ends up in b is
// returned.
TIEBitmap Load(const std::string& path) {
  TIEBitmap b;
  ImageParams params;
  LoadImageFile(path, b, params);
  return b;
}

TEST(InputKinds, GreyPaletteAlphaAndCmykArriveAsRgb) {
  TempDir dir;
  // Grey, 8 and 16 bits: the level is repeated in all three channels, at the file's depth.
  const std::uint8_t grey8[4] = {0, 90, 180, 255};
  WritePngSimple(dir / "g8.png", PNG_FORMAT_GRAY, 2, 2, grey8);
  TIEBitmap b = Load(dir / "g8.png");
  ASSERT_EQ(b.PixelFormat(), TIEPixelFormat::ie24RGB);
  // Row 1 holds {180, 255}, so its first pixel must show 180 in red, green and blue.
  EXPECT_EQ(b.ScanLine(1)[0], 180);
  EXPECT_EQ(b.ScanLine(1)[1], 180);
  EXPECT_EQ(b.ScanLine(1)[2], 180);
  const std::uint16_t grey16[4] = {1, 4660, 40000, 65535};
  WritePngSimple(dir / "g16.png", PNG_FORMAT_LINEAR_Y, 2, 2, grey16);
  b = Load(dir / "g16.png");
  ASSERT_EQ(b.PixelFormat(), TIEPixelFormat::ie48RGB);
  // Row 0 holds {1, 4660}: offsets 3 and 5 are the second pixel's red and blue, and 4660 kept as
  // it is shows the 16-bit depth was not reduced.
  EXPECT_EQ(b.ScanLine16(0)[3], 4660);
  EXPECT_EQ(b.ScanLine16(0)[5], 4660);

  // Palette.
  const std::uint8_t map[6] = {200, 10, 20, 5, 6, 250};
  // Row 0 uses indices {0, 1}, so its second pixel is map entry 1, (5, 6, 250).
  const std::uint8_t indices[4] = {0, 1, 1, 0};
  WritePngSimple(dir / "p.png", PNG_FORMAT_RGB_COLORMAP, 2, 2, indices, map, 2);
  b = Load(dir / "p.png");
  ASSERT_EQ(b.PixelFormat(), TIEPixelFormat::ie24RGB);
  EXPECT_EQ(b.ScanLine(0)[3], 5);
  EXPECT_EQ(b.ScanLine(0)[5], 250);

  // Alpha is dropped, the colour stays.
  const std::uint8_t rgba[8] = {10, 20, 30, 255, 40, 50, 60, 128};
  // The second pixel has alpha 128, yet its red 40 must arrive unchanged, so transparency is not
  // blended into the colour.
  WritePngSimple(dir / "a.png", PNG_FORMAT_RGBA, 2, 1, rgba);
  b = Load(dir / "a.png");
  ASSERT_EQ(b.PixelFormat(), TIEPixelFormat::ie24RGB);
  EXPECT_EQ(b.ScanLine(0)[0], 10);
  EXPECT_EQ(b.ScanLine(0)[3], 40);

  // CMYK JPEG as Adobe writes it (inverted): no cyan, full magenta and yellow → red.
  {
    std::FILE* f = std::fopen((dir / "cmyk.jpg").c_str(), "wb");
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    // These must be set before jpeg_set_defaults, because libjpeg picks its defaults from
    // in_color_space.
    c.image_width = 16, c.image_height = 16, c.input_components = 4, c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> row(16 * 4);
    // In inverted CMYK 255 means no ink: C=255 and K=255 add nothing, while M=0 and Y=0 are full
    // ink, which gives red.
    for (int x = 0; x < 16; ++x)
      row[4 * x] = 255, row[4 * x + 1] = 0, row[4 * x + 2] = 0, row[4 * x + 3] = 255;
    // next_scanline goes up by one per written row, so the same row is written 16 times.
    while (c.next_scanline < 16) {
      JSAMPROW r = row.data();
      jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
  }
  b = Load(dir / "cmyk.jpg");
  ASSERT_EQ(b.PixelFormat(), TIEPixelFormat::ie24RGB);
  // Offset 24 is pixel 8 (8 × 3) in the middle row. JPEG is lossy, so the checks use bounds
  // instead of exact values.
  EXPECT_GT(b.ScanLine(8)[24], 240);
  EXPECT_LT(b.ScanLine(8)[25], 15);
  EXPECT_LT(b.ScanLine(8)[26], 15);

  // Palette TIFF and 16-bit grey TIFF.
  {
    TIFF* t = TIFFOpen((dir / "pal.tif").c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 2);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    // An 8-bit palette TIFF needs 256 entries per channel at 16 bits each. The loader is expected
    // to keep the high byte, so 0x1100 becomes 0x11.
    std::vector<std::uint16_t> r(256, 0), g(256, 0), bl(256, 0);
    r[1] = 0x1100, g[1] = 0x2200, bl[1] = 0x3300;
    TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), bl.data());
    std::uint8_t line[2] = {0, 1};
    TIFFWriteScanline(t, line, 0, 0);
    TIFFClose(t);
  }
  b = Load(dir / "pal.tif");
  ASSERT_EQ(b.PixelFormat(), TIEPixelFormat::ie24RGB);
  EXPECT_EQ(b.ScanLine(0)[3], 0x11);
  EXPECT_EQ(b.ScanLine(0)[4], 0x22);
  EXPECT_EQ(b.ScanLine(0)[5], 0x33);
  {
    TIFF* t = TIFFOpen((dir / "g16.tif").c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 2);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    // The second sample, 54321, must reach all three channels of pixel 1 (offsets 3 to 5) at full
    // 16-bit precision.
    std::uint16_t line[2] = {300, 54321};
    TIFFWriteScanline(t, line, 0, 0);
    TIFFClose(t);
  }
  b = Load(dir / "g16.tif");
  ASSERT_EQ(b.PixelFormat(), TIEPixelFormat::ie48RGB);
  EXPECT_EQ(b.ScanLine16(0)[3], 54321);
  EXPECT_EQ(b.ScanLine16(0)[4], 54321);
  EXPECT_EQ(b.ScanLine16(0)[5], 54321);
}

}  // namespace
}  // namespace velmora
