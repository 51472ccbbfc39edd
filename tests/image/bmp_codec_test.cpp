/*
 * Tests for the BMP reader and writer. The BmpFile builder assembles files field by field, so that
 * core, 40-byte, V4 and V5 headers, bit depths from 1 to 32, palettes, bit-field masks and RLE
 * data can be fed to DecodeBmp. The results are compared pixel by pixel, top row first, through
 * PixelsOf. Round trips go through EncodeBmp or through SaveToStream and LoadFromStream. Damaged
 * files must yield their ResString's English text and leave the target bitmap unchanged; oversized
 * RLE claims must fail in ReadBmpHeader, while common writer sloppiness is accepted.
 */
#include "image/bmp_codec.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/bitmap_fixtures.h"
#include "support/exception.h"

namespace velmora {
namespace {

using test::ErrorOf;

using Bytes = std::vector<std::uint8_t>;

// Appends the low n bytes of v, least significant first, the order BMP uses for its integers.
void Le(Bytes& b, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}

// Builds BMP file images field by field, so that every header variant and
// every damage can be produced.
struct BmpFile {
  // 40 is the plain info header. 12 selects the short core header with 16-bit sizes and 3-byte
  // palette entries, and sizes above 40 carry the masks inside the header.
  int infoSize = 40;
  std::int32_t width = 3, height = 2;
  int bits = 24;
  std::uint32_t compression = 0;
  std::vector<std::uint32_t> masks;    // written after a 40-byte header, else into the header
  std::vector<std::uint32_t> palette;  // 0x00RRGGBB
  std::uint32_t clrUsed = 0;
  std::int64_t offBits = -1;  // -1: right after the palette
  Bytes pixels;               // exactly as stored

  Bytes Build() const {
    Bytes info;
    Le(info, infoSize, 4);
    if (infoSize == 12) {
      // The core header holds width and height in 2 bytes each, then the plane count of 1 and the
      // bit count.
      Le(info, width, 2), Le(info, height, 2), Le(info, 1, 2), Le(info, bits, 2);
    } else {
      Le(info, width, 4), Le(info, height, 4), Le(info, 1, 2), Le(info, bits, 2);
      // These are compression and image size, then both resolution fields, the number of colours
      // used and an important-colours count of 0.
      Le(info, compression, 4), Le(info, static_cast<std::uint32_t>(pixels.size()), 4);
      Le(info, 2835, 4), Le(info, 2835, 4), Le(info, clrUsed, 4), Le(info, 0, 4);
      if (infoSize > 40)
        for (std::uint32_t m : masks) Le(info, m, 4);
      // Pads or cuts the header to infoSize, so any V4 or V5 field not set here stays zero.
      info.resize(infoSize, 0);
    }
    // A 40-byte header with bit fields keeps its masks right after the header, where they push
    // back the palette and the default offset.
    if (infoSize == 40)
      for (std::uint32_t m : masks) Le(info, m, 4);
    for (std::uint32_t c : palette) {
      // Palette entries are stored blue, green, red, plus a zero byte except in core headers.
      info.push_back(c & 0xFF), info.push_back((c >> 8) & 0xFF), info.push_back((c >> 16) & 0xFF);
      if (infoSize != 12) info.push_back(0);
    }
    Bytes out = {'B', 'M'};
    // The default offset points just past header, masks and palette. An explicit offBits is
    // written unchanged even when it does not match.
    const std::size_t off = offBits >= 0 ? static_cast<std::size_t>(offBits) : 14 + info.size();
    // The file size field counts the 14-byte file header, the info block and the pixels.
    Le(out, static_cast<std::uint32_t>(14 + info.size() + pixels.size()), 4);
    Le(out, 0, 4);
    Le(out, static_cast<std::uint32_t>(off), 4);
    out.insert(out.end(), info.begin(), info.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
  }
};

std::vector<std::uint32_t> GreyPalette() {
  std::vector<std::uint32_t> p;
  // Entry i holds grey level i in all three channels. Such a palette keeps an 8-bit file in
  // pf8bit, while changing one entry makes it 24-bit.
  for (std::uint32_t i = 0; i < 256; ++i) p.push_back(i * 0x010101);
  return p;
}

// Pixels of a bitmap in TColor order, top row first.
std::vector<TColor> PixelsOf(const TMBitmap& b) {
  std::vector<TColor> out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) out.push_back(b.GetPixel(x, y));
  return out;
}

TMBitmap Sample(TPixelFormat format) {
  TMBitmap b(5, 3, format);  // 5 pixels: every row needs padding
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      b.SetPixel(x, y, 0x9F000000u * (x & 1) + RGBColor(40 * x, 50 * y + 7, 255 - x * y));
  return b;
}

TEST(BmpCodec, WritesAndReadsBackEveryWritableFormat) {
  for (TPixelFormat f : {TPixelFormat::pf8bit, TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
    const TMBitmap src = Sample(f);
    const Bytes bmp = EncodeBmp(src);
    const int bpp = BytesPerPixelOf(f);
    // The pixels follow the 54 bytes of file and info header, plus, for 8-bit images, a 1024-byte
    // palette of 256 four-byte entries.
    const std::size_t offBits = 54 + (bpp == 1 ? 1024 : 0);
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 3 bytes make 15, stored as 16.
    const std::size_t stride = (5 * bpp + 3) / 4 * 4;
    ASSERT_EQ(bmp.size(), offBits + 3 * stride);
    // Byte 10 is the low byte of the pixel-data offset in the file header.
    EXPECT_EQ(bmp[10], offBits & 0xFF);
    EXPECT_EQ(bmp[28], 8 * bpp);  // bits per pixel
    // Entry 77 starts at 54 + 4 * 77, and its second byte is green.
    if (bpp == 1) {
      EXPECT_EQ(bmp[54 + 4 * 77 + 1], 77);  // grey palette entry
    }

    TMBitmap back;
    back.Quality = 33;
    DecodeBmp(bmp, back);
    EXPECT_EQ(back.PixelFormat(), f);
    EXPECT_EQ(back.Quality, 33);  // a load replaces the picture, not the settings
    EXPECT_EQ(PixelsOf(back), PixelsOf(src));
  }
}

TEST(BmpCodec, StreamsHoldImagesOneAfterAnother) {
  const TMBitmap a = Sample(TPixelFormat::pf24bit), b = Sample(TPixelFormat::pf8bit);
  std::stringstream s;
  a.SaveToStream(s);
  b.SaveToStream(s);
  // Text after the second image shows that each LoadFromStream reads exactly one image and leaves
  // the stream just past it.
  s << "tail";
  TMBitmap ra, rb;
  ra.LoadFromStream(s);
  rb.LoadFromStream(s);
  EXPECT_EQ(PixelsOf(ra), PixelsOf(a));
  EXPECT_EQ(rb.PixelFormat(), TPixelFormat::pf8bit);
  EXPECT_EQ(PixelsOf(rb), PixelsOf(b));
  std::string rest;
  s >> rest;
  EXPECT_EQ(rest, "tail");
}

struct ReadCase {
  const char* name;
  BmpFile file;
  TPixelFormat format;
  std::vector<TColor> pixels;  // top row first
};

std::vector<ReadCase> ReadCases() {
  std::vector<ReadCase> c;
  const TColor red = RGBColor(255, 0, 0), green = RGBColor(0, 255, 0), blue = RGBColor(0, 0, 255);
  // 3 x 2 pixels throughout; rows in the file are bottom-up unless the height is negative.
  {
    BmpFile f;
    f.bits = 24;
    // The bottom row comes first: B, G, R per pixel, so {0, 0, 255} is red, then 3 padding bytes.
    // The top row's padding carries 7, 8, 9, which must not appear in any pixel.
    f.pixels = {0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    c.push_back({"24-bit bottom-up",
                 f,
                 TPixelFormat::pf24bit,
                 {0, RGBColor(3, 2, 1), RGBColor(6, 5, 4), red, green, blue}});
    // A negative height reverses the row order without touching the bytes.
    f.height = -2;
    c.push_back({"24-bit top-down",
                 f,
                 TPixelFormat::pf24bit,
                 {red, green, blue, 0, RGBColor(3, 2, 1), RGBColor(6, 5, 4)}});
  }
  {
    BmpFile f;
    f.bits = 32;
    f.height = -2;
    // Four bytes per pixel and no padding: B, G, R and a fourth byte, which shows up as the top
    // byte of the TColor.
    f.pixels = {0, 0, 255, 9, 0, 255, 0, 0, 255, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    c.push_back({"32-bit",
                 f,
                 TPixelFormat::pf32bit,
                 {red | 0x09000000u, green, blue, RGBColor(3, 2, 1) | 0x04000000u,
                  RGBColor(7, 6, 5) | 0x08000000u, RGBColor(11, 10, 9) | 0x0C000000u}});
    // Bytes R, G, B, A through masks in a V5 header.
    f.infoSize = 124;
    f.compression = 3;
    // With these masks the first byte is red, so red and blue trade places compared with the plain
    // 32-bit case.
    f.masks = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
    c.push_back({"32-bit bit fields",
                 f,
                 TPixelFormat::pf32bit,
                 {blue | 0x09000000u, green, red, RGBColor(1, 2, 3) | 0x04000000u,
                  RGBColor(5, 6, 7) | 0x08000000u, RGBColor(9, 10, 11) | 0x0C000000u}});
  }
  {
    // 16 bits: red, green, blue, white / black, a middle value; rows of 6 bytes padded to 8.
    auto rows = [](std::uint16_t a, std::uint16_t b, std::uint16_t c2, std::uint16_t d, std::uint16_t e,
                   std::uint16_t f2) {
      Bytes p;
      // The bottom row d, e, f2 is written first, since the file is bottom-up. Each row is three
      // 2-byte values plus 2 padding bytes.
      for (std::uint16_t v : {d, e, f2}) Le(p, v, 2);
      Le(p, 0, 2);
      for (std::uint16_t v : {a, b, c2}) Le(p, v, 2);
      Le(p, 0, 2);
      return p;
    };
    // The expected channels are v * 255 / max rounded: 16 of 31 gives 131.6, so 132; 4 of 31 gives
    // 32.9, so 33; 32 of 63 gives 129.5, so 130; 1 of 31 gives 8.2, so 8.
    const TColor mid555 = RGBColor(132, 33, 255), mid565 = RGBColor(132, 130, 8);
    BmpFile f;
    f.bits = 16;
    // Without masks, 16 bits are read as 5-5-5 with red in bits 10 to 14.
    f.pixels = rows(0x7C00, 0x03E0, 0x001F, 0x7FFF, 0, (16 << 10) | (4 << 5) | 31);
    c.push_back({"16-bit 5-5-5", f, TPixelFormat::pf24bit, {red, green, blue, 0xFFFFFF, 0, mid555}});
    f.compression = 3;
    // Compression 3 with explicit 5-5-5 masks must read the same as the default layout.
    f.masks = {0x7C00, 0x03E0, 0x001F};
    c.push_back(
        {"16-bit 5-5-5 with masks", f, TPixelFormat::pf24bit, {red, green, blue, 0xFFFFFF, 0, mid555}});
    f.masks = {0xF800, 0x07E0, 0x001F};
    f.pixels = rows(0xF800, 0x07E0, 0x001F, 0xFFFF, 0, (16 << 11) | (32 << 5) | 1);
    c.push_back(
        {"16-bit 5-6-5 with masks", f, TPixelFormat::pf24bit, {red, green, blue, 0xFFFFFF, 0, mid565}});
    // The same masks are written inside a 108-byte header instead of after a 40-byte one.
    f.infoSize = 108;
    c.push_back(
        {"16-bit 5-6-5, V4 header", f, TPixelFormat::pf24bit, {red, green, blue, 0xFFFFFF, 0, mid565}});
  }
  {
    BmpFile f;
    f.bits = 8;
    f.palette = GreyPalette();
    // Indices 7, 8, 9 form the bottom row and 250 to 252 the top. Each row is padded from 3 to 4
    // bytes.
    f.pixels = {7, 8, 9, 0, 250, 251, 252, 0};
    c.push_back({"8-bit grey ramp", f, TPixelFormat::pf8bit, {250, 251, 252, 7, 8, 9}});
    // Changing one entry breaks the grey ramp, so the image is decoded as 24-bit colour instead.
    f.palette[8] = 0x123456;
    c.push_back({"8-bit colour palette",
                 f,
                 TPixelFormat::pf24bit,
                 {RGBColor(250, 250, 250), RGBColor(251, 251, 251), RGBColor(252, 252, 252),
                  RGBColor(7, 7, 7), RGBColor(0x12, 0x34, 0x56), RGBColor(9, 9, 9)}});
    f.palette = {0x000000, 0x0000FF, 0x00FF00};
    // clrUsed declares the 3-entry palette, matching the 12 palette bytes actually written before
    // the pixels.
    f.clrUsed = 3;
    f.pixels = {0, 1, 2, 0, 2, 1, 0, 0};
    c.push_back({"8-bit short palette", f, TPixelFormat::pf24bit, {green, blue, 0, 0, blue, green}});
    // A core header has no clrUsed field, so all 256 three-byte entries must be present.
    f.infoSize = 12;
    f.clrUsed = 0;
    f.palette.resize(256, 0);
    c.push_back({"8-bit core header", f, TPixelFormat::pf24bit, {green, blue, 0, 0, blue, green}});
  }
  {
    BmpFile f;
    f.bits = 4;
    f.palette = std::vector<std::uint32_t>(16, 0xFFFFFF);
    f.palette[1] = 0xFF0000, f.palette[2] = 0x00FF00, f.palette[3] = 0x0000FF;
    // Two pixels per byte, high nibble first: the bottom row is indices 1, 2, 3 and the top row is
    // 15, 0, 1.
    f.pixels = {0x12, 0x30, 0, 0, 0xF0, 0x10, 0, 0};
    // A colour palette at 4 bits yields pf8bit grey. The levels match weights of 21, 71 and 8
    // percent with truncation: red gives 255 * 21 / 100 = 53, green 181, blue 20 and white 255.
    c.push_back({"4-bit palette", f, TPixelFormat::pf8bit, {255, 255, 53, 53, 181, 20}});
    f.bits = 1;
    f.palette = {0xFF0000, 0x0000FF};
    // Eight pixels per byte, most significant bit first, each row padded to 4 bytes. The bottom
    // row is 1, 0, 1 and the top row is 0, 1, 1.
    f.pixels = {0b10100000, 0, 0, 0, 0b01100000, 0, 0, 0};
    c.push_back({"1-bit palette", f, TPixelFormat::pf8bit, {53, 20, 20, 20, 53, 20}});
    f.palette = {0x000000, 0xFFFFFF};
    // A black-and-white palette gives the levels 0 and 255 directly.
    c.push_back({"1-bit black and white", f, TPixelFormat::pf8bit, {0, 255, 255, 255, 0, 255}});
  }
  {
    BmpFile f;
    f.bits = 8;
    f.compression = 1;
    f.palette = GreyPalette();
    // Bottom row: a run of two 5s, then 6; end of line; top row: absolute 1, 2, 3 (padded).
    f.pixels = {2, 5, 1, 6, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1};
    // The decoded grey levels equal the indices because the palette is the grey ramp.
    c.push_back({"RLE8", f, TPixelFormat::pf8bit, {1, 2, 3, 5, 5, 6}});
    // A delta skips to the top row's last pixel; skipped pixels stay 0.
    f.pixels = {1, 9, 0, 2, 1, 1, 1, 4, 0, 1};
    c.push_back({"RLE8 with delta", f, TPixelFormat::pf8bit, {0, 0, 4, 9, 0, 0}});
    f.bits = 4;
    f.compression = 2;
    f.palette.resize(16);
    // Bottom row: run of 3 alternating 1, 2; top row: absolute 3, 4, 5.
    f.pixels = {3, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 1};
    c.push_back({"RLE4", f, TPixelFormat::pf8bit, {3, 4, 5, 1, 2, 1}});
  }
  return c;
}

TEST(BmpCodec, ReadsEveryKindAndWritesItBack) {
  for (const ReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.name);
    TMBitmap b;
    // Comparing with the "(no exception)" text makes a decoding failure print its message instead
    // of just failing.
    ASSERT_EQ(ErrorOf([&] { DecodeBmp(c.file.Build(), b); }), "(no exception)");
    EXPECT_EQ(b.PixelFormat(), c.format);
    ASSERT_EQ(b.Width(), 3);
    ASSERT_EQ(b.Height(), 2);
    EXPECT_EQ(PixelsOf(b), c.pixels);
    if (b.PixelFormat() == TPixelFormat::pf8bit) {
      // Every decoded 8-bit image, including those read from 4-bit and 1-bit files, has the grey
      // ramp as its palette.
      EXPECT_EQ(b.Palette()[100], RGBColor(100, 100, 100));
    }
    // Through a stream and back.
    std::stringstream s;
    b.SaveToStream(s);
    TMBitmap again;
    again.LoadFromStream(s);
    EXPECT_EQ(again.PixelFormat(), c.format);
    EXPECT_EQ(PixelsOf(again), c.pixels);
  }
}

TEST(BmpCodec, DamagedHeadersAreRefusedWithTheirReason) {
  auto file = [](const std::function<void(BmpFile&)>& change) {
    BmpFile f;
    // Two rows of 3 pixels at 3 bytes each, padded to 12 bytes per row.
    f.pixels.assign(2 * 12, 0);
    change(f);
    return f.Build();
  };
  Bytes truncated = file([](BmpFile&) {});
  // Dropping the last byte leaves the pixel data one byte short.
  truncated.pop_back();
  Bytes noPalette = file([](BmpFile& f) {
    f.bits = 8;
    // The offset claims a full 256-entry palette, and cutting the file at 54 + 100 bytes below
    // leaves that palette incomplete.
    f.offBits = 54 + 1024;
    f.pixels.clear();
  });
  const Bytes whole = file([](BmpFile&) {});
  // The first 30 bytes end inside the 40-byte info header.
  const Bytes halfHeader(whole.begin(), whole.begin() + 30);
  noPalette.resize(54 + 100);
  const struct {
    const char* name;
    Bytes data;
    // This refers to one of the rsBmp messages, whose English text both load paths must report.
    const ResString& error;
  } cases[] = {
      {"nothing", {}, rsBmpNoData},
      {"not a BMP", {'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, rsBmpNotBmp},
      {"file header only", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0}, rsBmpHeaderTruncated},
      {"half an info header", halfHeader, rsBmpHeaderTruncated},
      {"strange header size", file([](BmpFile& f) { f.infoSize = 20; }), rsBmpHeaderUnsupported},
      {"zero width", file([](BmpFile& f) { f.width = 0; }), rsBmpInvalidSize},
      {"negative width", file([](BmpFile& f) { f.width = -3; }), rsBmpInvalidSize},
      {"zero height", file([](BmpFile& f) { f.height = 0; }), rsBmpInvalidSize},
      {"too wide", file([](BmpFile& f) { f.width = 32768; }), rsBmpTooLarge},
      {"too high top-down", file([](BmpFile& f) { f.height = -40000; }), rsBmpTooLarge},
      {"most negative height", file([](BmpFile& f) { f.height = INT32_MIN; }), rsBmpTooLarge},
      {"2 bits per pixel", file([](BmpFile& f) { f.bits = 2; }), rsBmpBitCountUnsupported},
      {"JPEG inside", file([](BmpFile& f) { f.compression = 4; }), rsBmpCompressionUnsupported},
      {"RLE8 on 24 bits", file([](BmpFile& f) { f.compression = 1; }), rsBmpCompressionUnsupported},
      {"top-down RLE", file([](BmpFile& f) { f.bits = 8, f.compression = 1, f.height = -2; }),
       rsBmpTopDownCompressed},
      {"scattered mask", file([](BmpFile& f) {
         // 0xF0F0 has gaps between its set bits.
         f.bits = 16, f.compression = 3, f.masks = {0xF0F0, 0x0F00, 0x000F};
       }),
       rsBmpInvalidMasks},
      {"no masks at all", file([](BmpFile& f) {
         // All-zero masks leave no channel to read.
         f.bits = 32, f.compression = 3, f.masks = {0, 0, 0};
       }),
       rsBmpInvalidMasks},
      {"palette cut off", noPalette, rsBmpHeaderTruncated},
      {"offset inside the header", file([](BmpFile& f) { f.offBits = 20; }), rsBmpInvalidOffset},
      {"offset past the end", file([](BmpFile& f) { f.offBits = 5000; }), rsBmpOffsetPastEnd},
      {"last byte missing", truncated, rsBmpPixelsMissing},
      {"huge claim, no pixels",
       file([](BmpFile& f) { f.width = 32767, f.height = 32767, f.bits = 32, f.pixels.assign(100, 0); }),
       rsBmpPixelsMissing},
      {"RLE cut short", file([](BmpFile& f) {
         // After the first row and its end-of-line, the absolute run promises 3 bytes, but only
         // one follows.
         f.bits = 8, f.compression = 1, f.palette = GreyPalette(), f.pixels = {2, 5, 0, 0, 0, 3, 1};
       }),
       rsBmpPixelsMissing},
      {"RLE end marker before the top row", file([](BmpFile& f) {
         // A run of 3 fills the bottom row, then the end marker arrives before the top row is
         // written.
         f.bits = 8, f.compression = 1, f.palette = GreyPalette(), f.pixels = {3, 5, 0, 1};
       }),
       rsBmpPixelsMissing},
      {"RLE4 end marker before the top row", file([](BmpFile& f) {
         // The same early end marker, with a 4-bit run of alternating nibbles.
         f.bits = 4, f.compression = 2, f.palette.assign(16, 0), f.pixels = {3, 0x12, 0, 1};
       }),
       rsBmpPixelsMissing},
  };
  // Each case starts from a filled 24-bit picture so that a failed load can be seen to leave it
  // untouched.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMBitmap b = Sample(TPixelFormat::pf24bit);
    const auto before = PixelsOf(b);
    EXPECT_EQ(ErrorOf([&] { DecodeBmp(c.data, b); }), std::string(c.error.english));
    EXPECT_EQ(PixelsOf(b), before);  // nothing lost on a failed load
    std::stringstream s(std::string(c.data.begin(), c.data.end()));
    // The same bytes read through a stream must give the same message.
    EXPECT_EQ(ErrorOf([&] { b.LoadFromStream(s); }), std::string(c.error.english));
  }
}

// A few bytes of run-length data claiming 32767 x 32767 pixels: refused by the
// header check, which allocates nothing image-sized, so the decoder never sees it.
TEST(BmpCodec, TinyRleClaimingHugeSizeIsRefusedBeforeAnyAllocation) {
  const struct {
    const char* name;
    Bytes pixels;
  } streams[] = {
      {"one run, no end", {255, 9, 255, 9}},
      {"one row, then the end marker", {255, 9, 0, 0, 255, 9, 0, 1}},
      {"deltas that stop short", {0, 2, 0, 255, 0, 2, 0, 255, 0, 1}},
  };
  // Each stream falls short of 32767 rows: a single run, one row and then the end marker, or
  // deltas climbing 510 rows before the end.
  for (const auto& c : streams) {
    SCOPED_TRACE(c.name);
    BmpFile f;
    f.bits = 8, f.compression = 1, f.palette = GreyPalette();
    f.width = 32767, f.height = 32767;
    f.pixels = c.pixels;
    const Bytes data = f.Build();
    EXPECT_EQ(ErrorOf([&] { ReadBmpHeader(data.data(), data.size()); }),
              std::string(rsBmpPixelsMissing.english));
  }
  // Deltas down to the top row make a complete (if empty) picture.
  BmpFile f;
  f.bits = 8, f.compression = 1, f.palette = GreyPalette();
  f.width = 4, f.height = 600;
  // Two deltas of (0, 255) move up 510 rows.
  for (int i = 0; i < 2; ++i) f.pixels.insert(f.pixels.end(), {0, 2, 0, 255});
  // A delta of 89 more reaches row 599, the top row. Then come a run of two 7s and the end marker.
  f.pixels.insert(f.pixels.end(), {0, 2, 0, 89, 2, 7, 0, 1});
  TMBitmap b;
  ASSERT_EQ(ErrorOf([&] { DecodeBmp(f.Build(), b); }), "(no exception)");
  EXPECT_EQ(b.Height(), 600);
  EXPECT_EQ(PixelsOf(b)[1], TColor{7});  // the top row's second pixel
  // Index 5 is the last pixel of the second row from the top, never written and so 0.
  EXPECT_EQ(PixelsOf(b)[5], TColor{0});
}

TEST(BmpCodec, NothingWrittenForPicturesWithoutPixels) {
  std::stringstream s;
  // A default bitmap has no pixels and a 16-bit one has no writable format; neither may put any
  // byte in the stream.
  EXPECT_EQ(ErrorOf([&] { TMBitmap().SaveToStream(s); }), std::string(rsBmpEmptyBitmap.english));
  EXPECT_EQ(ErrorOf([&] { TMBitmap(2, 2, TPixelFormat::pf16bit).SaveToStream(s); }),
            std::string(rsBmpFormatNotWritable.english));
  EXPECT_TRUE(s.str().empty());
}

TEST(BmpCodec, ToleratesCommonWriterSloppiness) {
  // Offset 0, a palette shorter than declared, and no end marker after a complete RLE image.
  BmpFile f;
  f.bits = 8;
  f.palette = GreyPalette();
  // With offset 0 the pixels are still found right after the palette.
  f.offBits = 0;
  f.pixels = {1, 2, 3, 0, 4, 5, 6, 0};
  TMBitmap b;
  DecodeBmp(f.Build(), b);
  EXPECT_EQ(PixelsOf(b), (std::vector<TColor>{4, 5, 6, 1, 2, 3}));

  f.offBits = 54 + 16 * 4;  // only 16 entries before the pixels
  f.palette.resize(16);
  DecodeBmp(f.Build(), b);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);  // entries beyond 16 are missing, hence black
  // GetPixel(0, 1) is the bottom row's first pixel, index 1, whose entry lies within the 16
  // written.
  EXPECT_EQ(b.GetPixel(0, 1), RGBColor(1, 1, 1));

  f = BmpFile{};
  f.bits = 8, f.compression = 1, f.palette = GreyPalette();
  // Bottom row: three 7s and an end-of-line. Top row: three 8s, with no end-of-bitmap marker after
  // them.
  f.pixels = {3, 7, 0, 0, 3, 8};
  DecodeBmp(f.Build(), b);
  EXPECT_EQ(PixelsOf(b), (std::vector<TColor>{8, 8, 8, 7, 7, 7}));
}

}  // namespace
}  // namespace velmora
