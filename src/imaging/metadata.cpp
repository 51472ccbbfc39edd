// Metadata carried from a source file into results, on Exiv2.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <exiv2/exiv2.hpp>
#include <memory>
#include <mutex>
#include <new>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "image/isb.h"
#include "image/jpeg_codec.h"
#include "imaging/codecs.h"
#include "imaging/density.h"
#include "support/exception.h"

namespace velmora::imaging {
namespace {

void InitExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize();
  });
}

// IFD0 tags that describe the photograph rather than the layout of the file's
// pixel data; the rest (sizes, strips, compression, DNG tags) belongs to the
// source file alone and must not reach a result.
bool IsDescriptiveImageTag(std::uint16_t tag) {
  static const std::set<std::uint16_t> tags = {
      0x010e,                                  // ImageDescription
      0x010f,                                  // Make
      0x0110,                                  // Model
      0x0112,                                  // Orientation
      0x011a,                                  // XResolution
      0x011b,                                  // YResolution
      0x0128,                                  // ResolutionUnit
      0x0131,                                  // Software
      0x0132,                                  // DateTime
      0x013b,                                  // Artist
      0x013c,                                  // HostComputer
      0x4746,                                  // Rating
      0x4749,                                  // RatingPercent
      0x8298,                                  // Copyright
      0x9c9b, 0x9c9c, 0x9c9d, 0x9c9e, 0x9c9f,  // XPTitle, XPComment, XPAuthor, XPKeywords, XPSubject
  };
  return tags.count(tag) != 0;
}

bool IsResolutionTag(std::uint16_t tag) { return tag == 0x011a || tag == 0x011b || tag == 0x0128; }

bool KeepExif(const Exiv2::Exifdatum& d) {
  const std::string group = d.groupName();
  if (group == "Image") return IsDescriptiveImageTag(d.tag());
  // The thumbnail's own picture is replaced by one of the result; its
  // resolution stays.
  if (group == "Thumbnail") return IsResolutionTag(d.tag());
  return group == "Photo" || group == "GPSInfo" || group == "Iop" || group == "MakerNote" ||
         Exiv2::ExifTags::isMakerGroup(group);
}

std::string TrimSoftware(std::string s) {
  while (!s.empty() && (s.back() == '\0' || s.back() == ' ')) s.pop_back();
  return s;
}

void SetOrientationOne(Exiv2::ExifData& exif) {
  auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
  if (it != exif.end()) it->setValue("1");
}

// What a result's EXIF says of the result itself: the software text, upright
// pixels, and its own pixel dimensions (it may differ in size from the source).
void SetResultFields(Exiv2::ExifData& exif, const std::string& software, int width, int height) {
  if (software.empty()) {
    auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Software"));
    if (it != exif.end()) exif.erase(it);
  } else {
    exif["Exif.Image.Software"] = software;
  }
  SetOrientationOne(exif);
  const std::pair<const char*, int> dimensions[] = {{"Exif.Photo.PixelXDimension", width},
                                                    {"Exif.Photo.PixelYDimension", height}};
  for (const auto& [key, pixels] : dimensions) {
    auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end()) continue;
    Exiv2::ULongValue v;
    v.value_.push_back(static_cast<std::uint32_t>(pixels));
    it->setValue(&v);
  }
}

// Replaces the number an XMP property holds, in attribute and in element form;
// the rest of the packet stays as it was written.
std::string SetXmpNumber(const std::string& packet, const std::string& property, long value) {
  const std::regex attribute("(" + property + R"re(\s*=\s*["'])\s*[0-9]+\s*(["']))re");
  const std::regex element("(<" + property + R"re(>)\s*[0-9]+\s*(</)re" + property + ">)");
  const std::string to = "$01" + std::to_string(value) + "$2";
  return std::regex_replace(std::regex_replace(packet, attribute, to), element, to);
}

// The pixels are turned upright when loaded, so the packet's orientation
// becomes 1; nothing else changes.
std::string ResetXmpOrientation(const std::string& packet) {
  return SetXmpNumber(packet, "tiff:Orientation", 1);
}

// The packet's pixel dimensions, where it states them, become the result's (an
// orientation applied on loading swaps them, a result may differ in size).
std::string SetXmpDimensions(std::string packet, int width, int height) {
  packet = SetXmpNumber(packet, "tiff:ImageWidth", width);
  packet = SetXmpNumber(packet, "tiff:ImageLength", height);
  packet = SetXmpNumber(packet, "exif:PixelXDimension", width);
  return SetXmpNumber(packet, "exif:PixelYDimension", height);
}

Exiv2::ExifData DecodeExif(const std::vector<std::uint8_t>& blob) {
  Exiv2::ExifData exif;
  if (!blob.empty()) Exiv2::ExifParser::decode(exif, blob.data(), static_cast<std::uint32_t>(blob.size()));
  return exif;
}

// The EXIF as a TIFF structure with every tag. Exiv2's ExifParser::encode
// leaves out the largest tags of a block beyond a JPEG segment's 64 KB; only a
// JPEG result has that limit, and there the tags are weighed first.
std::vector<std::uint8_t> EncodeExif(const Exiv2::ExifData& exif) {
  Exiv2::MemIo io;
  Exiv2::TiffParser::encode(io, nullptr, 0, Exiv2::littleEndian, exif, Exiv2::IptcData(), Exiv2::XmpData());
  const long size = io.size();
  if (size <= 0 || io.seek(0, Exiv2::BasicIo::beg) != 0) throw Exception("the EXIF block cannot be encoded");
  const Exiv2::DataBuf data = io.read(size);
  if (data.size_ != size) throw Exception("the EXIF block cannot be encoded");
  return {data.pData_, data.pData_ + data.size_};
}

// The tags (by name, each once) that a JPEG's EXIF segment would go without:
// Exiv2 leaves out the largest ones when the block exceeds 64 KB.
std::vector<std::string> LeftOutOfJpeg(const Exiv2::ExifData& exif) {
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
  const Exiv2::ExifData written = DecodeExif(blob);
  std::vector<std::string> names;
  for (const auto& d : exif) {
    if (written.findKey(Exiv2::ExifKey(d.key())) != written.end()) continue;
    // A maker note's own tags go with it: the user knows it as one.
    const bool makerNote = d.groupName() == "MakerNote" || Exiv2::ExifTags::isMakerGroup(d.groupName());
    const std::string name = makerNote ? "MakerNote" : d.tagName();
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

const Exiv2::byte* Data(const std::string& bytes) {
  return reinterpret_cast<const Exiv2::byte*>(bytes.data());
}

// The box a result's EXIF thumbnail fits in when the source's size is unknown,
// and the largest one made.
constexpr int kThumbnailSide = 160;

// The longer side of a JPEG thumbnail from its frame header, or the default box
// when none is found.
int ThumbnailSide(const Exiv2::DataBuf& jpeg) {
  const Exiv2::byte* p = jpeg.pData_;
  const long n = jpeg.size_;
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return kThumbnailSide;
  for (long at = 2; at + 4 <= n;) {
    if (p[at] != 0xFF) break;
    const int marker = p[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    const long length = p[at + 2] << 8 | p[at + 3];
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame && length >= 7 && at + 9 <= n) {
      const int side = std::max(p[at + 5] << 8 | p[at + 6], p[at + 7] << 8 | p[at + 8]);
      return side > 0 ? side : kThumbnailSide;
    }
    if (marker == 0xDA || length < 2) break;
    at += 2 + length;
  }
  return kThumbnailSide;
}

// An 8-bit view of a picture's samples for the scaler: the bytes themselves, or
// the high byte of each 16-bit sample.
TISB EightBitView(const TIEBitmap& picture) {
  const bool wide = picture.PixelFormat() == TIEPixelFormat::ie48RGB;
  const int sampleBytes = wide ? 2 : 1;
  const int high = wide && std::endian::native == std::endian::little ? 1 : 0;
  auto* top = const_cast<std::uint8_t*>(picture.ScanLine(0));
  TISB isb;
  isb.ID = 3;
  isb.BitsPerColor = 8;
  isb.ColorsPerPixel = 3;
  isb.Width = picture.Width();
  isb.Height = picture.Height();
  isb.XStep = 3 * sampleBytes;
  isb.YStep = picture.RowBytes();
  isb.Memory = top;
  isb.LastByte = top + static_cast<std::size_t>(picture.RowBytes()) * picture.Height() - 1;
  for (int c = 0; c < 3; ++c) isb.Plane[c] = top + c * sampleBytes + high;
  isb.Plane[3] = isb.Plane[0];
  return isb;
}

// The result's own EXIF thumbnail: a JPEG whose longer side is `side`, at most
// 160 pixels and never more than the picture's.
std::string MakeThumbnail(const TIEBitmap& picture, int side, int quality) {
  const int w = picture.Width(), h = picture.Height();
  const int longer = std::max(w, h);
  side = std::min({side, kThumbnailSide, longer});
  auto scaled = [&](int n) {
    return std::max(1, static_cast<int>((static_cast<std::int64_t>(n) * side + longer / 2) / longer));
  };
  TIEBitmap thumb(scaled(w), scaled(h), TIEPixelFormat::ie24RGB);
  ScaleISB(EightBitView(picture), TISBRegion{}, EightBitView(thumb), TISBRegion{});
  std::string jpeg = EncodeToMemory([&](std::FILE* f) {
    WriteJpeg(
        f, thumb.Width(), thumb.Height(), 3, [&](int y) { return thumb.ScanLine(y); }, quality);
  });
  if (jpeg.empty()) throw Exception("could not encode the thumbnail");
  return jpeg;
}

// The thumbnail's side (a share of the source's) and JPEG quality, in the order
// tried: a JPEG's EXIF must fit its 64 KB segment, and the source's own tags
// come before a thumbnail of ours.
struct ThumbnailStep {
  int percent;
  int quality;
};
constexpr ThumbnailStep kThumbnailSteps[] = {{100, 85}, {100, 60}, {75, 60}, {50, 50}};

Exiv2::ExifData WithThumbnail(Exiv2::ExifData exif, const Exiv2::ExifData& thumbnailTags,
                              const std::string& thumbnail) {
  for (const auto& d : thumbnailTags) exif[d.key()].setValue(&d.value());
  Exiv2::ExifThumb(exif).setJpegThumbnail(Data(thumbnail), static_cast<long>(thumbnail.size()));
  return exif;
}

// Adds the comment as the XMP description (a TIFF's ImageDescription holds the
// EXIF one), unless the packet has a description of its own.
void AddXmpDescription(Exiv2::Image& image, const std::string& comment) {
  Exiv2::XmpData& xmp = image.xmpData();
  if (xmp.findKey(Exiv2::XmpKey("Xmp.dc.description")) != xmp.end()) return;
  Exiv2::LangAltValue text;
  text.value_["x-default"] = comment;
  xmp.add(Exiv2::XmpKey("Xmp.dc.description"), &text);
  image.writeXmpFromPacket(false);
}

// Rewrites the encoded file in memory; `bytes` changes only when all went well.
// Returns the names of the source's EXIF tags the result could not hold.
std::vector<std::string> WriteAll(std::string& bytes, const ImageParams& params, const TIEBitmap& picture,
                                  bool withMakerNotes) {
  auto image = Exiv2::ImageFactory::open(Data(bytes), static_cast<long>(bytes.size()));
  image->readMetadata();
  const int width = picture.Width(), height = picture.Height();
  const bool jpeg = image->mimeType() == "image/jpeg";
  const bool png = image->mimeType() == "image/png";
  // A TIFF's second directory would be a page of its own, not a thumbnail.
  const bool tiff = image->mimeType() == "image/tiff";
  // Starts from what the writer put there (for TIFF: the picture's own layout,
  // density and comment).
  Exiv2::ExifData exif = image->exifData();
  Exiv2::ExifData thumbnailTags;
  bool exifDescription = false;
  for (const auto& d : DecodeExif(params.exif)) {
    if (!withMakerNotes && (d.groupName() == "MakerNote" || Exiv2::ExifTags::isMakerGroup(d.groupName())))
      continue;
    if (d.groupName() == "Image" && !IsDescriptiveImageTag(d.tag())) continue;
    // The density the writer stated is the source's; its EXIF copy may differ
    // (a JPEG's JFIF density takes precedence over its EXIF).
    if (d.groupName() == "Image" && IsResolutionTag(d.tag()) &&
        exif.findKey(Exiv2::ExifKey(d.key())) != exif.end())
      continue;
    if (d.groupName() == "Thumbnail") {
      thumbnailTags.add(d);
      continue;
    }
    if (d.key() == "Exif.Image.ImageDescription") exifDescription = true;
    exif[d.key()].setValue(&d.value());
  }
  if (!withMakerNotes) {
    for (auto it = exif.begin(); it != exif.end();) {
      if (it->key() == "Exif.Photo.MakerNote")
        it = exif.erase(it);
      else
        ++it;
    }
  }
  SetResultFields(exif, params.software, width, height);

  std::vector<std::string> leftOut;
  if (jpeg) leftOut = LeftOutOfJpeg(exif);
  // Where the source's tags do not fit even alone, no thumbnail takes more room.
  if (params.exifThumbnailSide > 0 && !tiff && leftOut.empty()) {
    for (const ThumbnailStep& step : kThumbnailSteps) {
      const int side = std::max(1, params.exifThumbnailSide * step.percent / 100);
      Exiv2::ExifData candidate =
          WithThumbnail(exif, thumbnailTags, MakeThumbnail(picture, side, step.quality));
      if (!jpeg || LeftOutOfJpeg(candidate).empty()) {
        exif = std::move(candidate);
        break;
      }
    }
  }
  // Exiv2 writes a PNG's EXIF as hexadecimal text and its profile under an empty
  // name, both read by few programs besides Exiv2; they go into PNG's own
  // chunks after the rewrite instead (the rewrite would drop those).
  std::vector<std::uint8_t> pngExif;
  if (!png)
    image->setExifData(exif);
  else if (!exif.empty())
    pngExif = EncodeExif(exif);
  if (!params.comment.empty() && jpeg) image->setComment(params.comment);
  if (!params.iptc.empty()) {
    Exiv2::IptcData iptc;
    if (Exiv2::IptcParser::decode(iptc, params.iptc.data(), static_cast<std::uint32_t>(params.iptc.size())) ==
        0)
      image->setIptcData(iptc);
  }
  bool xmpParsed = true;
  if (!params.xmp.empty()) {
    const std::string packet = SetXmpDimensions(params.xmp, width, height);
    try {
      image->setXmpPacket(packet);
    } catch (const Exiv2::AnyError&) {
      // A packet Exiv2 cannot parse is still the user's metadata.
      image->xmpPacket() = packet;
      xmpParsed = false;
    }
    image->writeXmpFromPacket(true);
  }
  // The TIFF writer put the comment into ImageDescription, which the source's
  // EXIF description has just taken.
  if (tiff && exifDescription && !params.comment.empty() && xmpParsed)
    AddXmpDescription(*image, params.comment);
  if (!params.icc.empty() && !png) {
    Exiv2::DataBuf icc(params.icc.data(), static_cast<long>(params.icc.size()));
    image->setIccProfile(icc, false);
  }
  image->writeMetadata();
  // The rewritten file, checked for completeness: a writer failure must never pass
  // as a shorter file.
  Exiv2::BasicIo& io = image->io();
  if (io.open() != 0) throw Exception("the rewritten file cannot be read back");
  const long size = io.size();
  if (size <= 0 || io.seek(0, Exiv2::BasicIo::beg) != 0) throw Exception("the rewritten file is empty");
  Exiv2::DataBuf rewritten = io.read(size);
  const bool complete = rewritten.size_ == size && !io.error();
  io.close();
  if (!complete) throw Exception("the rewritten file is incomplete");
  std::string result(reinterpret_cast<const char*>(rewritten.pData_),
                     static_cast<std::size_t>(rewritten.size_));
  if (png) AddPngMetadataChunks(result, pngExif, params.icc);
  bytes = std::move(result);
  return leftOut;
}

// Takes from a source's EXIF what a result may carry, and what it says of the
// picture: the software text, the density (when the file format itself states
// none), the side of its thumbnail.
void KeepSourceExif(const Exiv2::ExifData& source, ImageParams& params) {
  auto sw = source.findKey(Exiv2::ExifKey("Exif.Image.Software"));
  if (sw != source.end()) params.software = TrimSoftware(sw->toString());

  auto xr = source.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
  auto yr = source.findKey(Exiv2::ExifKey("Exif.Image.YResolution"));
  auto ru = source.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
  const long unit = ru != source.end() && ru->count() > 0 ? ru->toLong() : 2;
  if (!HasDensity(params) && xr != source.end() && yr != source.end() && xr->count() > 0 && yr->count() > 0 &&
      (unit == 2 || unit == 3))
    SetDensity(params, xr->toFloat(), yr->toFloat(), unit == 2 ? DensityUnit::Inch : DensityUnit::Centimetre);

  const Exiv2::DataBuf thumbnail = Exiv2::ExifThumbC(source).copy();
  if (thumbnail.size_ > 0) params.exifThumbnailSide = ThumbnailSide(thumbnail);

  Exiv2::ExifData kept;
  for (const auto& d : source)
    if (KeepExif(d) && (d.groupName() != "Thumbnail" || params.exifThumbnailSide > 0)) kept.add(d);
  SetOrientationOne(kept);
  if (!kept.empty()) params.exif = EncodeExif(kept);
}

}  // namespace

int ReadMetadata(const std::string& bytes, ImageParams& params) {
  InitExiv2();
  int orientation = 1;
  try {
    auto image = Exiv2::ImageFactory::open(Data(bytes), static_cast<long>(bytes.size()));
    image->readMetadata();

    const Exiv2::ExifData& source = image->exifData();
    auto o = source.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (o != source.end() && o->count() > 0) {
      const long v = o->toLong();
      if (v >= 1 && v <= 8) orientation = static_cast<int>(v);
    }
    // A density the file format itself states comes first.
    KeepSourceExif(source, params);

    if (!image->iptcData().empty()) {
      Exiv2::DataBuf b = Exiv2::IptcParser::encode(image->iptcData());
      params.iptc.assign(b.pData_, b.pData_ + b.size_);
    }

    // The packet travels as it was written: decoding and encoding it again
    // would lose whatever Exiv2's parser does not understand.
    const std::string& packet = image->xmpPacket();
    if (!packet.empty()) {
      const Exiv2::XmpData& xmp = image->xmpData();
      auto xo = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
      if (xo != xmp.end() && orientation == 1 && o == source.end()) {
        const long v = xo->toLong();
        if (v >= 1 && v <= 8) orientation = static_cast<int>(v);
      }
      params.xmp = ResetXmpOrientation(packet);
    }

    if (image->iccProfileDefined()) {
      const Exiv2::DataBuf* icc = image->iccProfile();
      params.icc.assign(icc->pData_, icc->pData_ + icc->size_);
    }

    // Exiv2 takes a PNG's "Description" for its comment; the PNG reader has its own.
    if (image->mimeType() == "image/jpeg") params.comment = image->comment();
  } catch (const std::exception&) {
    // Pixels without metadata are still a picture.
  }
  return orientation;
}

std::vector<std::string> WriteMetadata(std::string& bytes, const ImageParams& params,
                                       const TIEBitmap& picture) {
  if (params.exif.empty() && params.iptc.empty() && params.xmp.empty() && params.icc.empty() &&
      params.software.empty() && params.comment.empty() && params.exifThumbnailSide == 0)
    return {};
  InitExiv2();
  try {
    return WriteAll(bytes, params, picture, true);
  } catch (const std::exception&) {
    // Maker notes are the usual reason a JPEG's EXIF block outgrows its 64 KB
    // segment; the result is worth more than they are.
    try {
      std::vector<std::string> leftOut = WriteAll(bytes, params, picture, false);
      if (std::find(leftOut.begin(), leftOut.end(), "MakerNote") == leftOut.end())
        leftOut.insert(leftOut.begin(), "MakerNote");
      return leftOut;
    } catch (const std::exception& e) {
      throw Exception(std::string("cannot write the metadata (") + e.what() + ")");
    }
  }
}

namespace {

// The metadata is written into a file of the result's format made with the
// same settings but a single pixel; the metadata writer places it by the
// file's structure alone, so the same bytes go into the same places of the
// result while its pixels are written.

// What the metadata writer adds to `skeleton`, when it puts it in one piece at
// `at` and keeps the rest.
ResultMetadata Inserted(const std::string& skeleton, std::size_t at, const ImageParams& params,
                        const TIEBitmap& picture) {
  std::string bytes = skeleton;
  ResultMetadata out;
  out.leftOut = WriteMetadata(bytes, params, picture);
  const std::size_t added = bytes.size() - skeleton.size();
  if (bytes.size() < skeleton.size() || bytes.compare(0, at, skeleton, 0, at) != 0 ||
      bytes.compare(at + added, std::string::npos, skeleton, at) != 0)
    throw Exception("cannot write the metadata (the metadata writer changed the picture data)");
  out.bytes = bytes.substr(at, added);
  return out;
}

TIEBitmap OnePixel() { return TIEBitmap(1, 1, TIEPixelFormat::ie24RGB); }

}  // namespace

JpegResultMetadata JpegMetadataInserts(const ImageParams& params, const TIEBitmap& picture) {
  const std::string plain =
      EncodeToMemory([&](std::FILE* f) { WriteJpegFile(f, OnePixel(), params, {}, {}); });
  std::string changed = plain;
  JpegResultMetadata out;
  out.leftOut = WriteMetadata(changed, params, picture);
  out.inserts = JpegHeaderInserts(plain, changed);
  return out;
}

ResultMetadata PngMetadataChunks(const ImageParams& params, const TIEBitmap& picture) {
  const std::string skeleton =
      EncodeToMemory([&](std::FILE* f) { WritePngFile(f, OnePixel(), params, {}, {}); });
  return Inserted(skeleton, kPngAfterHeader, params, picture);
}

int ReadMetadataBlocks(const MetadataBlocks& blocks, ImageParams& params) {
  InitExiv2();
  int orientation = 1;
  bool exifHasOrientation = false;
  if (!blocks.exif.empty()) {
    try {
      Exiv2::ExifData source = DecodeExif(blocks.exif);
      auto o = source.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
      if (o != source.end() && o->count() > 0) {
        exifHasOrientation = true;
        const long v = o->toLong();
        if (v >= 1 && v <= 8) orientation = static_cast<int>(v);
      }
      // These containers have no density field of their own: the EXIF's is the density.
      KeepSourceExif(source, params);
    } catch (const std::exception&) {
      // An EXIF block Exiv2 cannot read is left behind; the picture still loads.
    }
  }
  if (!blocks.xmp.empty()) {
    if (!exifHasOrientation) {
      try {
        Exiv2::XmpData xmp;
        if (Exiv2::XmpParser::decode(xmp, blocks.xmp) == 0) {
          auto xo = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
          const long v = xo != xmp.end() ? xo->toLong() : 1;
          if (v >= 1 && v <= 8) orientation = static_cast<int>(v);
        }
      } catch (const std::exception&) {
      }
    }
    params.xmp = ResetXmpOrientation(blocks.xmp);
  }
  params.icc = blocks.icc;
  return orientation;
}

MetadataBlocks ResultMetadataBlocks(const ImageParams& params, int width, int height) {
  MetadataBlocks out;
  out.xmp = SetXmpDimensions(params.xmp, width, height);
  out.icc = params.icc;
  if (params.exif.empty() && params.software.empty()) return out;
  InitExiv2();
  try {
    // No thumbnail goes into these containers, so neither do its resolution tags.
    Exiv2::ExifData exif;
    for (const auto& d : DecodeExif(params.exif))
      if ((d.groupName() != "Image" || IsDescriptiveImageTag(d.tag())) && d.groupName() != "Thumbnail")
        exif.add(d);
    SetResultFields(exif, params.software, width, height);
    if (!exif.empty()) out.exif = EncodeExif(exif);
  } catch (const std::exception& e) {
    throw Exception(std::string("cannot write the metadata (") + e.what() + ")");
  }
  return out;
}

}  // namespace velmora::imaging
