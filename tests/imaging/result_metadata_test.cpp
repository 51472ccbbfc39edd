// What other programs read from a result's metadata, in every result format:
// large EXIF tags beside our thumbnail, the density of sources whose format
// has only the EXIF's, XMP dimensions after the orientation was applied, a
// comment beside an EXIF description, and no thumbnail directory without a
// thumbnail.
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

// A maker note of a make exiftool does not know: bytes that are no text.
std::vector<std::uint8_t> MakerNote(std::size_t size) {
  std::vector<std::uint8_t> note(size);
  for (std::size_t i = 0; i < size; ++i) note[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
  return note;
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

// A camera's large maker note or user comment beside a thumbnail: together
// beyond a JPEG's 64 KB of EXIF once our thumbnail is added, each alone within.
// The tag comes through byte for byte; where the format holds a thumbnail,
// there is one (smaller if need be), and nothing is reported as left out.
TEST_F(ResultMetadata, LargeExifTagsComeThroughBesideTheThumbnail) {
  test::WriteAll(dir / "note.bin", MakerNote(57000));
  dir.Write("comment.txt", std::string(56000, 'c'));
  // Noise makes a thumbnail of several kilobytes, as a photograph's is.
  SaveImageFile(dir / "thumb.jpg", test::Pattern(160, 120, TIEPixelFormat::ie24RGB), ImageParams{});
  const TIEBitmap picture = test::Pattern(320, 240, TIEPixelFormat::ie24RGB);
  struct Case {
    const char* name;
    std::string tag;  // exiftool argument that adds the large tag
    const char* key;  // where exiftool lists it
  };
  const Case cases[] = {
      {"note.png", "'-MakerNotes<=" + dir / "note.bin" + "'", "ExifIFD:MakerNoteUnknown"},
      {"comment.png", "'-EXIF:UserComment<=" + dir / "comment.txt" + "'", "ExifIFD:UserComment"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveImageFile(dir / c.name, picture, ImageParams{});
    Tag(dir / c.name, "-EXIF:Make=TestCam '-ThumbnailImage<=" + dir / "thumb.jpg" + "' " + c.tag);
    TIEBitmap loaded;
    ImageParams params;
    LoadImageFile(dir / c.name, loaded, params);
    std::vector<std::string> files = {dir / c.name};
    for (const char* ext : kResultFormats) {
      files.push_back(dir / (std::string(c.name) + "." + ext));
      EXPECT_EQ(SaveImageFile(files.back(), loaded, params), "") << ext;
    }
    const auto listed = ListTags(files, "-Make -MakerNotes -UserComment -ThumbnailImage");
    const std::string source = Value(listed.at(dir / c.name), c.key);
    ASSERT_GE(source.size(), 56000u);
    for (const char* ext : kResultFormats) {
      const Tags& result = listed.at(dir / (std::string(c.name) + "." + ext));
      EXPECT_EQ(Value(result, "IFD0:Make"), "TestCam") << ext;
      EXPECT_TRUE(Value(result, c.key) == source) << ext << ": " << c.key << " lost or changed";
      if (!HoldsThumbnail(ext)) continue;
      const std::vector<std::uint8_t> thumbnail = test::DecodeBase64(Value(result, "IFD1:ThumbnailImage"));
      ASSERT_FALSE(thumbnail.empty()) << ext << ": no thumbnail";
      test::WriteAll(dir / "result_thumb.jpg", thumbnail);
      TIEBitmap thumb;
      ImageParams ignored;
      ASSERT_NO_THROW(LoadImageFile(dir / "result_thumb.jpg", thumb, ignored)) << ext;
      EXPECT_LE(thumb.Width(), 160) << ext;
      EXPECT_GE(thumb.Width(), 40) << ext;
    }
  }
}

// A source whose own EXIF is beyond 64 KB: the formats without that limit keep
// it whole; a JPEG is still written, and the warning names exactly the tags
// it goes without.
TEST_F(ResultMetadata, ExifBeyondWhatAJpegHoldsIsReportedOnlyForJpeg) {
  test::WriteAll(dir / "note.bin", MakerNote(40000));
  dir.Write("comment.txt", std::string(40000, 'c'));
  SaveImageFile(dir / "big.png", test::Smooth(64, 48), ImageParams{});
  Tag(dir / "big.png", "-EXIF:Make=TestCam -EXIF:Artist=Ann '-MakerNotes<=" + dir / "note.bin" +
                           "' '-EXIF:UserComment<=" + dir / "comment.txt" + "'");
  TIEBitmap loaded;
  ImageParams params;
  LoadImageFile(dir / "big.png", loaded, params);
  std::map<std::string, std::string> warnings;
  std::vector<std::string> files;
  for (const char* ext : kResultFormats) {
    files.push_back(dir / (std::string("big.") + ext));
    warnings[ext] = SaveImageFile(files.back(), loaded, params);
  }
  const auto listed = ListTags(files, "-Make -Artist -MakerNotes -UserComment");
  const std::map<std::string, std::string> large = {{"MakerNote", "ExifIFD:MakerNoteUnknown"},
                                                    {"UserComment", "ExifIFD:UserComment"}};
  for (const char* ext : kResultFormats) {
    SCOPED_TRACE(ext);
    const Tags& result = listed.at(dir / (std::string("big.") + ext));
    EXPECT_EQ(Value(result, "IFD0:Make"), "TestCam");
    EXPECT_EQ(Value(result, "IFD0:Artist"), "Ann");
    const std::string& warning = warnings[ext];
    if (std::string(ext) != "jpg") {
      EXPECT_EQ(warning, "");
      for (const auto& [name, key] : large) EXPECT_GE(Value(result, key).size(), 40000u) << name;
      continue;
    }
    EXPECT_EQ(warning.rfind("big.jpg: EXIF tags left out (a JPEG holds at most 64 KB of EXIF): ", 0), 0u)
        << warning;
    int leftOut = 0;
    for (const auto& [name, key] : large) {
      const bool named = warning.find(name) != std::string::npos;
      EXPECT_NE(named, result.count(key) != 0) << name << " in: " << warning;
      leftOut += named;
    }
    EXPECT_GE(leftOut, 1);
  }
}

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
