#pragma once
// Internal to the imaging layer: one reader and one writer per file format, all
// working on an already opened file, and the metadata glue. Readers fill a
// fresh bitmap and the format fields of ImageParams; metadata comes separately.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "image/iebitmap.h"
#include "imaging/image_io.h"

namespace velmora::imaging {

// Fraction 0..1 read so far; returns true to stop.
using LoadProgress = std::function<bool(double)>;

// Refuses a picture whose pixel data would be implausibly large for the file's
// size (a header claiming far more pixels than the data can hold), before
// anything is allocated.
void CheckPlausibleSize(std::uint64_t width, std::uint64_t height, std::uint64_t bytesPerPixel,
                        std::uint64_t fileSize, std::uint64_t maxRatio);

void ReadJpegFile(std::FILE* file, std::uint64_t fileSize, TIEBitmap& bitmap, ImageParams& params,
                  const LoadProgress& progress);
void WriteJpegFile(std::FILE* file, const TIEBitmap& bitmap, const ImageParams& params);

void ReadPngFile(std::FILE* file, std::uint64_t fileSize, TIEBitmap& bitmap, ImageParams& params,
                 const LoadProgress& progress);
void WritePngFile(std::FILE* file, const TIEBitmap& bitmap, const ImageParams& params);

// The readers below work on the whole file as read once into memory; the writers
// produce the whole file in memory, which then goes to disk in one piece.

// Returns false (without touching the bitmap) when the TIFF is a camera RAW
// (DNG) that LibRaw must decode instead.
bool ReadTiffFile(const std::string& bytes, TIEBitmap& bitmap, ImageParams& params,
                  const LoadProgress& progress);
void WriteTiffFile(std::string& out, const TIEBitmap& bitmap, const ImageParams& params);

void ReadBmpFile(const std::string& bytes, TIEBitmap& bitmap, ImageParams& params);
void WriteBmpFile(std::string& out, const TIEBitmap& bitmap, const ImageParams& params);

// Camera RAW through LibRaw: sRGB, gamma 1/2.22 with toe slope 0, 16 bits per
// channel, already turned upright.
void ReadRawFile(const std::string& bytes, TIEBitmap& bitmap, ImageParams& params,
                 const LoadProgress& progress);

// Reads EXIF, IPTC, XMP and ICC into params (silently nothing when the file has
// none or Exiv2 cannot read it). Returns the EXIF orientation (1..8, 1 when none)
// and resets it to 1 in the kept metadata.
int ReadMetadata(const std::string& bytes, ImageParams& params);
// Writes params' metadata into a file just encoded by one of the writers from
// `picture` (its size, its new EXIF thumbnail); any failure of the metadata
// writer raises Exception.
void WriteMetadata(std::string& bytes, const ImageParams& params, const TIEBitmap& picture);

// Turns the pixels upright according to an EXIF orientation value.
void ApplyOrientation(TIEBitmap& bitmap, int orientation);

}  // namespace velmora::imaging
