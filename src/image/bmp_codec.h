#pragma once
// The BMP file format as the in-memory exchange format of bitmaps (streams,
// masks, clipboard, the codec plug-in's blocks).
//
// Reading accepts 1-, 4- and 8-bit palette images (8- and 4-bit also run-length
// encoded), 16-bit (5-5-5 by default or any bit-field masks), 24- and 32-bit,
// bottom-up and top-down, with the core, info and V2..V5 headers. The result is
// normalised: 8-bit with the identity grey palette stays pf8bit, any other 8-bit
// palette becomes pf24bit with its colours, 1- and 4-bit images become pf8bit grey
// levels of their palette colours, 16- and 24-bit become pf24bit, 32-bit pf32bit.
// Writing produces 8-bit (with the bitmap's 256-entry palette), 24- or 32-bit
// bottom-up images with an info header, matching the bitmap's pixel format.
//
// Every header field is checked before the pixels are allocated, so a damaged or
// hostile file raises an Exception with one of the texts below and leaves the
// target bitmap as it was.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "image/mbitmap.h"
#include "support/resource_strings.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsBmpNoData, "BMP image: there is no data.");
VELMORA_RESOURCE_STRING(rsBmpNotBmp, "The data is not a BMP image.");
VELMORA_RESOURCE_STRING(rsBmpHeaderTruncated, "BMP image truncated: the header is incomplete.");
VELMORA_RESOURCE_STRING(rsBmpHeaderUnsupported, "BMP image: unsupported header size.");
VELMORA_RESOURCE_STRING(rsBmpInvalidSize, "BMP image: the width or height is zero or negative.");
VELMORA_RESOURCE_STRING(rsBmpTooLarge, "BMP image too large: more than 32767 pixels in a direction.");
VELMORA_RESOURCE_STRING(rsBmpBitCountUnsupported, "BMP image: unsupported number of bits per pixel.");
VELMORA_RESOURCE_STRING(rsBmpCompressionUnsupported, "BMP image: unsupported BMP compression.");
VELMORA_RESOURCE_STRING(rsBmpInvalidMasks, "BMP image: invalid bit-field masks.");
VELMORA_RESOURCE_STRING(rsBmpInvalidOffset, "BMP image: the pixel data offset lies inside the header.");
VELMORA_RESOURCE_STRING(rsBmpOffsetPastEnd,
                        "BMP image truncated: the pixel data offset lies past the end of the data.");
VELMORA_RESOURCE_STRING(rsBmpPixelsMissing, "BMP image truncated: the pixel data is incomplete.");
VELMORA_RESOURCE_STRING(rsBmpTopDownCompressed, "BMP image: a top-down image cannot be compressed.");
VELMORA_RESOURCE_STRING(rsBmpEmptyBitmap, "BMP image: an empty bitmap cannot be written.");
VELMORA_RESOURCE_STRING(rsBmpFormatNotWritable, "BMP image: the bitmap's pixel format cannot be written.");
VELMORA_RESOURCE_STRING(rsBmpWriteFailed, "BMP image: writing the stream failed.");

// What a BMP header says, checked for consistency with the data available.
struct BmpHeader {
  int width = 0;
  int height = 0;  // always positive
  bool topDown = false;
  int bitCount = 0;
  int compression = 0;                    // 0 none, 1 RLE8, 2 RLE4, 3 bit fields, 6 bit fields with alpha
  std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha (bit-field and 16-bit images)
  int paletteCount = 0;
  std::size_t paletteOffset = 0;
  int paletteEntryBytes = 4;
  std::size_t pixelOffset = 0;
  std::size_t pixelBytes = 0;  // rows of an uncompressed image; for RLE the bytes available
};

// Parses and checks the header of a complete BMP file image.
BmpHeader ReadBmpHeader(const std::uint8_t* data, std::size_t size);

// Decodes a complete BMP file image (file header first) into bitmap.
void DecodeBmp(const std::uint8_t* data, std::size_t size, TMBitmap& bitmap);
inline void DecodeBmp(const std::vector<std::uint8_t>& data, TMBitmap& bitmap) {
  DecodeBmp(data.data(), data.size(), bitmap);
}

// The complete BMP file image of bitmap.
std::vector<std::uint8_t> EncodeBmp(const TMBitmap& bitmap);

// Reads exactly one BMP file image from the stream's position (never more than
// the data the stream holds) and decodes it; the stream is left after the image.
void ReadBmp(std::istream& in, TMBitmap& bitmap);
void WriteBmp(std::ostream& out, const TMBitmap& bitmap);

}  // namespace velmora
