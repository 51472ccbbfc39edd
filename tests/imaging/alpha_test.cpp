// Transparency: a source's alpha reaches every result format that holds one,
// as the format's own library reads it back; JPEG and BMP get the picture as
// it looks over white and say so; an opaque source stays as it was.
#include <gtest/gtest.h>
#include <jxl/decode.h>
#include <jxl/version.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "imaging/codecs.h"
#include "imaging/image_io.h"
#include "imaging_helpers.h"

namespace velmora {
namespace {

// Every reader below walks exactly this many rows and columns.
constexpr int kWidth = 40, kHeight = 24;

// Opaque at the right, clear at the left, and a clear first row whose colour
// must survive under it.
std::vector<std::uint16_t> AlphaGradient(bool wide) {
  std::vector<std::uint16_t> alpha(static_cast<std::size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // 16-bit values whose low bytes differ from their high bytes.
      const unsigned a = y == 0 ? 0
                         : wide ? std::min(65535u, x * 1680u + y * 3u)
                                : x * 255u / (kWidth - 1) * 257;
      alpha[static_cast<std::size_t>(y) * kWidth + x] = static_cast<std::uint16_t>(a);
    }
  return alpha;
}

TIEBitmap Colour(bool wide) {
  // The wide case uses a 48-bit picture, so 16-bit colour accompanies the 16-bit alpha.
  if (!wide) return test::Smooth(kWidth, kHeight);
  return test::Pattern(kWidth, kHeight, TIEPixelFormat::ie48RGB);
}

// Alpha as the format's own library decodes it, at 16 bits (8-bit files times
// 257), and the depth it was stored at; empty when the file has none.
struct ReadBack {
  // Row-major, kWidth values per row, always scaled to 16 bits.
  std::vector<std::uint16_t> alpha;
  int bits = 0;
};

ReadBack PngAlpha(const std::string& path) {
  ReadBack r;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return r;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // A libpng error long-jumps here with a nonzero value, which skips the reading but still
  // destroys the structs and closes the file. Only RGBA files yield alpha.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB_ALPHA) {
      r.bits = png_get_bit_depth(png, info);
      png_bytepp rows = png_get_rows(png, info);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          // Alpha is sample 3 of each 4; 16-bit samples are two big-endian bytes, so the byte
          // offset is (bits / 8) * (4x + 3).
          const png_bytep p = rows[y] + (r.bits / 8) * (4 * x + 3);
          r.alpha.push_back(static_cast<std::uint16_t>(r.bits == 16 ? p[0] << 8 | p[1] : p[0] * 257));
        }
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return r;
}

ReadBack TiffAlpha(const std::string& path) {
  ReadBack r;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return r;
  std::uint16_t spp = 0, bps = 0, count = 0;
  const std::uint16_t* extra = nullptr;
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &count, &extra);
  // Alpha counts only as four samples with one unassociated-alpha extra; anything else returns
  // empty.
  if (spp == 4 && count == 1 && extra[0] == EXTRASAMPLE_UNASSALPHA) {
    r.bits = bps;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(TIFFScanlineSize(tif)));
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      TIFFReadScanline(tif, line.data(), y, 0);
      for (int x = 0; x < kWidth; ++x) {
        if (bps == 16) {
          std::uint16_t v = 0;
          // memcpy reads the 16-bit sample without assuming the byte buffer is aligned.
          std::memcpy(&v, line.data() + 2 * (4 * x + 3), 2);
          r.alpha.push_back(v);
        } else {
          r.alpha.push_back(static_cast<std::uint16_t>(line[4 * x + 3] * 257));
        }
      }
    }
  }
  TIFFClose(tif);
  return r;
}

ReadBack WebpAlpha(const std::string& path) {
  ReadBack r;
  const std::string bytes = test::ReadAll(path);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  WebPBitstreamFeatures features;
  // A file with no alpha returns empty, so its bits stay 0.
  if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK || !features.has_alpha) return r;
  int w = 0, h = 0;
  std::uint8_t* rgba = WebPDecodeRGBA(data, bytes.size(), &w, &h);
  if (!rgba) return r;
  r.bits = 8;
  for (int i = 0; i < w * h; ++i) r.alpha.push_back(static_cast<std::uint16_t>(rgba[4 * i + 3] * 257));
  WebPFree(rgba);
  return r;
}

ReadBack AvifAlpha(const std::string& path) {
  ReadBack r;
  // Freeing through unique_ptr releases the context on every early return.
  std::unique_ptr<heif_context, void (*)(heif_context*)> ctx(heif_context_alloc(), heif_context_free);
  if (heif_context_read_from_file(ctx.get(), path.c_str(), nullptr).code != heif_error_Ok) return r;
  heif_image_handle* handle = nullptr;
  if (heif_context_get_primary_image_handle(ctx.get(), &handle).code != heif_error_Ok) return r;
  heif_image* image = nullptr;
  // Decoding happens only when the handle has alpha. Rows are indexed by stride, which may exceed
  // 4 * width.
  if (heif_image_handle_has_alpha_channel(handle) &&
      heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code ==
          heif_error_Ok) {
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    r.bits = 8;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        r.alpha.push_back(static_cast<std::uint16_t>(plane[y * stride + 4 * x + 3] * 257));
    heif_image_release(image);
  }
  heif_image_handle_release(handle);
  return r;
}

ReadBack JxlAlpha(const std::string& path) {
  ReadBack r;
  const std::string bytes = test::ReadAll(path);
  std::unique_ptr<JxlDecoder, void (*)(JxlDecoder*)> dec(JxlDecoderCreate(nullptr), JxlDecoderDestroy);
  JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE);
  JxlDecoderSetInput(dec.get(), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  JxlDecoderCloseInput(dec.get());
  JxlBasicInfo info{};
  // Four native-endian 16-bit channels per pixel are decoded whatever depth was stored; the stored
  // depth comes from alpha_bits instead.
  JxlPixelFormat format{4, JXL_TYPE_UINT16, JXL_NATIVE_ENDIAN, 0};
  std::vector<std::uint16_t> rgba;
  // Basic info arrives first, and no alpha ends the read empty. The output buffer size is given in
  // bytes, hence twice the element count. Any status other than these, except success, returns
  // empty.
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(dec.get());
    if (status == JXL_DEC_BASIC_INFO) {
      JxlDecoderGetBasicInfo(dec.get(), &info);
      if (info.alpha_bits == 0) return r;
    } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      rgba.resize(static_cast<std::size_t>(4) * info.xsize * info.ysize);
      JxlDecoderSetImageOutBuffer(dec.get(), &format, rgba.data(), rgba.size() * 2);
    } else if (status == JXL_DEC_FULL_IMAGE) {
      continue;
    } else {
      if (status != JXL_DEC_SUCCESS) return r;
      break;
    }
  }
  r.bits = static_cast<int>(info.alpha_bits);
  for (std::size_t i = 3; i < rgba.size(); i += 4) r.alpha.push_back(rgba[i]);
  return r;
}

struct AlphaCase {
  const char* ext;
  ReadBack (*read)(const std::string&);
  int wideBits;      // the alpha depth a 16-bit picture's result holds
  int tolerance;     // in 8-bit levels; 0: exact
  bool keepsColour;  // lossless: the colour under clear pixels comes back too
};

// libjxl before 0.9 codes alpha at the picture's own lossy distance.
constexpr int kJxlAlphaTolerance = JPEGXL_NUMERIC_VERSION >= JPEGXL_COMPUTE_NUMERIC_VERSION(0, 9, 0) ? 0 : 12;

int MaxDifference(const std::vector<std::uint16_t>& a, const std::vector<std::uint16_t>& b) {
  // 65536 exceeds any 16-bit difference, so a missing or short channel fails every tolerance.
  if (a.size() != b.size()) return 65536;
  int worst = 0;
  // The uint16 operands promote to int, so the difference cannot wrap.
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// Names each case by its extension in test output.
void PrintTo(const AlphaCase& c, std::ostream* os) { *os << c.ext; }

class AlphaResults : public ::testing::TestWithParam<AlphaCase> {
 protected:
  test::TempDir dir_;
};

// Each depth writes a PNG source, confirms that its alpha and the colour under clear pixels load
// back, saves it in the target format, and reads that file's alpha with the format's own library.
TEST_P(AlphaResults, KeepTheSourcesAlphaExactly) {
  const AlphaCase& c = GetParam();
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "16 bits" : "8 bits");
    ImageParams written;
    written.alpha = AlphaGradient(wide);
    const std::string source = dir_ / (wide ? "source16.png" : "source.png");
    SaveImageFile(source, Colour(wide), written);
    TIEBitmap picture;
    ImageParams params;
    LoadImageFile(source, picture, params);
    ASSERT_EQ(params.alpha, written.alpha);
    ASSERT_TRUE(picture == Colour(wide)) << "the colour under transparent pixels is kept";

    const std::string result = dir_ / (std::string("result.") + c.ext);
    EXPECT_EQ(SaveImageFile(result, picture, params), "");
    const ReadBack back = c.read(result);
    // An 8-bit source always expects 8 bits; a wide one expects the format's wideBits.
    const int bits = wide ? c.wideBits : 8;
    EXPECT_EQ(back.bits, bits);
    std::vector<std::uint16_t> expected = written.alpha;
    if (bits == 8)
      for (std::uint16_t& a : expected) a = static_cast<std::uint16_t>((a >> 8) * 257);
    if (c.tolerance == 0)
      EXPECT_EQ(back.alpha, expected);
    else
      EXPECT_LE(MaxDifference(back.alpha, expected), c.tolerance * 257);

    // And the program reads its own result's alpha back as that library does.
    TIEBitmap again;
    ImageParams againParams;
    LoadImageFile(result, again, againParams);
    EXPECT_EQ(againParams.alpha, back.alpha);
    // Only lossless formats must return the whole picture unchanged.
    if (c.keepsColour) {
      EXPECT_TRUE(again == picture);
    }
  }
}

// WebP and AVIF are read back at 8 bits even from a wide source; JPEG XL keeps 16.
INSTANTIATE_TEST_SUITE_P(Formats, AlphaResults,
                         ::testing::Values(AlphaCase{"png", PngAlpha, 16, 0, true},
                                           AlphaCase{"tif", TiffAlpha, 16, 0, true},
                                           AlphaCase{"webp", WebpAlpha, 8, 0, false},
                                           AlphaCase{"avif", AvifAlpha, 8, 0, false},
                                           AlphaCase{"jxl", JxlAlpha, 16, kJxlAlphaTolerance, false}),
                         [](const auto& param) { return std::string(param.param.ext); });

// BMP and JPEG cannot store alpha.
class FlatResults : public ::testing::TestWithParam<const char*> {
 protected:
  test::TempDir dir_;
};

// The result is the very file the composited picture gives without alpha.
TEST_P(FlatResults, ShowThePictureOverWhiteAndSaySo) {
  const std::string ext = GetParam();
  ImageParams params;
  params.alpha = AlphaGradient(false);
  const TIEBitmap colour = Colour(false);
  TIEBitmap expected(kWidth, kHeight, TIEPixelFormat::ie24RGB);
  for (int y = 0; y < kHeight; ++y)
    for (int i = 0; i < 3 * kWidth; ++i) {
      // Each byte i belongs to pixel i / 3 and uses the high byte of its alpha. With c = 100 and a
      // = 130, (13000 + 31875 + 127) / 255 gives 176; row 0, with a = 0, becomes white.
      const unsigned a = params.alpha[static_cast<std::size_t>(y) * kWidth + i / 3] >> 8;
      expected.ScanLine(y)[i] =
          static_cast<std::uint8_t>((colour.ScanLine(y)[i] * a + 255 * (255 - a) + 127) / 255);
    }
  const std::string result = dir_ / ("flat." + ext);
  // Saving reports the flattening as "flat.<ext>: " plus the resource text, while a save without
  // alpha reports nothing.
  EXPECT_EQ(SaveImageFile(result, colour, params), "flat." + ext + ": " + Res(rsAlphaFlattened));
  EXPECT_EQ(SaveImageFile(dir_ / ("expected." + ext), expected, ImageParams{}), "");
  // The flattened result must be byte-for-byte the file the precomposited picture gives.
  EXPECT_EQ(test::ReadAll(result), test::ReadAll(dir_ / ("expected." + ext)));
  TIEBitmap back;
  ImageParams backParams;
  LoadImageFile(result, back, backParams);
  EXPECT_TRUE(backParams.alpha.empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, FlatResults, ::testing::Values("bmp", "jpg"),
                         [](const auto& param) { return std::string(param.param); });

// An alpha channel that is opaque everywhere is no transparency: the result is
// the file a source without one gives.
TEST(AlphaOpaque, SourceGivesTheResultOfOneWithoutAlpha) {
  test::TempDir dir;
  ImageParams opaque;
  // All 0xFFFF: the source keeps an 8-bit alpha channel, but loading drops it.
  opaque.alpha.assign(static_cast<std::size_t>(kWidth) * kHeight, 0xFFFF);
  SaveImageFile(dir / "opaque.png", Colour(false), opaque);
  ASSERT_EQ(PngAlpha(dir / "opaque.png").bits, 8) << "the source has an alpha channel";
  TIEBitmap picture;
  ImageParams params;
  LoadImageFile(dir / "opaque.png", picture, params);
  EXPECT_TRUE(params.alpha.empty());
  for (const char* ext : {"png", "jpg", "tif"}) {
    SCOPED_TRACE(ext);
    EXPECT_EQ(SaveImageFile(dir / (std::string("a.") + ext), picture, params), "");
    SaveImageFile(dir / (std::string("b.") + ext), Colour(false), ImageParams{});
    // Each format's result must equal, byte for byte, the result of a source saved without alpha.
    EXPECT_EQ(test::ReadAll(dir / (std::string("a.") + ext)), test::ReadAll(dir / (std::string("b.") + ext)));
  }
}

// Turning a picture upright turns its alpha the same way: each pixel keeps its
// own opacity, whichever EXIF orientation the file states.
TEST(AlphaOrientation, TurnsWithThePicture) {
  // Each pixel stores its x in red and its y in green, and its alpha is 1000 + 10x + y. After
  // turning, each alpha must match the coordinates read from its own pixel; width and height may
  // swap, so indexing uses the turned width.
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    TIEBitmap picture(5, 3, TIEPixelFormat::ie24RGB);
    ImageParams params;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        picture.ScanLine(y)[3 * x] = static_cast<std::uint8_t>(x);
        picture.ScanLine(y)[3 * x + 1] = static_cast<std::uint8_t>(y);
        params.alpha.push_back(static_cast<std::uint16_t>(1000 + 10 * x + y));
      }
    imaging::ApplyOrientation(picture, params, orientation);
    ASSERT_EQ(params.alpha.size(), 15u);
    for (int y = 0; y < picture.Height(); ++y)
      for (int x = 0; x < picture.Width(); ++x) {
        const std::uint8_t* p = picture.ScanLine(y) + 3 * x;
        EXPECT_EQ(params.alpha[static_cast<std::size_t>(y) * picture.Width() + x], 1000 + 10 * p[0] + p[1]);
      }
  }
}

}  // namespace
}  // namespace velmora
