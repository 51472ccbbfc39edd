// Colour given as nclx code points (no ICC profile), as phones store Display
// P3 in HEIC and AVIF: the profile it stands for comes with the pixels into
// every result format, and the pixels stay as they are. A damaged AVIF whose
// coded stream names an unknown transfer is refused without leaking.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/codecs.h"
#include "imaging/image_io.h"
#include "imaging_helpers.h"
#include "support/exception.h"

namespace velmora {
namespace {

using test::TempDir;

constexpr int kWidth = 64, kHeight = 48;

// The 10-bit sample the fixture stores: smooth, so that lossy coding keeps it close.
int Sample(int x, int y, int c) {
  return (c == 0 ? 100 + x * 12 : c == 1 ? 200 + y * 14 : 900 - x * 6 - y * 4);
}

struct Deleters {
  void operator()(heif_context* c) const { heif_context_free(c); }
  void operator()(heif_encoder* e) const { heif_encoder_release(e); }
  void operator()(heif_image* i) const { heif_image_release(i); }
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
  void operator()(heif_encoding_options* o) const { heif_encoding_options_free(o); }
};

// A 10-bit HEIC (HEVC) or AVIF (AV1, 4:2:2: libaom 3.6 asserts on 10-bit 4:2:0
// from libheif 1.15) whose colour is only nclx: no ICC profile.
std::string NclxFile(heif_compression_format format, int primaries, int transfer, int matrix) {
  heif_init(nullptr);
  std::unique_ptr<heif_context, Deleters> context(heif_context_alloc());
  heif_encoder* rawEncoder = nullptr;
  if (heif_context_get_encoder_for_format(context.get(), format, &rawEncoder).code != heif_error_Ok)
    return {};
  std::unique_ptr<heif_encoder, Deleters> encoder(rawEncoder);
  heif_encoder_set_lossy_quality(encoder.get(), 90);
  if (format == heif_compression_AV1) heif_encoder_set_parameter_string(encoder.get(), "chroma", "422");

  heif_image* rawImage = nullptr;
  heif_image_create(kWidth, kHeight, heif_colorspace_RGB, heif_chroma_interleaved_RRGGBB_LE, &rawImage);
  std::unique_ptr<heif_image, Deleters> image(rawImage);
  heif_image_add_plane(image.get(), heif_channel_interleaved, kWidth, kHeight, 10);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < 3; ++c) {
        std::uint8_t* at = plane + static_cast<std::size_t>(y) * stride + 2 * (3 * x + c);
        at[0] = static_cast<std::uint8_t>(Sample(x, y, c) & 0xFF);
        at[1] = static_cast<std::uint8_t>(Sample(x, y, c) >> 8);
      }
  heif_color_profile_nclx nclx{};
  nclx.version = 1;
  nclx.color_primaries = static_cast<heif_color_primaries>(primaries);
  nclx.transfer_characteristics = static_cast<heif_transfer_characteristics>(transfer);
  nclx.matrix_coefficients = static_cast<heif_matrix_coefficients>(matrix);
  nclx.full_range_flag = 1;
  heif_image_set_nclx_color_profile(image.get(), &nclx);

  std::unique_ptr<heif_encoding_options, Deleters> options(heif_encoding_options_alloc());
  options->output_nclx_profile = &nclx;
  options->macOS_compatibility_workaround_no_nclx_profile = 0;  // else HEIC gets no colour box at all
  heif_image_handle* rawHandle = nullptr;
  if (heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), &rawHandle).code !=
      heif_error_Ok)
    return {};
  std::unique_ptr<heif_image_handle, Deleters> handle(rawHandle);
  std::string out;
  heif_writer writer{};
  writer.writer_api_version = 1;
  writer.write = [](heif_context*, const void* data, size_t size, void* user) {
    static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
  };
  if (heif_context_write(context.get(), &writer, &out).code != heif_error_Ok) return {};
  return out;
}

// The colour box's nclx values as stored (not a decoding of the file).
bool HasNclxBox(const std::string& file, int primaries, int transfer) {
  const auto at = file.find("colrnclx");
  return at != std::string::npos && at + 12 <= file.size() &&
         static_cast<unsigned char>(file[at + 9]) == primaries &&
         static_cast<unsigned char>(file[at + 11]) == transfer;
}

struct Colorants {
  cmsCIEXYZ r, g, b;
};

// The D50-adapted colorants of an RGB matrix profile, read with lcms2.
bool ReadColorants(const std::vector<std::uint8_t>& icc, Colorants& out) {
  struct Close {
    void operator()(void* p) const { cmsCloseProfile(p); }
  };
  std::unique_ptr<void, Close> profile(
      cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
  if (!profile) return false;
  auto tag = [&](cmsTagSignature sig) {
    return static_cast<const cmsCIEXYZ*>(cmsReadTag(profile.get(), sig));
  };
  const cmsCIEXYZ *r = tag(cmsSigRedColorantTag), *g = tag(cmsSigGreenColorantTag),
                  *b = tag(cmsSigBlueColorantTag);
  if (!r || !g || !b) return false;
  out = {*r, *g, *b};
  return true;
}

// Display P3's colorants as its reference profile states them (D50, Bradford).
constexpr Colorants kP3 = {{0.5151, 0.2412, -0.0011}, {0.2920, 0.6922, 0.0419}, {0.1571, 0.0666, 0.7841}};

void ExpectP3(const std::vector<std::uint8_t>& icc) {
  Colorants got{};
  ASSERT_TRUE(ReadColorants(icc, got)) << "no readable RGB matrix profile (" << icc.size() << " bytes)";
  auto near = [](const cmsCIEXYZ& a, const cmsCIEXYZ& b) {
    return std::abs(a.X - b.X) < 0.002 && std::abs(a.Y - b.Y) < 0.002 && std::abs(a.Z - b.Z) < 0.002;
  };
  EXPECT_TRUE(near(got.r, kP3.r)) << got.r.X << " " << got.r.Y << " " << got.r.Z;
  EXPECT_TRUE(near(got.g, kP3.g)) << got.g.X << " " << got.g.Y << " " << got.g.Z;
  EXPECT_TRUE(near(got.b, kP3.b)) << got.b.X << " " << got.b.Y << " " << got.b.Z;
}

int MaxDifference16(const TIEBitmap& a, const TIEBitmap& b) {
  int worst = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int i = 0; i < a.Width() * 3; ++i)
      worst = std::max(worst, std::abs(a.ScanLine16(y)[i] - b.ScanLine16(y)[i]));
  return worst;
}

// Which code points get a profile, and the profile's curve where it crosses
// the middle code value: the decoding curve of each transfer, computed here
// from its H.273 formula.
TEST(NclxProfile, CodePointsAndTheirCurves) {
  struct Case {
    int primaries, transfer;
    const char* description;  // nullptr: no profile
    double middle;            // linear light at code value 0.5
  };
  const double bt709 = std::pow((0.5 + 0.099) / 1.099, 1 / 0.45);
  const double srgb = std::pow((0.5 + 0.055) / 1.055, 2.4);
  const Case cases[] = {
      {12, 13, "Display P3", srgb},
      {9, 14, "BT.2020 primaries, BT.709 curve", bt709},
      {1, 1, "BT.709 primaries, BT.709 curve", bt709},
      {1, 8, "BT.709 primaries, linear", 0.5},
      {5, 4, "BT.470 System B/G primaries, gamma 2.2", std::pow(0.5, 2.2)},
      {11, 13, "DCI-P3 primaries, sRGB curve", srgb},
      {1, 13, nullptr, 0},   // sRGB: what an untagged picture means
      {12, 16, nullptr, 0},  // PQ
      {12, 18, nullptr, 0},  // HLG
      {2, 13, nullptr, 0},   // unspecified primaries
      {12, 2, nullptr, 0},   // unspecified transfer
      {10, 8, nullptr, 0},   // CIE XYZ
      {3, 13, nullptr, 0},   // reserved
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.primaries) + "/" + std::to_string(c.transfer));
    const std::vector<std::uint8_t> icc = imaging::NclxIccProfile(c.primaries, c.transfer);
    if (!c.description) {
      EXPECT_TRUE(icc.empty());
      continue;
    }
    struct Close {
      void operator()(void* p) const { cmsCloseProfile(p); }
    };
    std::unique_ptr<void, Close> profile(
        cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
    ASSERT_TRUE(profile);
    char text[128] = {0};
    cmsGetProfileInfoASCII(profile.get(), cmsInfoDescription, "en", "US", text, sizeof text);
    EXPECT_STREQ(text, c.description);
    for (const cmsTagSignature trc : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag}) {
      const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile.get(), trc));
      ASSERT_NE(curve, nullptr);
      EXPECT_NEAR(cmsEvalToneCurveFloat(curve, 0.5f), c.middle, 1e-4);
    }
    // The colorants add up to the white, D50 after adaptation.
    Colorants got{};
    ASSERT_TRUE(ReadColorants(icc, got));
    EXPECT_NEAR(got.r.X + got.g.X + got.b.X, 0.9642, 0.002);
    EXPECT_NEAR(got.r.Y + got.g.Y + got.b.Y, 1.0, 0.002);
    EXPECT_NEAR(got.r.Z + got.g.Z + got.b.Z, 0.8249, 0.002);
    // The same code points give the same bytes.
    EXPECT_EQ(imaging::NclxIccProfile(c.primaries, c.transfer), icc);
  }
}

struct NclxCase {
  const char* name;
  heif_compression_format format;
};

void PrintTo(const NclxCase& c, std::ostream* os) { *os << c.name; }

class NclxColour : public ::testing::TestWithParam<NclxCase> {};

TEST_P(NclxColour, DisplayP3ComesIntoEveryResultWithThePixelsUnchanged) {
  const NclxCase& c = GetParam();
  TempDir dir;
  const std::string p3 = NclxFile(c.format, 12, 13, 6);
  const std::string srgb = NclxFile(c.format, 1, 13, 6);
  if (p3.empty() || srgb.empty()) GTEST_SKIP() << "libheif has no " << c.name << " encoder";
  ASSERT_TRUE(HasNclxBox(p3, 12, 13));
  ASSERT_TRUE(HasNclxBox(srgb, 1, 13));
  const std::string ext = c.format == heif_compression_AV1 ? ".avif" : ".heic";
  dir.Write("p3" + ext, p3);
  dir.Write("srgb" + ext, srgb);

  TIEBitmap picture, plain;
  ImageParams params, plainParams;
  LoadImageFile(dir / ("p3" + ext), picture, params);
  LoadImageFile(dir / ("srgb" + ext), plain, plainParams);
  ASSERT_EQ(picture.PixelFormat(), TIEPixelFormat::ie48RGB);
  ASSERT_EQ(picture.Width(), kWidth);
  ExpectP3(params.icc);
  // sRGB is what an untagged picture means: no profile for it.
  EXPECT_TRUE(plainParams.icc.empty());
  // The same coded pixels under other primaries decode to the same numbers:
  // the profile describes them, nothing converts them.
  EXPECT_EQ(MaxDifference16(picture, plain), 0);
  // And they are the stored 10-bit samples, widened, give or take the coding.
  int worst = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int k = 0; k < 3; ++k)
        worst = std::max(worst, std::abs((picture.ScanLine16(y)[3 * x + k] >> 6) - Sample(x, y, k)));
  EXPECT_LE(worst, 24);

  for (const char* result : {"r.jpg", "r.png", "r.tif", "r.webp", "r.avif", "r.jxl"}) {
    SCOPED_TRACE(result);
    SaveImageFile(dir / result, picture, params);
    TIEBitmap back;
    ImageParams backParams;
    LoadImageFile(dir / result, back, backParams);
    ExpectP3(backParams.icc);
    const std::string name = result;
    if (name == "r.png" || name == "r.tif") {
      EXPECT_EQ(MaxDifference16(back, picture), 0);
    }
    if (name == "r.jpg") {
      ASSERT_EQ(back.PixelFormat(), TIEPixelFormat::ie24RGB);
      int far = 0;
      for (int y = 0; y < kHeight; ++y)
        for (int i = 0; i < kWidth * 3; ++i)
          far = std::max(far, std::abs(back.ScanLine(y)[i] - (picture.ScanLine16(y)[i] >> 8)));
      EXPECT_LE(far, 16);  // 8 bits, JPEG's coding
    }
  }
  // The sRGB picture's results stay untagged.
  SaveImageFile(dir / "plain.png", plain, plainParams);
  TIEBitmap back;
  ImageParams backParams;
  LoadImageFile(dir / "plain.png", back, backParams);
  EXPECT_TRUE(backParams.icc.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, NclxColour,
                         ::testing::Values(NclxCase{"AVIF", heif_compression_AV1},
                                           NclxCase{"HEIC", heif_compression_HEVC}),
                         [](const auto& c) { return std::string(c.param.name); });

// An AVIF whose coded stream (AV1 sequence header, in the item data and in
// its copy in the av1C box) names transfer characteristics 19, which H.273
// reserves; the colour box keeps a valid 17. Made from two files that differ in
// that value alone (16 and 17 differ in its lowest bit; 19 sets the next).
std::string UnknownTransferAvif() {
  const std::string a = NclxFile(heif_compression_AV1, 1, 16, 6);
  std::string b = NclxFile(heif_compression_AV1, 1, 17, 6);
  if (a.empty() || a.size() != b.size()) return {};
  const std::size_t colr = b.find("colrnclx");
  int patched = 0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    const int differs = static_cast<unsigned char>(a[i] ^ b[i]);
    if (!differs || (colr != std::string::npos && i >= colr && i < colr + 16)) continue;
    if (differs & (differs - 1)) return {};  // more than one bit: not the value alone
    if (differs == 0x80)
      b[i - 1] = static_cast<char>(b[i - 1] | 0x01);
    else
      b[i] = static_cast<char>(b[i] | differs << 1);
    ++patched;
  }
  return patched > 0 ? b : std::string();
}

std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// libheif 1.15's dav1d plug-in, told to decode strictly, returns on such a
// value without releasing its picture or the dav1d frame (about 29 KB a file).
// The reader decodes leniently and refuses the decoder's warning instead.
TEST(NclxColourDamaged, UnknownTransferInTheCodedStreamIsRefusedWithoutLeaking) {
  TempDir dir;
  const std::string damaged = UnknownTransferAvif();
  if (damaged.empty()) GTEST_SKIP() << "libheif has no AVIF encoder";
  dir.Write("damaged.avif", damaged);
  auto load = [&] {
    TIEBitmap bitmap;
    ImageParams params;
    try {
      LoadImageFile(dir / "damaged.avif", bitmap, params);
    } catch (const Exception& e) {
      return std::string(e.what());
    }
    return std::string("loaded");
  };
  const std::string error = load();
  EXPECT_EQ(error.rfind("Unable to load image: damaged.avif (damaged HEIF data (", 0), 0u) << error;
  EXPECT_NE(error.find("Unknown NCLX transfer characteristics"), std::string::npos) << error;
  const std::size_t before = HeapInUse();
  for (int i = 0; i < 100; ++i) load();
  const std::size_t after = HeapInUse();
  EXPECT_LT(after, before + 200'000) << (after - before) / 100 << " bytes a file";
}

}  // namespace
}  // namespace velmora
