// A PNG result's profile and EXIF as other programs read them: through libpng
// itself, ImageMagick and exiftool, not only through Exiv2.
#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "imaging/image_io.h"
#include "imaging_helpers.h"

namespace velmora {
namespace {

using test::Quote;
using test::TempDir;
using Bytes = std::vector<std::uint8_t>;

// Writes v big-endian into b[at] to b[at + 3]; b must already be that long, since indexing does
// not grow it.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// An RGB display profile with a white point and the given description tag
// (none when empty), laid out so that libpng accepts it.
Bytes ProfileWithDescription(const Bytes& desc) {
  Bytes p = test::TinyIccProfile();
  if (desc.empty()) return p;
  // Room for a second tag entry: the white point's data moves 12 bytes on.
  Bytes wtpt(p.begin() + 144, p.begin() + 164);
  // Keeps the 128-byte ICC header and the four-byte tag count, so the new tag table starts at 132.
  p.resize(132);
  // Only the low byte of the big-endian tag count is set, so the count reads as two only when its
  // upper bytes are zero.
  p[131] = 2;
  // Each entry is signature, offset and size: the table ends at 132 + 24 = 156, where the white
  // point's 20 bytes go, so the description starts at 176; its size stays zero until it is filled
  // in below.
  const std::uint8_t entries[24] = {'w', 't', 'p', 't', 0, 0, 0, 156, 0, 0, 0, 20,
                                    'd', 'e', 's', 'c', 0, 0, 0, 176, 0, 0, 0, 0};
  p.insert(p.end(), entries, entries + 24);
  p.insert(p.end(), wtpt.begin(), wtpt.end());
  // Byte 152 is the size field of the second entry, which starts at 144.
  Put32(p, 152, static_cast<std::uint32_t>(desc.size()));
  p.insert(p.end(), desc.begin(), desc.end());
  while (p.size() % 4) p.push_back(0);
  // The profile states its own total size in its first four bytes, so this is written last, after
  // the padding.
  Put32(p, 0, static_cast<std::uint32_t>(p.size()));
  return p;
}

// A version 2 description: ASCII with its terminating zero, then empty Unicode
// and ScriptCode parts.
Bytes AsciiDescription(const std::string& text, std::uint32_t count = 0) {
  Bytes d = Text("desc");
  d.resize(12, 0);
  // The count includes the terminating zero: 18 for "sRGB IEC61966-2.1". A nonzero count replaces
  // it, so a case can claim more bytes than the tag holds.
  Put32(d, 8, count ? count : static_cast<std::uint32_t>(text.size() + 1));
  d.insert(d.end(), text.begin(), text.end());
  d.push_back(0);
  // These bytes are the Unicode code and count (4 + 4), the ScriptCode code (2) and count (1), and
  // the 67-byte ScriptCode field, all zero.
  d.resize(d.size() + 4 + 4 + 2 + 1 + 67, 0);
  return d;
}

// A version 4 description: one UTF-16BE text per language.
Bytes UnicodeDescription(const std::vector<std::pair<std::string, std::u16string>>& records) {
  Bytes d = Text("mluc");
  d.resize(16, 0);
  Put32(d, 8, static_cast<std::uint32_t>(records.size()));
  Put32(d, 12, 12);
  // Texts follow the 16-byte header and the 12-byte records, so with two records the first text
  // starts at 40.
  std::size_t text = 16 + 12 * records.size();
  d.resize(text, 0);
  for (std::size_t r = 0; r < records.size(); ++r) {
    const std::size_t at = 16 + 12 * r;
    // Four bytes are copied, so each language key must hold at least four characters.
    std::memcpy(d.data() + at, records[r].first.data(), 4);
    Put32(d, at + 4, static_cast<std::uint32_t>(2 * records[r].second.size()));
    // The offset is the tag's size so far, because the text is appended right after.
    Put32(d, at + 8, static_cast<std::uint32_t>(d.size()));
    for (const char16_t c : records[r].second) {
      d.push_back(static_cast<std::uint8_t>(c >> 8));
      d.push_back(static_cast<std::uint8_t>(c & 0xFF));
    }
  }
  return d;
}

// What libpng itself finds in a PNG file.
struct PngChunks {
  bool read = false;
  // Every warning and the error message, one per line; the tests expect it empty.
  std::string warnings;
  bool hasProfile = false;
  std::string profileName;
  Bytes profile;
  Bytes exif;
  std::vector<std::string> textKeys;
};

void CollectWarning(png_structp png, png_const_charp text) {
  static_cast<PngChunks*>(png_get_error_ptr(png))->warnings += std::string(text) + "\n";
}
// Records the message, then jumps back to the setjmp in ReadChunks.
void StopOnError(png_structp png, png_const_charp text) {
  CollectWarning(png, text);
  png_longjmp(png, 1);
}

bool ReadChunks(std::FILE* file, png_structp png, png_infop info, PngChunks& out) {
  // A libpng error lands here and reports failure; out may then hold part of what was read.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_charp name = nullptr;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  int compression = 0;
  // name and profile are copied at once, before png_destroy_read_struct in ReadWithLibpng.
  if (png_get_iCCP(png, info, &name, &compression, &profile, &length)) {
    out.hasProfile = true;
    out.profileName = name;
    out.profile.assign(profile, profile + length);
  }
  png_uint_32 exifLength = 0;
  png_bytep exif = nullptr;
  if (png_get_eXIf_1(png, info, &exifLength, &exif)) out.exif.assign(exif, exif + exifLength);
  png_textp texts = nullptr;
  // Text chunk keys, scanned by the EXIF tests for the old raw-profile key.
  const int count = png_get_text(png, info, &texts, nullptr);
  for (int i = 0; i < count; ++i) out.textKeys.emplace_back(texts[i].key);
  return true;
}

PngChunks ReadWithLibpng(const std::string& path) {
  PngChunks out;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return out;
  // &out becomes the error pointer both handlers use.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &out, StopOnError, CollectWarning);
  png_infop info = png_create_info_struct(png);
  out.read = ReadChunks(file, png, info, out);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return out;
}

// A little-endian TIFF structure with ASCII tags in its first directory, as an
// ImageParams holds EXIF.
Bytes ExifWithTexts(const std::vector<std::pair<std::uint16_t, std::string>>& tags) {
  Bytes e = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto le = [&e](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) e.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  le(static_cast<std::uint32_t>(tags.size()), 2);
  // Values start after the header (8), the count (2), the 12-byte entries and the next-directory
  // offset (4): for two tags 8 + 2 + 24 + 4 = 38.
  std::uint32_t data = static_cast<std::uint32_t>(8 + 2 + 12 * tags.size() + 4);
  std::string values;
  for (const auto& [tag, text] : tags) {
    le(tag, 2);
    le(2, 2);  // ASCII
    le(static_cast<std::uint32_t>(text.size() + 1), 4);
    le(data + static_cast<std::uint32_t>(values.size()), 4);
    values += text;
    values += '\0';
  }
  // A zero next-directory offset makes this the only directory.
  le(0, 4);
  e.insert(e.end(), values.begin(), values.end());
  return e;
}

bool HaveImageMagick() {
  // rfind from position 0 tests whether the output starts with this text.
  return test::Run("convert -version 2>/dev/null").rfind("Version: ImageMagick", 0) == 0;
}

struct NameCase {
  const char* what;
  Bytes profile;
  std::string name;
};

TEST(PngMetadata, ProfileIsNamedAndReadByLibpng) {
  TempDir dir;
  // Blanks and tabs collapse and are trimmed, and a text is cut to 79 characters, the most a PNG
  // keyword holds. The cut goes back to before a blank, so 78 a's plus " b" become 78 a's. Blank,
  // damaged or non-Latin-1 descriptions fall back to "ICC Profile".
  const NameCase cases[] = {
      {"no description", ProfileWithDescription({}), "ICC Profile"},
      {"version 2", ProfileWithDescription(AsciiDescription("sRGB IEC61966-2.1")), "sRGB IEC61966-2.1"},
      {"blanks and tabs", ProfileWithDescription(AsciiDescription("  Wide \t  gamut RGB ")),
       "Wide gamut RGB"},
      {"longer than a keyword", ProfileWithDescription(AsciiDescription(std::string(100, 'x'))),
       std::string(79, 'x')},
      {"cut at a blank", ProfileWithDescription(AsciiDescription(std::string(78, 'a') + " b")),
       std::string(78, 'a')},
      {"only blanks", ProfileWithDescription(AsciiDescription("   ")), "ICC Profile"},
      {"count beyond the tag", ProfileWithDescription(AsciiDescription("Damaged", 5000)), "ICC Profile"},
      {"version 4, English chosen",
       ProfileWithDescription(
           UnicodeDescription({{"deDE", u"Kamera-Profil"}, {"enUS", u"Camera profile \u00fc"}})),
       "Camera profile \xfc"},
      {"version 4, no Latin-1 letters",
       ProfileWithDescription(UnicodeDescription({{"jaJP", u"\u8272\u7a7a\u9593"}})), "ICC Profile"},
      {"version 4, some beyond Latin-1",
       ProfileWithDescription(UnicodeDescription({{"enUS", u"Display P3 \u2013 D65"}})), "Display P3 D65"},
  };
  const TIEBitmap picture = test::Pattern(6, 4, TIEPixelFormat::ie24RGB);
  int n = 0;
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / ("p" + std::to_string(n++) + ".png");
    ImageParams params;
    params.icc = c.profile;
    SaveImageFile(path, picture, params);
    const PngChunks chunks = ReadWithLibpng(path);
    ASSERT_TRUE(chunks.read) << chunks.warnings;
    EXPECT_EQ(chunks.warnings, "");
    ASSERT_TRUE(chunks.hasProfile);
    EXPECT_EQ(chunks.profileName, c.name);
    // The profile bytes must be stored unchanged; only the keyword is derived from them.
    EXPECT_EQ(chunks.profile, c.profile);

    TIEBitmap back;
    ImageParams reread;
    LoadImageFile(path, back, reread);
    EXPECT_EQ(reread.icc, c.profile);
    EXPECT_TRUE(back == picture);
  }
}

TEST(PngMetadata, ImageMagickExtractsTheProfile) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  TempDir dir;
  const Bytes profile = ProfileWithDescription(AsciiDescription("Test RGB"));
  ImageParams params;
  params.icc = profile;
  SaveImageFile(dir / "x.png", test::Pattern(5, 3, TIEPixelFormat::ie48RGB), params);
  // Converting to a .icc name writes out the embedded profile; any output fails the test.
  EXPECT_EQ(test::Run("convert " + Quote(dir / "x.png") + " " + Quote(dir / "x.icc") + " 2>&1"), "");
  EXPECT_EQ(test::ReadBytes(dir / "x.icc"), profile);
}

TEST(PngMetadata, ExifGoesIntoAnExifChunk) {
  TempDir dir;
  // A camera JPEG as the source of a PNG result.
  ImageParams camera;
  // The Make and Model tags that exiftool is asked for at the end.
  camera.exif = ExifWithTexts({{0x010f, "TestCam"}, {0x0110, "Model X"}});
  camera.software = "Camera FW 1.0";
  SaveImageFile(dir / "src.jpg", test::Smooth(32, 20), camera);
  TIEBitmap bitmap;
  ImageParams params;
  LoadImageFile(dir / "src.jpg", bitmap, params);
  ASSERT_EQ(params.software, "Camera FW 1.0");
  params.software = "Camera FW 1.0, Velmora 3.00 (M1|5|100|24RGB)";
  params.icc = ProfileWithDescription({});
  const std::string out = dir / "out.png";
  SaveImageFile(out, bitmap, params);

  const PngChunks chunks = ReadWithLibpng(out);
  ASSERT_TRUE(chunks.read) << chunks.warnings;
  EXPECT_EQ(chunks.warnings, "");
  ASSERT_GE(chunks.exif.size(), 8u);
  EXPECT_EQ(std::string(chunks.exif.begin(), chunks.exif.begin() + 2), "II");
  // The EXIF must not also be written as the old hexadecimal text chunk.
  for (const std::string& key : chunks.textKeys) EXPECT_NE(key, "Raw profile type exif");
  EXPECT_TRUE(chunks.hasProfile);

  TIEBitmap back;
  ImageParams reread;
  LoadImageFile(out, back, reread);
  EXPECT_EQ(reread.software, params.software);
  EXPECT_EQ(reread.icc, params.icc);
  EXPECT_FALSE(reread.exif.empty());

  // The checks above run even without exiftool.
  if (!test::HaveExifTool()) GTEST_SKIP() << "exiftool is not installed: the chunk is unchecked by it";
  auto tags = test::ExifTags(out, {"EXIF:Make", "EXIF:Model", "EXIF:Software"});
  EXPECT_EQ(tags["Make"], "TestCam");
  EXPECT_EQ(tags["Model"], "Model X");
  EXPECT_EQ(tags["Software"], params.software);
}

// Results of earlier versions hold their EXIF as hexadecimal text.
TEST(PngMetadata, RawProfileTextIsStillRead) {
  TempDir dir;
  const Bytes tiff = ExifWithTexts({{0x010f, "OldCam"}, {0x0131, "Velmora 2.10"}});
  // The block is "Exif", two zero bytes and the TIFF structure.
  std::string block = "Exif";
  block.append(2, '\0');
  block.append(tiff.begin(), tiff.end());
  // The text holds a newline, the name, the byte count in decimal, then lowercase hex.
  std::string hex = "\nexif\n" + std::to_string(block.size()) + "\n";
  static const char digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < block.size(); ++i) {
    const auto b = static_cast<unsigned char>(block[i]);
    hex += digits[b >> 4];
    hex += digits[b & 15];
    // A newline after every 36 bytes, so full lines hold 72 hex digits.
    if (i % 36 == 35) hex += '\n';
  }
  hex += '\n';

  const std::string path = dir / "old.png";
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    // The image is 2 by 1 RGB at 8 bits per sample, so its one row holds 6 bytes.
    png_set_IHDR(png, info, 2, 1, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_zTXt;
    text.key = const_cast<png_charp>("Raw profile type exif");
    text.text = hex.data();
    png_set_text(png, info, &text, 1);
    png_write_info(png, info);
    std::uint8_t row[6] = {1, 2, 3, 4, 5, 6};
    png_write_row(png, row);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
  }
  TIEBitmap bitmap;
  ImageParams params;
  LoadImageFile(path, bitmap, params);
  // 0x0131 is the Software tag, so this value can only come from the decoded hex text.
  EXPECT_EQ(params.software, "Velmora 2.10");
  EXPECT_FALSE(params.exif.empty());

  // Saved again, the EXIF moves into its own chunk.
  SaveImageFile(dir / "new.png", bitmap, params);
  // The rewritten file must hold an eXIf chunk and no raw-profile text.
  const PngChunks chunks = ReadWithLibpng(dir / "new.png");
  EXPECT_FALSE(chunks.exif.empty());
  for (const std::string& key : chunks.textKeys) EXPECT_NE(key, "Raw profile type exif");
  TIEBitmap again;
  ImageParams reread;
  LoadImageFile(dir / "new.png", again, reread);
  EXPECT_EQ(reread.software, "Velmora 2.10");
}

}  // namespace
}  // namespace velmora
