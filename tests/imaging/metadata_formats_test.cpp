// Camera-style sources (EXIF with GPS, a maker note and a thumbnail, XMP, IPTC,
// ICC, a comment, a print density, a turned orientation) written as every
// result format: exiftool lists the tags of source and result, and every tag
// the result's format can hold must come back with its value, except the few
// that describe the result itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "imaging/image_io.h"
#include "imaging_helpers.h"

namespace velmora {
namespace {

using test::Quote;
using Tags = std::map<std::string, std::string>;

enum class Format { Jpeg, Png, Tiff, Bmp };

struct Result {
  Format format;
  bool wide;  // written from 16 bits per channel
  const char* suffix;
};
constexpr Result kResults[] = {{Format::Jpeg, false, "_r.jpg"},  {Format::Png, false, "_r.png"},
                               {Format::Png, true, "_r16.png"},  {Format::Tiff, false, "_r8.tif"},
                               {Format::Tiff, true, "_r16.tif"}, {Format::Bmp, false, "_r.bmp"}};

struct Source {
  const char* name;
  std::string tags;     // exiftool arguments that make the source
  double dpi;           // the density it states, in pixels per inch; 0: none
  int thumbnailSide;    // longer side of its EXIF thumbnail; 0: none
  std::string comment;  // its JPEG comment or PNG "Comment"
};

// A Canon maker note: one IFD in the EXIF's byte order (big-endian, as exiftool
// writes it), both values held in their entries.
std::vector<std::uint8_t> CanonMakerNote() {
  return {0, 2,                                            // two entries
          0, 0x10, 0, 4, 0, 0, 0, 1, 0x80, 0, 0,    1,     // CanonModelID, LONG
          0, 0x0c, 0, 4, 0, 0, 0, 1, 0,    0, 0x30, 0x39,  // SerialNumber 12345, LONG
          0, 0,    0, 0};                                  // no next IFD
}

const std::string kGps =
    " -GPSLatitude=48.5 -GPSLatitudeRef=N -GPSLongitude=11.25 -GPSLongitudeRef=E -GPSAltitude=520"
    " -GPSAltitudeRef=0";
const std::string kXmpIptc =
    " -XMP-dc:Title=Harbour -XMP-dc:Subject=boats -XMP-xmp:Rating=4 -IPTC:Keywords=harbour -IPTC:City=Kiel"
    " '-IPTC:By-line=Ann Example'";

// The tags every result describes anew, each checked on its own.
const std::set<std::string> kMustChange = {
    "IFD0:Software",           "IFD0:Orientation",     "XMP-tiff:Orientation", "ExifIFD:ExifImageWidth",
    "ExifIFD:ExifImageHeight", "IFD1:ThumbnailOffset", "IFD1:ThumbnailLength", "IFD1:ThumbnailImage",
    "XMP-x:XMPToolkit",  // Exiv2 writes the packet anew, with every property
};

// How a file stores its pixels rather than what the photograph is.
const std::set<std::string> kLayout = {
    "IFD0:ImageWidth",
    "IFD0:ImageHeight",
    "IFD0:BitsPerSample",
    "IFD0:Compression",
    "IFD0:PhotometricInterpretation",
    "IFD0:StripOffsets",
    "IFD0:SamplesPerPixel",
    "IFD0:RowsPerStrip",
    "IFD0:StripByteCounts",
    "IFD0:PlanarConfiguration",
    "IFD0:Predictor",
    "IFD0:YCbCrPositioning",
};
const std::set<std::string> kResolution = {"IFD0:XResolution", "IFD0:YResolution", "IFD0:ResolutionUnit"};

std::string Group(const std::string& key) { return key.substr(0, key.find(':')); }

bool IsComment(const std::string& key) { return key == "File:Comment" || key == "PNG:Comment"; }

// Where a source tag lives in a result of the given format; empty when the
// format cannot hold it or it is not compared tag by tag.
std::string Counterpart(const std::string& key, const Tags& source, Format format) {
  const std::string group = Group(key);
  if (key == "SourceFile" || kMustChange.count(key) || kLayout.count(key)) return {};
  if (group == "ExifTool" || group == "System" || group == "Composite" || group == "JFIF" ||
      group == "PNG-pHYs" || (group == "File" && key != "File:Comment") ||
      (group == "PNG" && key != "PNG:Comment"))
    return {};
  if (format == Format::Bmp) return {};
  const bool tiff = format == Format::Tiff;
  if (tiff && group == "IFD1") return {};         // a second directory would be a page of its own
  if (tiff && kResolution.count(key)) return {};  // the density, checked as such
  if (IsComment(key)) {
    if (format == Format::Jpeg) return "File:Comment";
    if (format == Format::Png) return "PNG:Comment";
    return source.count("IFD0:ImageDescription") ? "" : "IFD0:ImageDescription";
  }
  return key;
}

double Number(const Tags& tags, const std::string& key) {
  const auto it = tags.find(key);
  return it == tags.end() ? 0 : std::stod(it->second);
}

// The density a result states, in pixels per inch; 0 when it states none.
double ResultDpi(const Tags& tags, Format format) {
  switch (format) {
    case Format::Jpeg: {
      const double unit = Number(tags, "JFIF:ResolutionUnit");
      if (Number(tags, "JFIF:YResolution") != Number(tags, "JFIF:XResolution")) return -1;
      return unit == 1   ? Number(tags, "JFIF:XResolution")
             : unit == 2 ? Number(tags, "JFIF:XResolution") * 2.54
                         : 0;
    }
    case Format::Png:
      if (Number(tags, "PNG-pHYs:PixelsPerUnitY") != Number(tags, "PNG-pHYs:PixelsPerUnitX")) return -1;
      return Number(tags, "PNG-pHYs:PixelUnits") == 1 ? Number(tags, "PNG-pHYs:PixelsPerUnitX") * 0.0254 : 0;
    case Format::Bmp:
      if (Number(tags, "File:PixelsPerMeterY") != Number(tags, "File:PixelsPerMeterX")) return -1;
      return Number(tags, "File:PixelsPerMeterX") * 0.0254;
    default: {
      if (!tags.count("IFD0:XResolution")) return 0;
      if (Number(tags, "IFD0:YResolution") != Number(tags, "IFD0:XResolution")) return -1;
      const double unit = tags.count("IFD0:ResolutionUnit") ? Number(tags, "IFD0:ResolutionUnit") : 2;
      return Number(tags, "IFD0:XResolution") * (unit == 3 ? 2.54 : unit == 2 ? 1 : 0);
    }
  }
}

TIEBitmap Solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  TIEBitmap p(w, h, TIEPixelFormat::ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* s = p.ScanLine(y) + 3 * x;
      s[0] = r, s[1] = g, s[2] = b;
    }
  return p;
}

// A picture unlike the source's, as an enhancement would make it.
TIEBitmap Inverted(const TIEBitmap& b) {
  TIEBitmap out(b.Width(), b.Height(), TIEPixelFormat::ie24RGB);
  for (int y = 0; y < b.Height(); ++y)
    for (int i = 0; i < b.Width() * 3; ++i)
      out.ScanLine(y)[i] = static_cast<std::uint8_t>(255 - b.ScanLine(y)[i]);
  return out;
}

// The same picture at 16 bits per channel; the low bytes unlike the high ones,
// so that a thumbnail made from the wrong byte shows.
TIEBitmap Wide(const TIEBitmap& b) {
  TIEBitmap out(b.Width(), b.Height(), TIEPixelFormat::ie48RGB);
  for (int y = 0; y < b.Height(); ++y)
    for (int i = 0; i < b.Width() * 3; ++i)
      out.ScanLine16(y)[i] = static_cast<std::uint16_t>(b.ScanLine(y)[i] << 8 | (255 - b.ScanLine(y)[i]));
  return out;
}

std::vector<double> Mean(const TIEBitmap& b) {
  std::vector<double> sum(3, 0.0);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      for (int c = 0; c < 3; ++c) sum[c] += b.ScanLine(y)[3 * x + c];
  for (double& s : sum) s /= static_cast<double>(b.Width()) * b.Height();
  return sum;
}

class MetadataFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveExifTool()) GTEST_SKIP() << "exiftool is not installed: metadata of results unchecked";
  }
  test::TempDir dir;
};

TEST_F(MetadataFormats, EverySourceTagTheResultCanHoldSurvives) {
  const TIEBitmap picture = test::Smooth(240, 180);
  SaveImageFile(dir / "th160.jpg", Solid(160, 120, 0, 255, 0), ImageParams{});
  SaveImageFile(dir / "th120.jpg", Solid(120, 90, 0, 255, 0), ImageParams{});
  test::WriteAll(dir / "p.icc", test::TinyIccProfile());
  test::WriteAll(dir / "canon.bin", CanonMakerNote());
  const std::string icc = " '-ICC_Profile<=" + dir / "p.icc" + "'";
  const std::string makerNote =
      " -EXIF:Make=Canon '-EXIF:Model=Canon EOS' '-MakerNotes<=" + dir / "canon.bin" + "'";

  const Source sources[] = {
      {"camera.jpg",
       makerNote + kGps + kXmpIptc + icc +
           " '-EXIF:Software=Camera FW 1.0' '-EXIF:Artist=Ann Example' '-EXIF:Copyright=CC BY 4.0'"
           " '-EXIF:DateTimeOriginal=2021:05:06 07:08:09' -EXIF:ExposureTime=1/250 -EXIF:FNumber=5.6 "
           "-EXIF:ISO=200"
           " -EXIF:ExifImageWidth=240 -EXIF:ExifImageHeight=180 -EXIF:Orientation#=6 -XMP-tiff:Orientation#=6"
           " -EXIF:XResolution=300 -EXIF:YResolution=300 -EXIF:ResolutionUnit=inches -JFIF:XResolution=300"
           " -JFIF:YResolution=300 -JFIF:ResolutionUnit=inches '-ThumbnailImage<=" +
           dir / "th160.jpg" + "' '-Comment=A harbour at dawn'",
       300, 160, "A harbour at dawn"},
      // A phone's JPEG: no JFIF segment, the density in EXIF alone, a comment beyond ASCII.
      {"phone.jpg",
       " -JFIF:all= -EXIF:Make=Phone -EXIF:Model=P1 -EXIF:Orientation#=8 -EXIF:XResolution=72"
       " -EXIF:YResolution=72 -EXIF:ResolutionUnit=inches -EXIF:ExifImageWidth=240 "
       "-EXIF:ExifImageHeight=180" +
           kGps + " '-ThumbnailImage<=" + dir / "th120.jpg" + "' '-Comment=Café at dawn'",
       72, 120, "Café at dawn"},
      // A 16-bit scan in dots per centimetre with a description of its own.
      {"scan.tif",
       kXmpIptc + icc + kGps +
           " -EXIF:Make=Scanner -EXIF:XResolution=120 -EXIF:YResolution=120 -EXIF:ResolutionUnit=cm"
           " '-EXIF:ImageDescription=Scanned print'",
       120 * 2.54, 0, ""},
      {"web.png",
       makerNote + kGps + kXmpIptc + icc +
           " -EXIF:Orientation#=3 -PNG-pHYs:PixelsPerUnitX=2835 -PNG-pHYs:PixelsPerUnitY=2835"
           " -PNG-pHYs:PixelUnits=meters '-PNG:Comment=Web comment' '-ThumbnailImage<=" +
           dir / "th120.jpg" + "'",
       2835 * 0.0254, 120, "Web comment"},
      {"plain.jpg", "", 0, 0, ""},
  };

  // exiftool starts slowly: one call makes every source, one lists every file.
  std::string making = "exiftool";
  for (const Source& s : sources) {
    const std::string path = dir / s.name;
    SaveImageFile(path, std::string(s.name).ends_with(".tif") ? Wide(picture) : picture, ImageParams{});
    if (s.tags.empty()) continue;
    if (making != "exiftool") making += " -execute";
    making += s.tags + " " + Quote(path);
  }
  ASSERT_EQ(test::Run(making + " -common_args -q -q -overwrite_original 2>&1"), "");

  std::string listing = "exiftool -j -G1 -n -b -a";
  std::map<std::string, TIEBitmap> results;
  std::map<std::string, ImageParams> params;
  for (const Source& s : sources) {
    TIEBitmap loaded;
    ImageParams p;
    LoadImageFile(dir / s.name, loaded, p);
    p.software = "Velmora 9.99 (M1|5|100|24RGB)";
    const TIEBitmap result = Inverted(loaded);
    listing += " " + Quote(dir / s.name);
    for (const Result& r : kResults) {
      const std::string out = dir / (std::string(s.name) + r.suffix);
      SaveImageFile(out, r.wide ? Wide(result) : result, p);
      listing += " " + Quote(out);
    }
    results[s.name] = result;
    params[s.name] = p;
  }
  const auto files = test::ParseExifToolJson(test::Run(listing + " 2>/dev/null"));

  for (const Source& s : sources) {
    const Tags& source = files.at(dir / s.name);
    const TIEBitmap& result = results[s.name];
    if (!s.tags.empty()) {
      // The fixture holds what it should, so that nothing below passes empty.
      EXPECT_GE(source.size(), 30u) << s.name;
      EXPECT_TRUE(source.count("GPS:GPSLatitude")) << s.name;
      EXPECT_NEAR(ResultDpi(source, std::string(s.name).ends_with(".png") ? Format::Png : Format::Tiff),
                  s.dpi, 0.01)
          << s.name;
      if (!s.comment.empty()) {
        EXPECT_EQ(source.count("File:Comment") ? source.at("File:Comment") : source.at("PNG:Comment"),
                  s.comment);
      }
      EXPECT_EQ(source.count("IFD1:ThumbnailImage") != 0, s.thumbnailSide != 0) << s.name;
    }
    for (const Result& r : kResults) {
      const std::string name = std::string(s.name) + r.suffix;
      SCOPED_TRACE(name);
      const Tags& out = files.at(dir / name);
      int compared = 0;
      for (const auto& [key, value] : source) {
        const std::string there = Counterpart(key, source, r.format);
        if (there.empty()) continue;
        ++compared;
        const auto it = out.find(there);
        if (it == out.end())
          ADD_FAILURE() << key << " is lost";
        else
          EXPECT_EQ(it->second, value) << key;
      }
      if (!s.tags.empty() && r.format != Format::Bmp) {
        EXPECT_GE(compared, 10);
      }
      if (r.format == Format::Bmp) {
        EXPECT_FALSE(out.count("IFD0:Make"));
      } else {
        EXPECT_EQ(out.count("IFD0:Software") ? out.at("IFD0:Software") : "", params[s.name].software);
        for (const char* key : {"IFD0:Orientation", "XMP-tiff:Orientation"}) {
          if (source.count(key)) {
            EXPECT_EQ(out.count(key) ? out.at(key) : "", "1") << key;
          }
        }
        if (source.count("ExifIFD:ExifImageWidth")) {
          EXPECT_EQ(Number(out, "ExifIFD:ExifImageWidth"), result.Width());
          EXPECT_EQ(Number(out, "ExifIFD:ExifImageHeight"), result.Height());
        }
      }
      EXPECT_NEAR(ResultDpi(out, r.format), s.dpi, 0.5) << "density";
      if (r.wide) {
        EXPECT_TRUE(out.count("PNG:BitDepth") ? out.at("PNG:BitDepth") == "16"
                                              : out.at("IFD0:BitsPerSample") == "16 16 16");
      }

      // A new thumbnail of the result where the format holds one, never the source's.
      const bool holdsThumbnail = r.format == Format::Jpeg || r.format == Format::Png;
      if (s.thumbnailSide == 0 || !holdsThumbnail) {
        for (const auto& [key, value] : out) EXPECT_NE(Group(key), "IFD1") << key;
        continue;
      }
      ASSERT_TRUE(out.count("IFD1:ThumbnailImage"));
      EXPECT_NE(out.at("IFD1:ThumbnailImage"), source.at("IFD1:ThumbnailImage"));
      test::WriteAll(dir / "thumb.jpg", test::DecodeBase64(out.at("IFD1:ThumbnailImage")));
      TIEBitmap thumb;
      ImageParams ignored;
      LoadImageFile(dir / "thumb.jpg", thumb, ignored);
      const double scale = static_cast<double>(s.thumbnailSide) / std::max(result.Width(), result.Height());
      EXPECT_EQ(thumb.Width(), std::lround(result.Width() * scale));
      EXPECT_EQ(thumb.Height(), std::lround(result.Height() * scale));
      const std::vector<double> want = Mean(result), got = Mean(thumb);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 6) << "channel " << c;
    }
  }
}

}  // namespace
}  // namespace velmora
