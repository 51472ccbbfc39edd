// Metadata carried from a source file into results, on Exiv2.
#include <exiv2/exiv2.hpp>
#include <mutex>
#include <regex>
#include <set>
#include <string>

#include "imaging/codecs.h"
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

bool KeepExif(const Exiv2::Exifdatum& d) {
  const std::string group = d.groupName();
  if (group == "Image") return IsDescriptiveImageTag(d.tag());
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

// The pixels are turned upright when loaded, so the packet's orientation
// becomes 1, in attribute and in element form; nothing else changes.
std::string ResetXmpOrientation(std::string packet) {
  static const std::regex attribute(R"re((tiff:Orientation\s*=\s*["'])\s*[0-9]+\s*(["']))re");
  static const std::regex element(R"re((<tiff:Orientation>)\s*[0-9]+\s*(</tiff:Orientation>))re");
  packet = std::regex_replace(packet, attribute, "$011$2");
  return std::regex_replace(packet, element, "$011$2");
}

Exiv2::ExifData DecodeExif(const std::vector<std::uint8_t>& blob) {
  Exiv2::ExifData exif;
  if (!blob.empty()) Exiv2::ExifParser::decode(exif, blob.data(), static_cast<std::uint32_t>(blob.size()));
  return exif;
}

const Exiv2::byte* Data(const std::string& bytes) {
  return reinterpret_cast<const Exiv2::byte*>(bytes.data());
}

// Rewrites the encoded file in memory; `bytes` changes only when all went well.
void WriteAll(std::string& bytes, const ImageParams& params, int width, int height, bool withMakerNotes) {
  auto image = Exiv2::ImageFactory::open(Data(bytes), static_cast<long>(bytes.size()));
  image->readMetadata();
  // Starts from what the writer put there (for TIFF: the picture's own layout).
  Exiv2::ExifData exif = image->exifData();
  for (const auto& d : DecodeExif(params.exif)) {
    if (!withMakerNotes && (d.groupName() == "MakerNote" || Exiv2::ExifTags::isMakerGroup(d.groupName())))
      continue;
    if (d.groupName() == "Image" && !IsDescriptiveImageTag(d.tag())) continue;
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
  if (params.software.empty()) {
    auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Software"));
    if (it != exif.end()) exif.erase(it);
  } else {
    exif["Exif.Image.Software"] = params.software;
  }
  SetOrientationOne(exif);
  // The result may differ in size from the source (turned upright, cropped).
  for (const char* key : {"Exif.Photo.PixelXDimension", "Exif.Photo.PixelYDimension"}) {
    auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end()) continue;
    Exiv2::ULongValue v;
    v.value_.push_back(static_cast<std::uint32_t>(key[17] == 'X' ? width : height));
    it->setValue(&v);
  }
  image->setExifData(exif);
  if (!params.iptc.empty()) {
    Exiv2::IptcData iptc;
    if (Exiv2::IptcParser::decode(iptc, params.iptc.data(), static_cast<std::uint32_t>(params.iptc.size())) ==
        0)
      image->setIptcData(iptc);
  }
  if (!params.xmp.empty()) {
    try {
      image->setXmpPacket(params.xmp);
    } catch (const Exiv2::AnyError&) {
      // A packet Exiv2 cannot parse is still the user's metadata.
      image->xmpPacket() = params.xmp;
    }
    image->writeXmpFromPacket(true);
  }
  if (!params.icc.empty()) {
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
  bytes.assign(reinterpret_cast<const char*>(rewritten.pData_), static_cast<std::size_t>(rewritten.size_));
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
    auto sw = source.findKey(Exiv2::ExifKey("Exif.Image.Software"));
    if (sw != source.end()) params.software = TrimSoftware(sw->toString());

    Exiv2::ExifData kept;
    for (const auto& d : source)
      if (KeepExif(d)) kept.add(d);
    SetOrientationOne(kept);
    if (!kept.empty()) {
      Exiv2::Blob blob;
      Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, kept);
      params.exif.assign(blob.begin(), blob.end());
    }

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
  } catch (const std::exception&) {
    // Pixels without metadata are still a picture.
  }
  return orientation;
}

void WriteMetadata(std::string& bytes, const ImageParams& params, int width, int height) {
  if (params.exif.empty() && params.iptc.empty() && params.xmp.empty() && params.icc.empty() &&
      params.software.empty())
    return;
  InitExiv2();
  try {
    WriteAll(bytes, params, width, height, true);
  } catch (const std::exception&) {
    // Maker notes are the usual reason a JPEG's EXIF block outgrows its 64 KB
    // segment; the result is worth more than they are.
    try {
      WriteAll(bytes, params, width, height, false);
    } catch (const std::exception& e) {
      throw Exception(std::string("cannot write the metadata (") + e.what() + ")");
    }
  }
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
      auto sw = source.findKey(Exiv2::ExifKey("Exif.Image.Software"));
      if (sw != source.end()) params.software = TrimSoftware(sw->toString());
      Exiv2::ExifData kept;
      for (const auto& d : source)
        if (KeepExif(d)) kept.add(d);
      SetOrientationOne(kept);
      if (!kept.empty()) {
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, kept);
        params.exif.assign(blob.begin(), blob.end());
      }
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
  out.xmp = params.xmp;
  out.icc = params.icc;
  if (params.exif.empty() && params.software.empty()) return out;
  InitExiv2();
  try {
    Exiv2::ExifData exif;
    for (const auto& d : DecodeExif(params.exif))
      if (d.groupName() != "Image" || IsDescriptiveImageTag(d.tag())) exif.add(d);
    if (params.software.empty()) {
      auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Software"));
      if (it != exif.end()) exif.erase(it);
    } else {
      exif["Exif.Image.Software"] = params.software;
    }
    SetOrientationOne(exif);
    for (const char* key : {"Exif.Photo.PixelXDimension", "Exif.Photo.PixelYDimension"}) {
      auto it = exif.findKey(Exiv2::ExifKey(key));
      if (it == exif.end()) continue;
      Exiv2::ULongValue v;
      v.value_.push_back(static_cast<std::uint32_t>(key[17] == 'X' ? width : height));
      it->setValue(&v);
    }
    if (!exif.empty()) {
      Exiv2::Blob blob;
      Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
      out.exif.assign(blob.begin(), blob.end());
    }
  } catch (const std::exception& e) {
    throw Exception(std::string("cannot write the metadata (") + e.what() + ")");
  }
  return out;
}

}  // namespace velmora::imaging
