// Photos from phones and the web. HEIF/HEIC, AVIF, WebP and JPEG XL files made
// by the formats' own tools read at the right size and depth, turned upright
// once, with their metadata, and with pixels close to the same picture read
// from PNG; WebP, AVIF and JPEG XL results decode with those tools and carry the
// metadata; damaged and oversized files fail with a clear error.
#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/bitmap_fixtures.h"
#include "imaging/image_io.h"
#include "imaging_helpers.h"
#include "support/exception.h"
#include "support/memory_limit.h"

namespace velmora {
namespace {

using test::Quote;
using test::TempDir;

bool HaveTool(const std::string& name) { return ::access(("/usr/bin/" + name).c_str(), X_OK) == 0; }

// Runs a command quietly; true when it succeeded.
bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string MissingTool(const std::vector<std::string>& tools) {
  for (const auto& t : tools)
    if (!HaveTool(t)) return t;
  return {};
}

// A small but complete matrix/TRC RGB display profile ("Test RGB": sRGB
// primaries, gamma 2.2), one that colour engines accept.
std::vector<std::uint8_t> TestRgbProfile() {
  using Bytes = std::vector<std::uint8_t>;
  auto put32 = [](Bytes& v, std::uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<std::uint8_t>(x >> s));
  };
  auto xyz = [&](double x, double y, double z) {
    Bytes t = {'X', 'Y', 'Z', ' ', 0, 0, 0, 0};
    for (double v : {x, y, z})
      put32(t, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 65536))));
    return t;
  };
  auto text = [&](const std::string& s) {
    Bytes t = {'m', 'l', 'u', 'c', 0, 0, 0, 0};
    put32(t, 1);
    put32(t, 12);
    t.insert(t.end(), {'e', 'n', 'U', 'S'});
    put32(t, static_cast<std::uint32_t>(s.size() * 2));
    put32(t, 28);
    for (char c : s) t.insert(t.end(), {0, static_cast<std::uint8_t>(c)});
    return t;
  };
  const Bytes curve = {'c', 'u', 'r', 'v', 0, 0, 0, 0, 0, 0, 0, 1, 0x02, 0x33, 0, 0};  // gamma 563 / 256
  const std::vector<std::pair<const char*, Bytes>> tags = {{"desc", text("Test RGB")},
                                                           {"cprt", text("none")},
                                                           {"wtpt", xyz(0.9642, 1.0, 0.8249)},
                                                           {"rXYZ", xyz(0.4361, 0.2225, 0.0139)},
                                                           {"gXYZ", xyz(0.3851, 0.7169, 0.0971)},
                                                           {"bXYZ", xyz(0.1431, 0.0606, 0.7141)},
                                                           {"rTRC", curve},
                                                           {"gTRC", curve},
                                                           {"bTRC", curve}};
  Bytes table, data;
  put32(table, static_cast<std::uint32_t>(tags.size()));
  const std::size_t start = 128 + 4 + 12 * tags.size();
  for (const auto& [sig, content] : tags) {
    table.insert(table.end(), sig, sig + 4);
    put32(table, static_cast<std::uint32_t>(start + data.size()));
    put32(table, static_cast<std::uint32_t>(content.size()));
    data.insert(data.end(), content.begin(), content.end());
    while (data.size() % 4) data.push_back(0);
  }
  Bytes p(128, 0);
  const std::uint32_t size = static_cast<std::uint32_t>(128 + table.size() + data.size());
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
  p[8] = 4, p[9] = 0x30;
  std::memcpy(p.data() + 12, "mntrRGB XYZ ", 12);
  std::memcpy(p.data() + 36, "acsp", 4);
  const Bytes d50 = xyz(0.9642, 1.0, 0.8249);
  std::memcpy(p.data() + 68, d50.data() + 8, 12);
  p.insert(p.end(), table.begin(), table.end());
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

// 16-bit ramps whose steps are finer than 8 bits can tell apart.
TIEBitmap Photo16() {
  TIEBitmap b(64, 48, TIEPixelFormat::ie48RGB);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      std::uint16_t* p = b.ScanLine16(y) + 3 * x;
      p[0] = static_cast<std::uint16_t>(20000 + 40 * x);
      p[1] = static_cast<std::uint16_t>(30000 + 50 * y);
      p[2] = static_cast<std::uint16_t>(25000 + 20 * (x + y));
    }
  return b;
}

// What EXIF orientation 6 shows: the stored picture turned 90 degrees clockwise,
// its bottom-left pixel at the top left.
TIEBitmap Rotate90Cw(const TIEBitmap& in) {
  TIEBitmap out(in.Height(), in.Width(), in.PixelFormat());
  const int bytes = in.PixelFormat() == TIEPixelFormat::ie48RGB ? 6 : 3;
  for (int y = 0; y < out.Height(); ++y)
    for (int x = 0; x < out.Width(); ++x)
      std::memcpy(out.ScanLine(y) + x * bytes, in.ScanLine(in.Height() - 1 - x) + y * bytes, bytes);
  return out;
}

// Sample differences in 8-bit steps (16-bit samples divided by 257).
struct Difference {
  double mean = 0;
  double max = 0;
};
Difference Compare(const TIEBitmap& a, const TIEBitmap& b) {
  Difference d;
  const bool wide = a.PixelFormat() == TIEPixelFormat::ie48RGB;
  double sum = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int i = 0; i < a.Width() * 3; ++i) {
      const double e = wide ? std::abs(a.ScanLine16(y)[i] - b.ScanLine16(y)[i]) / 257.0
                            : std::abs(a.ScanLine(y)[i] - b.ScanLine(y)[i]);
      sum += e;
      d.max = std::max(d.max, e);
    }
  d.mean = sum / (3.0 * a.Width() * a.Height());
  return d;
}

// Share of 16-bit samples that are no widened 8-bit value (v * 257): near 1
// when more than 8 bits arrived, 0 when only 8 did.
double FinerThan8Bits(const TIEBitmap& b) {
  std::size_t finer = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int i = 0; i < b.Width() * 3; ++i) finer += b.ScanLine16(y)[i] % 257 != 0;
  return static_cast<double>(finer) / (3.0 * b.Width() * b.Height());
}

TIEBitmap HighBytes(const TIEBitmap& wide) {
  TIEBitmap out(wide.Width(), wide.Height(), TIEPixelFormat::ie24RGB);
  for (int y = 0; y < wide.Height(); ++y)
    for (int i = 0; i < wide.Width() * 3; ++i)
      out.ScanLine(y)[i] = static_cast<std::uint8_t>(wide.ScanLine16(y)[i] >> 8);
  return out;
}

TIEBitmap Load(const std::string& path, ImageParams* params = nullptr) {
  TIEBitmap b;
  ImageParams p;
  LoadImageFile(path, b, p);
  if (params) *params = p;
  return b;
}

const char* const kCameraSoftware = "Camera FW 1.0";

// The tags a phone would have written: camera, time, software, turned by 90
// degrees, a title and the colour profile.
std::string PhoneTags(const std::string& icc) {
  return "-Make=TestCam '-Model=Model X' '-Software=" + std::string(kCameraSoftware) +
         "' '-DateTimeOriginal=2021:05:06 07:08:09' -Orientation#=6 -XMP-dc:Title=Harbour '-ICC_Profile<=" +
         icc + "'";
}

// A HEIC as libheif's own encoder makes it: a small decoy image first, then the
// photograph, marked primary and turned for display by an irot box.
bool WriteTurnedHeicWithDecoy(const TIEBitmap& photo, const std::string& path) {
  struct Free {
    void operator()(heif_context* c) const { heif_context_free(c); }
    void operator()(heif_encoder* e) const { heif_encoder_release(e); }
    void operator()(heif_image* i) const { heif_image_release(i); }
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
    void operator()(heif_encoding_options* o) const { heif_encoding_options_free(o); }
  };
  std::unique_ptr<heif_context, Free> ctx(heif_context_alloc());
  heif_encoder* e = nullptr;
  if (heif_context_get_encoder_for_format(ctx.get(), heif_compression_HEVC, &e).code != heif_error_Ok)
    return false;
  std::unique_ptr<heif_encoder, Free> encoder(e);
  heif_encoder_set_lossy_quality(encoder.get(), 95);
  auto encode = [&](const TIEBitmap& picture, heif_orientation orientation) -> heif_image_handle* {
    heif_image* raw = nullptr;
    if (heif_image_create(picture.Width(), picture.Height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                          &raw)
            .code != heif_error_Ok)
      return nullptr;
    std::unique_ptr<heif_image, Free> image(raw);
    heif_image_add_plane(image.get(), heif_channel_interleaved, picture.Width(), picture.Height(), 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < picture.Height(); ++y)
      std::memcpy(plane + static_cast<std::size_t>(y) * stride, picture.ScanLine(y), picture.Width() * 3);
    std::unique_ptr<heif_encoding_options, Free> options(heif_encoding_options_alloc());
    options->image_orientation = orientation;
    heif_image_handle* handle = nullptr;
    if (heif_context_encode_image(ctx.get(), image.get(), encoder.get(), options.get(), &handle).code !=
        heif_error_Ok)
      return nullptr;
    return handle;
  };
  std::unique_ptr<heif_image_handle, Free> decoy(encode(test::Smooth(16, 16), heif_orientation_normal));
  std::unique_ptr<heif_image_handle, Free> main(encode(photo, heif_orientation_rotate_90_cw));
  return decoy && main && heif_context_set_primary_image(ctx.get(), main.get()).code == heif_error_Ok &&
         heif_context_write_to_file(ctx.get(), path.c_str()).code == heif_error_Ok;
}

// The folder of the source pictures every case starts from, and the cases' files.
TempDir* sourceDir = nullptr;
std::string Path(const std::string& name) { return *sourceDir / name; }

// The source pictures: the photograph as plain PNG (the reference), and tagged
// as a phone would tag it as PNG, JPEG and 16-bit PNG.
class PhoneWebFormats : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sourceDir = new TempDir;
    ready_ = HaveTool("exiftool");
    if (!ready_) return;
    test::WriteAll(Path("test.icc"), TestRgbProfile());
    SaveImageFile(Path("src.png"), test::Smooth(64, 48), ImageParams{});
    SaveImageFile(Path("src16.png"), Photo16(), ImageParams{});
    ImageParams jpeg;
    jpeg.jpegQuality = 95;
    for (const char* name : {"tagged.png", "tagged.jpg"})
      SaveImageFile(Path(name), test::Smooth(64, 48), jpeg);
    SaveImageFile(Path("tagged16.png"), Photo16(), ImageParams{});
    SaveImageFile(Path("turned16.png"), Photo16(), ImageParams{});
    ready_ =
        Shell("exiftool " + PhoneTags(Path("test.icc")) + " " + Quote(Path("tagged.png")) + " " +
              Quote(Path("tagged.jpg")) + " " + Quote(Path("tagged16.png")) + " -execute -Orientation#=6 " +
              Quote(Path("turned16.png")) + " -common_args -q -overwrite_original");
  }
  static void TearDownTestSuite() {
    delete sourceDir;
    sourceDir = nullptr;
  }
  void SetUp() override {
    if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed (libimage-exiftool-perl)";
    ASSERT_TRUE(ready_) << "could not make the source pictures";
  }

  static bool ready_;
};
bool PhoneWebFormats::ready_ = false;

struct ReadCase {
  const char* label = "";
  const char* file = "";
  std::vector<std::string> tools;  // needed besides exiftool
  // Makes the file from the source pictures; `in(name)` is a source's quoted path.
  std::function<bool(const std::function<std::string(const std::string&)>& in, const std::string& out)> make;
  const char* reference = "";  // the source picture the pixels are compared with
  bool turnReference = false;  // the file shows it turned by 90 degrees clockwise
  bool wide = false;           // more than 8 bits per channel arrive
  bool metadata = false;       // EXIF with the camera's software text, and XMP
  bool icc = false;            // the test profile itself
  double meanTolerance = 0, maxTolerance = 0;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.label; }

class PhoneWebFormatsRead : public PhoneWebFormats, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(PhoneWebFormatsRead, SizeOrientationMetadataAndPixels) {
  const ReadCase& c = GetParam();
  if (const std::string missing = MissingTool(c.tools); !missing.empty())
    GTEST_SKIP() << missing << " is not installed (scripts/setup.sh installs it)";
  const std::string file = Path(c.file);
  ASSERT_TRUE(c.make([](const std::string& name) { return Quote(Path(name)); }, file))
      << "could not make " << c.file;

  ImageParams params;
  const TIEBitmap loaded = Load(file, &params);
  TIEBitmap expected = Load(Path(c.reference));
  if (c.turnReference) expected = Rotate90Cw(expected);
  ASSERT_EQ(loaded.Width(), expected.Width());
  ASSERT_EQ(loaded.Height(), expected.Height());
  ASSERT_EQ(loaded.PixelFormat(), c.wide ? TIEPixelFormat::ie48RGB : TIEPixelFormat::ie24RGB);
  ASSERT_EQ(expected.PixelFormat(), loaded.PixelFormat());
  const Difference d = Compare(loaded, expected);
  EXPECT_LE(d.mean, c.meanTolerance);
  EXPECT_LE(d.max, c.maxTolerance);
  if (c.wide) {
    EXPECT_GT(FinerThan8Bits(loaded), 0.5);
  }
  const std::string format = std::filesystem::path(c.file).extension().string().substr(1);
  EXPECT_EQ(params.sourceFormat, format);

  if (c.metadata) {
    EXPECT_EQ(params.software, kCameraSoftware);
    EXPECT_NE(params.xmp.find("Harbour"), std::string::npos);
    // Into a result as from a JPEG, saying "upright" since the pixels are.
    const std::string out = Path(std::string(c.label) + "_out.jpg");
    SaveImageFile(out, loaded, params);
    auto tags = test::ExifTags(out, {"Make", "Model", "Orientation#", "Title"});
    EXPECT_EQ(tags["Make"], "TestCam");
    EXPECT_EQ(tags["Model"], "Model X");
    EXPECT_EQ(tags["Orientation"], "1");
    EXPECT_EQ(tags["Title"], "Harbour");
    const TIEBitmap again = Load(out);
    EXPECT_EQ(again.Width(), loaded.Width());
  }
  if (c.icc)
    EXPECT_EQ(params.icc, TestRgbProfile());
  else
    EXPECT_TRUE(params.icc.empty());
}

// A source picture's quoted path by its name.
using Source = std::function<std::string(const std::string&)>;

// Tags a file as PhoneTags says (JPEG XL turned into its container format).
std::string Tagged(const std::string& out) {
  return "exiftool -q -m -overwrite_original " + PhoneTags(Path("test.icc")) + " " + Quote(out);
}

const std::vector<ReadCase> kReadCases = {
    // WebP has no orientation of its own: the EXIF one turns the picture.
    {.label = "webp",
     .file = "cwebp.webp",
     .tools = {"cwebp"},
     .make =
         [](const Source& in, const std::string& out) {
           return Shell("cwebp -q 95 " + in("src.png") + " -o " + Quote(out)) && Shell(Tagged(out));
         },
     .reference = "src.png",
     .turnReference = true,
     .metadata = true,
     .icc = true,
     .meanTolerance = 1.5,
     .maxTolerance = 8},
    // HEIF shows what its irot/imir boxes say; heif-enc writes none, and the
    // EXIF orientation it copies from the PNG is informative only.
    {.label = "heic",
     .file = "heif-enc.heic",
     .tools = {"heif-enc"},
     .make =
         [](const Source& in, const std::string& out) {
           return Shell("heif-enc -q 95 " + in("tagged.png") + " -o " + Quote(out));
         },
     .reference = "src.png",
     .metadata = true,
     .icc = true,
     .meanTolerance = 1.5,
     .maxTolerance = 8},
    {.label = "avif",
     .file = "heif-enc.avif",
     .tools = {"heif-enc"},
     .make =
         [](const Source& in, const std::string& out) {
           return Shell("heif-enc -q 95 " + in("tagged.png") + " -o " + Quote(out));
         },
     .reference = "src.png",
     .metadata = true,
     .icc = true,
     .meanTolerance = 1.5,
     .maxTolerance = 8},
    {.label = "heic_10bit",
     .file = "heif-enc-10.heic",
     .tools = {"heif-enc"},
     .make =
         [](const Source& in, const std::string& out) {
           return Shell("heif-enc -q 95 -b 10 " + in("tagged16.png") + " -o " + Quote(out));
         },
     .reference = "src16.png",
     .wide = true,
     .metadata = true,
     .icc = true,
     .meanTolerance = 0.5,
     .maxTolerance = 2},
    {.label = "avif_12bit",
     .file = "heif-enc-12.avif",
     .tools = {"heif-enc"},
     .make =
         [](const Source& in, const std::string& out) {
           return Shell("heif-enc -q 95 -b 12 " + in("tagged16.png") + " -o " + Quote(out));
         },
     .reference = "src16.png",
     .wide = true,
     .metadata = true,
     .icc = true,
     .meanTolerance = 0.5,
     .maxTolerance = 2},
    // The primary image among two, turned by its irot box and not once more by
    // the EXIF orientation a phone writes beside it.
    {.label = "heic_turned_primary",
     .file = "libheif.heic",
     .tools = {},
     .make =
         [](const Source&, const std::string& out) {
           return WriteTurnedHeicWithDecoy(test::Smooth(64, 48), out) && Shell(Tagged(out));
         },
     .reference = "src.png",
     .turnReference = true,
     .metadata = true,
     .meanTolerance = 1.5,
     .maxTolerance = 8},
    // cjxl keeps a JPEG's coefficients, turns its EXIF orientation into the
    // codestream's and keeps EXIF (compressed), XMP and the profile.
    {.label = "jxl_from_jpeg",
     .file = "cjxl-jpeg.jxl",
     .tools = {"cjxl"},
     .make = [](const Source& in,
                const std::string& out) { return Shell("cjxl " + in("tagged.jpg") + " " + Quote(out)); },
     .reference = "tagged.jpg",
     .metadata = true,
     .icc = true,
     .meanTolerance = 1,
     .maxTolerance = 4},
    {.label = "jxl_16bit",
     .file = "cjxl-16.jxl",
     .tools = {"cjxl"},
     .make =
         [](const Source& in, const std::string& out) {
           return Shell("cjxl -d 0.3 " + in("turned16.png") + " " + Quote(out));
         },
     .reference = "src16.png",
     .turnReference = true,
     .wide = true,
     .meanTolerance = 0.5,
     .maxTolerance = 2},
    // Lossless, and the EXIF box added afterwards says 6: the codestream's 1 wins.
    {.label = "jxl_exif_box",
     .file = "cjxl-lossless.jxl",
     .tools = {"cjxl"},
     .make =
         [](const Source& in, const std::string& out) {
           return Shell("cjxl -d 0 " + in("src.png") + " " + Quote(out)) && Shell(Tagged(out));
         },
     .reference = "src.png",
     .metadata = true,
     .meanTolerance = 0,
     .maxTolerance = 0},
};

INSTANTIATE_TEST_SUITE_P(Files, PhoneWebFormatsRead, ::testing::ValuesIn(kReadCases),
                         [](const ::testing::TestParamInfo<ReadCase>& param) {
                           return std::string(param.param.label);
                         });

struct WriteCase {
  const char* ext;
  std::vector<std::string> tools;
  const char* decode;  // the format's own decoder: IN and OUT are replaced
  bool keeps16;        // a 16-bit picture stays 16-bit
  double meanTolerance, maxTolerance;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.ext; }

class PhoneWebFormatsWrite : public PhoneWebFormats, public ::testing::WithParamInterface<WriteCase> {
 protected:
  std::string Decode(const std::string& in, const std::string& out) {
    std::string command = GetParam().decode;
    command.replace(command.find("IN"), 2, Quote(in));
    command.replace(command.find("OUT"), 3, Quote(out));
    return command;
  }
};

TEST_P(PhoneWebFormatsWrite, ResultsDecodeWithTheFormatsOwnToolAndCarryTheMetadata) {
  const WriteCase& c = GetParam();
  if (const std::string missing = MissingTool(c.tools); !missing.empty())
    GTEST_SKIP() << missing << " is not installed (scripts/setup.sh installs it)";
  const std::string ext = c.ext;
  ImageParams params;
  const TIEBitmap picture = Load(Path("tagged.jpg"), &params);  // upright: 48 x 64
  params.software = std::string(kCameraSoftware) + ", Velmora 9.99 (M1|5|100|24RGB)";
  params.jpegQuality = 90;
  const std::string out = Path("result." + ext);
  SaveImageFile(out, picture, params);
  ASSERT_TRUE(Shell(Decode(out, Path("result_" + ext + ".png"))));
  const TIEBitmap decoded = Load(Path("result_" + ext + ".png"));
  EXPECT_EQ(decoded.Width(), 48);
  EXPECT_EQ(decoded.Height(), 64);

  auto tags = test::ExifTags(out, {"Make", "Orientation#", "Title", "Software", "ProfileDescription"});
  EXPECT_EQ(tags["Make"], "TestCam");
  EXPECT_EQ(tags["Orientation"], "1");
  EXPECT_EQ(tags["Title"], "Harbour");
  EXPECT_EQ(tags["Software"], params.software);
  if (ext == "jxl") {
    // The profile is in the codestream, where only libjxl reads it.
    ASSERT_TRUE(Shell("djxl " + Quote(out) + " " + Quote(Path("result_jxl_orig.png")) +
                      " --orig_icc_out=" + Quote(Path("result_jxl.icc"))));
    EXPECT_EQ(test::ReadBytes(Path("result_jxl.icc")), TestRgbProfile());
  } else {
    EXPECT_EQ(tags["ProfileDescription"], "Test RGB");
  }

  // Read back by the program itself; the batch knows an earlier result by this text.
  ImageParams back;
  const TIEBitmap again = Load(out, &back);
  EXPECT_EQ(again.Width(), 48);
  EXPECT_EQ(back.software, params.software);
  EXPECT_EQ(ImageSoftwareText(out), params.software);

  // The pixels, without a profile that the tool would convert them from, at an
  // odd size that 4:2:0 chroma does not divide.
  const TIEBitmap photo = test::Smooth(63, 47);
  ImageParams plain;
  plain.jpegQuality = 90;
  SaveImageFile(Path("plain." + ext), photo, plain);
  ASSERT_TRUE(Shell(Decode(Path("plain." + ext), Path("plain_" + ext + ".png"))));
  for (const TIEBitmap& b : {Load(Path("plain_" + ext + ".png")), Load(Path("plain." + ext))}) {
    ASSERT_EQ(b.Width(), 63);
    ASSERT_EQ(b.Height(), 47);
    const Difference d = Compare(b, photo);
    EXPECT_LE(d.mean, c.meanTolerance);
    EXPECT_LE(d.max, c.maxTolerance);
  }

  // The quality setting reaches the encoder.
  plain.jpegQuality = 10;
  SaveImageFile(Path("low." + ext), photo, plain);
  EXPECT_LT(std::filesystem::file_size(Path("low." + ext)), std::filesystem::file_size(Path("plain." + ext)));

  // A 16-bit result: kept where the format holds it, else its high bytes.
  const TIEBitmap wide = Photo16();
  SaveImageFile(Path("wide." + ext), wide, ImageParams{});
  const TIEBitmap wideBack = Load(Path("wide." + ext));
  ASSERT_TRUE(Shell(Decode(Path("wide." + ext), Path("wide_" + ext + ".png"))));
  const TIEBitmap wideDecoded = Load(Path("wide_" + ext + ".png"));
  for (const TIEBitmap* b : {&wideBack, &wideDecoded}) {
    ASSERT_EQ(b->PixelFormat(), c.keeps16 ? TIEPixelFormat::ie48RGB : TIEPixelFormat::ie24RGB);
    const Difference dw = Compare(*b, c.keeps16 ? wide : HighBytes(wide));
    EXPECT_LE(dw.mean, 1.5);
    EXPECT_LE(dw.max, 8);
    if (c.keeps16) {
      EXPECT_GT(FinerThan8Bits(*b), 0.5);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PhoneWebFormatsWrite,
    ::testing::Values(WriteCase{"webp", {"dwebp"}, "dwebp -quiet IN -o OUT", false, 2.0, 10},
                      WriteCase{"avif", {"heif-convert"}, "heif-convert IN OUT", false, 2.0, 10},
                      WriteCase{"jxl", {"djxl"}, "djxl IN OUT", true, 2.0, 10}),
    [](const ::testing::TestParamInfo<WriteCase>& param) { return std::string(param.param.ext); });

std::string LoadError(const std::string& path, const TIEBitmap& previous) {
  TIEBitmap bitmap = previous;
  ImageParams params;
  params.software = "kept";
  try {
    LoadImageFile(path, bitmap, params);
  } catch (const Exception& e) {
    EXPECT_TRUE(bitmap == previous);
    EXPECT_EQ(params.software, "kept");
    return e.what();
  }
  return "loaded " + std::to_string(bitmap.Width()) + " x " + std::to_string(bitmap.Height());
}

// Cut short, cut to the header, header bytes overwritten and, where the format
// can tell (JPEG XL checks the final state of its entropy decoder), the data
// garbled: each fails with the name and a reason, at once, the previous picture
// kept. Damage inside the coded data of WebP, HEVC or AV1 is no error their
// decoders can see; it decodes to wrong pixels.
TEST(PhoneWebFormatsDamaged, FailWithTheNameAndKeepThePreviousPicture) {
  TempDir dir;
  // Noise, so that even the smallest of these files has data to damage.
  const TIEBitmap photo = test::Pattern(96, 64, TIEPixelFormat::ie24RGB);
  std::vector<std::string> sources;
  for (const char* name : {"s.webp", "s.avif", "s.jxl"}) {
    SaveImageFile(dir / name, photo, ImageParams{});
    sources.push_back(name);
  }
  SaveImageFile(dir / "s.png", photo, ImageParams{});
  if (HaveTool("heif-enc") &&
      Shell("heif-enc -q 80 " + Quote(dir / "s.png") + " -o " + Quote(dir / "s.heic")))
    sources.push_back("s.heic");
  if (HaveTool("cwebp") &&
      Shell("cwebp -quiet -lossless " + Quote(dir / "s.png") + " -o " + Quote(dir / "l.webp")))
    sources.push_back("l.webp");

  const TIEBitmap previous = test::Pattern(5, 4, TIEPixelFormat::ie24RGB);
  for (const std::string& source : sources) {
    const std::vector<std::uint8_t> bytes = test::ReadBytes(dir / source);
    ASSERT_GT(bytes.size(), 100u);
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> damaged = {
        {"half-", {bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2)}},
        {"head-", {bytes.begin(), bytes.begin() + 20}},
        {"flipped-", bytes}};
    for (std::size_t i = 12; i < 40; ++i) damaged.back().second[i] ^= 0xFF;
    if (source == "s.jxl") {
      damaged.push_back({"garbled-", bytes});
      for (std::size_t i = bytes.size() / 3; i < bytes.size() * 2 / 3; ++i) damaged.back().second[i] ^= 0x5A;
    }
    for (const auto& [prefix, content] : damaged) {
      const std::string name = prefix + source;
      SCOPED_TRACE(name);
      test::WriteAll(dir / name, content);
      const auto start = std::chrono::steady_clock::now();
      const std::string error = LoadError(dir / name, previous);
      EXPECT_EQ(error.rfind("Unable to load image: " + name + " (", 0), 0u) << error;
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
  }
}

// A grey JPEG XL file, 8 and 16 bits, arrives as RGB with its exact samples.
TEST(PhoneWebFormatsGrey, GreyJpegXlArrivesAsRgb) {
  if (!HaveTool("cjxl")) GTEST_SKIP() << "cjxl is not installed (libjxl-tools)";
  TempDir dir;
  for (const int maxValue : {255, 65535}) {
    SCOPED_TRACE(maxValue);
    const int bytes = maxValue > 255 ? 2 : 1;
    auto sample = [&](int x, int y) { return (x * 5 + y * 3) * (maxValue > 255 ? 211 : 1) % (maxValue + 1); };
    std::string pgm = "P5\n40 30\n" + std::to_string(maxValue) + "\n";
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        const int v = sample(x, y);
        if (bytes == 2) pgm += static_cast<char>(v >> 8);  // big-endian
        pgm += static_cast<char>(v & 0xFF);
      }
    dir.Write("grey.pgm", pgm);
    ASSERT_TRUE(Shell("cjxl -d 0 " + Quote(dir / "grey.pgm") + " " + Quote(dir / "grey.jxl")));
    ImageParams params;
    const TIEBitmap b = Load(dir / "grey.jxl", &params);
    ASSERT_EQ(b.Width(), 40);
    ASSERT_EQ(b.Height(), 30);
    ASSERT_EQ(b.PixelFormat(), bytes == 2 ? TIEPixelFormat::ie48RGB : TIEPixelFormat::ie24RGB);
    int wrong = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x)
        for (int c = 0; c < 3; ++c)
          wrong += (bytes == 2 ? b.ScanLine16(y)[3 * x + c] : b.ScanLine(y)[3 * x + c]) != sample(x, y);
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(params.icc.empty());
  }
}

// A picture too big for the program, or for the memory the run may use, is
// refused from the header, before any decoding.
TEST(PhoneWebFormatsLimits, RefusedFromTheHeaderBeforeDecoding) {
  TempDir dir;
  std::vector<std::string> files;
  for (const char* name : {"p.webp", "p.avif", "p.jxl"}) {
    SaveImageFile(dir / name, test::Pattern(400, 300, TIEPixelFormat::ie24RGB), ImageParams{});
    files.push_back(name);
  }
  SaveImageFile(dir / "p.png", test::Pattern(400, 300, TIEPixelFormat::ie24RGB), ImageParams{});
  if (HaveTool("heif-enc") &&
      Shell("heif-enc -q 50 " + Quote(dir / "p.png") + " -o " + Quote(dir / "p.heic")))
    files.push_back("p.heic");
  const TIEBitmap previous = test::Pattern(3, 3, TIEPixelFormat::ie24RGB);
  const std::uint64_t old = ImageMemoryLimit();
  SetImageMemoryLimit(2'000'000);
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    EXPECT_EQ(LoadError(dir / name, previous), "loaded 400 x 300");
    const ImageMemoryRun run(20);
    const std::string error = LoadError(dir / name, previous);
    EXPECT_EQ(error.rfind("Unable to load image: " + name + " (not enough memory for 400 \u00d7 300 (", 0),
              0u)
        << error;
  }
  EXPECT_EQ(ImageMemoryInUse(), 0u);
  SetImageMemoryLimit(old);

  // An AVIF whose header claims 40000 x 40000 pixels.
  std::vector<std::uint8_t> avif = test::ReadBytes(dir / "p.avif");
  const std::string ispe = "ispe";
  const auto at = std::search(avif.begin(), avif.end(), ispe.begin(), ispe.end());
  ASSERT_NE(at, avif.end());
  for (int k = 0; k < 2; ++k) {
    const auto size = at + 8 + 4 * k;  // after the box's version and flags
    size[0] = 0, size[1] = 0, size[2] = 0x9C, size[3] = 0x40;
  }
  test::WriteAll(dir / "huge.avif", avif);
  const auto start = std::chrono::steady_clock::now();
  const std::string error = LoadError(dir / "huge.avif", previous);
  EXPECT_EQ(error.rfind("Unable to load image: huge.avif (", 0), 0u) << error;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

  // A real JPEG XL file wider than the program's 32767 pixels, from a grey PGM.
  std::string pgm = "P5\n40000 2\n255\n";
  pgm.append(80000, '\x80');
  dir.Write("wide.pgm", pgm);
  if (HaveTool("cjxl") &&
      Shell("cjxl -d 0 -e 1 " + Quote(dir / "wide.pgm") + " " + Quote(dir / "wide.jxl"))) {
    EXPECT_EQ(
        LoadError(dir / "wide.jxl", previous),
        "Unable to load image: wide.jxl (the picture is 40000 x 2 pixels; at most 32767 are supported)");
  }
}

// WebP holds at most 16383 pixels a side; HEIC is read, never written. Either
// save fails with its reason and leaves nothing behind.
TEST(PhoneWebFormatsLimits, WhatCannotBeWrittenFailsBeforeAnyFile) {
  TempDir dir;
  EXPECT_TRUE(IsReadableExtension("IMG_0001.HEIC"));
  EXPECT_TRUE(IsReadableExtension("a.heif"));
  EXPECT_TRUE(IsReadableExtension("a.avif") && IsReadableExtension("a.webp") && IsReadableExtension("a.jxl"));
  EXPECT_TRUE(IsWritableExtension("a.AVIF") && IsWritableExtension("a.webp") && IsWritableExtension("a.jxl"));
  EXPECT_FALSE(IsWritableExtension("a.heic"));
  const std::string heic = test::ErrorOf(
      [&] { SaveImageFile(dir / "r.heic", test::Pattern(8, 8, TIEPixelFormat::ie24RGB), ImageParams{}); });
  EXPECT_EQ(heic, "Unable to save image: r.heic (unknown file format \"HEIC\")");
  const std::string webp = test::ErrorOf(
      [&] { SaveImageFile(dir / "r.webp", TIEBitmap(16384, 2, TIEPixelFormat::ie24RGB), ImageParams{}); });
  EXPECT_EQ(webp, "Unable to save image: r.webp (WebP holds at most 16383 x 16383 pixels)");
  EXPECT_TRUE(dir.Entries().empty());
}

}  // namespace
}  // namespace velmora
