// What other programs read from a result's metadata, in every result format:
// the density of sources whose format has only the EXIF's, XMP dimensions
// after the orientation was applied, a comment beside an EXIF description, and
// no thumbnail directory without a thumbnail.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "imaging/image_io.h"
#include "imaging_helpers.h"

namespace velmora {
namespace {

using test::Quote;
using Tags = std::map<std::string, std::string>;

const char* const kResultFormats[] = {"jpg", "png", "tif", "webp", "avif", "jxl"};

bool HoldsThumbnail(const std::string& ext) { return ext == "jpg" || ext == "png"; }

// Every file's tags as exiftool -j -G1 -b lists them.
std::map<std::string, Tags> ListTags(const std::vector<std::string>& files, const std::string& tags) {
  std::string command = "exiftool -j -G1 -b -a " + tags;
  for (const std::string& f : files) command += " " + Quote(f);
  return test::ParseExifToolJson(test::Run(command + " 2>/dev/null"));
}

std::string Value(const Tags& tags, const std::string& key) {
  const auto it = tags.find(key);
  return it == tags.end() ? "" : it->second;
}

class ResultMetadata : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveExifTool()) GTEST_SKIP() << "exiftool is not installed: metadata of results unchecked";
  }
  // Tags the source with exiftool; the fixture fails when exiftool complains.
  void Tag(const std::string& file, const std::string& arguments) {
    ASSERT_EQ(test::Run("exiftool -q -q -overwrite_original " + arguments + " " + Quote(file) + " 2>&1"), "");
  }
  test::TempDir dir;
};

// WebP, AVIF and JPEG XL state a density only in their EXIF: it becomes the
// density of every result format, in that format's own field.
TEST_F(ResultMetadata, TheExifDensityOfContainersIsThePrintDensity) {
  struct Case {
    const char* tags;  // the EXIF density of the source
    double dpi;
  };
  const Case cases[] = {
      {"-EXIF:XResolution=300 -EXIF:YResolution=300 -EXIF:ResolutionUnit=inches", 300},
      {"-EXIF:XResolution=120 -EXIF:YResolution=120 -EXIF:ResolutionUnit=cm", 120 * 2.54},
  };
  const char* const containers[] = {"webp", "avif", "jxl"};
  const char* const results[] = {"tif", "png", "jpg", "bmp"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].tags);
    // The density reaches each container through our own writer, in its EXIF.
    const std::string png = dir / ("d" + std::to_string(i) + ".png");
    SaveImageFile(png, test::Smooth(64, 48), ImageParams{});
    Tag(png, std::string("-EXIF:Make=TestCam ") + cases[i].tags);
    TIEBitmap picture;
    ImageParams params;
    LoadImageFile(png, picture, params);
    std::vector<std::string> files;
    for (const char* container : containers) {
      const std::string source = png + "." + container;
      SaveImageFile(source, picture, params);
      TIEBitmap loaded;
      ImageParams loadedParams;
      LoadImageFile(source, loaded, loadedParams);
      for (const char* ext : results) {
        files.push_back(source + "." + ext);
        SaveImageFile(files.back(), loaded, loadedParams);
      }
    }
    const auto listed =
        ListTags(files,
                 "-n -XResolution -YResolution -ResolutionUnit -PixelsPerUnitX -PixelsPerUnitY "
                 "-PixelUnits -PixelsPerMeterX -PixelsPerMeterY");
    for (const std::string& file : files) {
      SCOPED_TRACE(file);
      const Tags& t = listed.at(file);
      auto number = [&](const std::string& key) {
        const std::string v = Value(t, key);
        return v.empty() ? 0.0 : std::stod(v);
      };
      const std::string ext = file.substr(file.rfind('.') + 1);
      if (ext == "tif") {
        ASSERT_EQ(Value(t, "IFD0:ResolutionUnit"), cases[i].dpi == 300 ? "2" : "3");
        const double scale = cases[i].dpi == 300 ? 1 : 2.54;
        EXPECT_NEAR(number("IFD0:XResolution") * scale, cases[i].dpi, 0.01);
        EXPECT_NEAR(number("IFD0:YResolution") * scale, cases[i].dpi, 0.01);
      } else if (ext == "png") {
        EXPECT_EQ(Value(t, "PNG-pHYs:PixelUnits"), "1");
        EXPECT_NEAR(number("PNG-pHYs:PixelsPerUnitX") * 0.0254, cases[i].dpi, 0.02);
        EXPECT_EQ(Value(t, "PNG-pHYs:PixelsPerUnitY"), Value(t, "PNG-pHYs:PixelsPerUnitX"));
      } else if (ext == "jpg") {
        const double scale = Value(t, "JFIF:ResolutionUnit") == "1" ? 1 : 2.54;
        ASSERT_NE(Value(t, "JFIF:ResolutionUnit"), "0") << "JFIF states a ratio, not a density";
        EXPECT_NEAR(number("JFIF:XResolution") * scale, cases[i].dpi, 0.5);
        EXPECT_EQ(Value(t, "JFIF:YResolution"), Value(t, "JFIF:XResolution"));
      } else {
        EXPECT_NEAR(number("File:PixelsPerMeterX") * 0.0254, cases[i].dpi, 0.02);
        EXPECT_EQ(Value(t, "File:PixelsPerMeterY"), Value(t, "File:PixelsPerMeterX"));
      }
    }
  }
}

// A camera JPEG turned by its orientation, with XMP that states the stored
// size and an EXIF thumbnail: every result's XMP states the upright size like
// its EXIF does, and a format without our thumbnail gets no thumbnail
// directory either (its resolution tags alone would describe nothing).
TEST_F(ResultMetadata, XmpStatesTheUprightSizeAndNoEmptyThumbnailDirectory) {
  SaveImageFile(dir / "thumb.jpg", test::Smooth(160, 100), ImageParams{});
  SaveImageFile(dir / "turned.jpg", test::Smooth(64, 40), ImageParams{});
  Tag(dir / "turned.jpg",
      "-EXIF:Orientation#=6 -EXIF:ExifImageWidth=64 -EXIF:ExifImageHeight=40 -XMP-tiff:ImageWidth=64 "
      "-XMP-tiff:ImageHeight=40 -XMP-exif:ExifImageWidth=64 -XMP-exif:ExifImageHeight=40 "
      "-XMP-dc:Title=Harbour '-ThumbnailImage<=" +
          dir / "thumb.jpg" + "'");
  TIEBitmap upright;
  ImageParams params;
  LoadImageFile(dir / "turned.jpg", upright, params);
  ASSERT_EQ(upright.Width(), 40);
  std::vector<std::string> files;
  for (const char* ext : kResultFormats) {
    files.push_back(dir / (std::string("turned.") + ext));
    SaveImageFile(files.back(), upright, params);
  }
  const auto listed = ListTags(files, "-n -XMP:all -EXIF:all");
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string ext = kResultFormats[i];
    SCOPED_TRACE(ext);
    const Tags& t = listed.at(files[i]);
    EXPECT_EQ(Value(t, "XMP-dc:Title"), "Harbour");
    EXPECT_EQ(Value(t, "ExifIFD:ExifImageWidth"), "40");
    EXPECT_EQ(Value(t, "ExifIFD:ExifImageHeight"), "64");
    for (const char* key : {"XMP-tiff:ImageWidth", "XMP-exif:ExifImageWidth"})
      EXPECT_EQ(Value(t, key), "40") << key;
    for (const char* key : {"XMP-tiff:ImageHeight", "XMP-exif:ExifImageHeight"})
      EXPECT_EQ(Value(t, key), "64") << key;
    bool ifd1 = false;
    for (const auto& [key, value] : t) ifd1 = ifd1 || key.rfind("IFD1:", 0) == 0;
    EXPECT_EQ(ifd1, HoldsThumbnail(ext));
  }
}

// A TIFF has one ImageDescription: the EXIF's keeps it, and a JPEG comment
// beside it goes to the XMP description, unless the XMP has one of its own.
TEST_F(ResultMetadata, TiffKeepsTheExifDescriptionAndTheComment) {
  struct Case {
    const char* tags;
    const char* imageDescription;
    const char* xmpDescription;
  };
  const Case cases[] = {
      {"'-EXIF:ImageDescription=Harbour at dawn' '-Comment=Shot from the pier'", "Harbour at dawn",
       "Shot from the pier"},
      {"'-Comment=Shot from the pier'", "Shot from the pier", ""},
      {"'-EXIF:ImageDescription=Harbour at dawn' '-Comment=Shot from the pier' '-XMP-dc:Description=Kiel'",
       "Harbour at dawn", "Kiel"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].tags);
    const std::string source = dir / ("c" + std::to_string(i) + ".jpg");
    SaveImageFile(source, test::Smooth(64, 48), ImageParams{});
    Tag(source, cases[i].tags);
    TIEBitmap picture;
    ImageParams params;
    LoadImageFile(source, picture, params);
    SaveImageFile(source + ".tif", picture, params);
    const Tags t = test::ExifTags(source + ".tif", {"IFD0:ImageDescription", "XMP-dc:Description"});
    EXPECT_EQ(Value(t, "ImageDescription"), cases[i].imageDescription);
    EXPECT_EQ(Value(t, "Description"), cases[i].xmpDescription);
  }
}

}  // namespace
}  // namespace velmora
