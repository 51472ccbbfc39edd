#pragma once
// Internal to the imaging layer: one reader and one writer per file format, all
// working on an already opened file, and the metadata glue. Readers fill a
// fresh bitmap and the format fields of ImageParams; metadata comes separately.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "image/iebitmap.h"
#include "image/jpeg_codec.h"
#include "imaging/image_io.h"

namespace velmora::imaging {

// Fraction 0..1 read so far; returns true to stop.
using LoadProgress = std::function<bool(double)>;

// Fraction 0..1 encoded so far; returns true to stop.
using SaveProgress = std::function<bool(double)>;

// Writers call this between rows (strips, passes): a report that asks to stop
// ends the save with StoppedException. No report never stops.
void CheckSaveProgress(const SaveProgress& progress, double fraction);

// Refuses a picture whose pixel data would be implausibly large for the file's
// size (a header claiming far more pixels than the data can hold), before
// anything is allocated.
void CheckPlausibleSize(std::uint64_t width, std::uint64_t height, std::uint64_t bytesPerPixel,
                        std::uint64_t fileSize, std::uint64_t maxRatio);

void ReadJpegFile(std::FILE* file, std::uint64_t fileSize, TIEBitmap& bitmap, ImageParams& params,
                  const LoadProgress& progress);
// `metadata` (JpegMetadataInserts) goes into the header as it is written.
void WriteJpegFile(std::FILE* file, const TIEBitmap& bitmap, const ImageParams& params,
                   const SaveProgress& progress, const std::vector<JpegInsert>& metadata);

void ReadPngFile(std::FILE* file, std::uint64_t fileSize, TIEBitmap& bitmap, ImageParams& params,
                 const LoadProgress& progress);
// `chunks` (PngMetadataChunks) go right after the header chunk.
void WritePngFile(std::FILE* file, const TIEBitmap& bitmap, const ImageParams& params,
                  const SaveProgress& progress, std::string_view chunks);

// Signature, then the header chunk of 13 bytes with its length, type and CRC.
inline constexpr std::size_t kPngAfterHeader = 8 + 12 + 13;

// Puts an ICC profile (iCCP, named after the profile's description) and an EXIF
// TIFF structure (eXIf) right after the header of an encoded PNG; either may be
// empty. Metadata rewriting drops both chunks, so this comes last.
void AddPngMetadataChunks(std::string& png, const std::vector<std::uint8_t>& exif,
                          const std::vector<std::uint8_t>& icc);

// The readers below work on the whole file as read once into memory; the TIFF
// writer goes strip by strip into the file, the others produce the whole file
// in memory, which then goes to disk in one piece.

// Returns false (without touching the bitmap) when the TIFF is a camera RAW
// (DNG) that LibRaw must decode instead.
bool ReadTiffFile(const std::string& bytes, TIEBitmap& bitmap, ImageParams& params,
                  const LoadProgress& progress);
// Writes strip by strip into the temporary file `fd` (named `path` in errors),
// the metadata included; returns the EXIF tags left out.
std::vector<std::string> WriteTiffFile(int fd, const std::string& path, const TIEBitmap& bitmap,
                                       const ImageParams& params, const SaveProgress& progress);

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
// writer raises Exception. Returns the names of the EXIF tags left out because
// the format could not hold them (a JPEG's EXIF beyond 64 KB); the thumbnail
// shrinks or goes before any of them does.
std::vector<std::string> WriteMetadata(std::string& bytes, const ImageParams& params,
                                       const TIEBitmap& picture);

// The metadata of a result made before its pixels are written, as the bytes
// WriteMetadata would add to the file, and the EXIF tags it leaves out.
struct ResultMetadata {
  std::string bytes;
  std::vector<std::string> leftOut;
};
// Segments for WriteJpegFile; raises Exception as WriteMetadata does.
struct JpegResultMetadata {
  std::vector<JpegInsert> inserts;
  std::vector<std::string> leftOut;
};
JpegResultMetadata JpegMetadataInserts(const ImageParams& params, const TIEBitmap& picture);
// Chunks for WritePngFile; raises Exception as WriteMetadata does.
ResultMetadata PngMetadataChunks(const ImageParams& params, const TIEBitmap& picture);

// Runs a writer built on stdio into memory.
std::string EncodeToMemory(const std::function<void(std::FILE*)>& write);

// Turns the pixels, and params.alpha with them, upright according to an EXIF
// orientation value.
void ApplyOrientation(TIEBitmap& bitmap, ImageParams& params, int orientation);

// Puts a reader's alpha plane into params, unless it is opaque everywhere: such
// a picture is saved as one without alpha.
void KeepAlpha(ImageParams& params, std::vector<std::uint16_t> alpha);
// Whether params hold an alpha plane for this picture.
bool HasAlpha(const ImageParams& params, const TIEBitmap& bitmap);
// Row y of the picture with params.alpha as RGBA samples: 16 bits in native
// order when `wide`, else 8 (the high bytes of 16-bit values). `out` holds
// 4 * width samples.
void RgbaRow(const TIEBitmap& bitmap, const ImageParams& params, int y, bool wide, std::uint8_t* out);
// The picture composited over white with params.alpha, at its own depth.
TIEBitmap FlattenOverWhite(const TIEBitmap& bitmap, const ImageParams& params);

// Metadata as the newer containers (HEIF, WebP, JPEG XL) hold it beside the
// pixels, taken out and put in by the format's own library.
struct MetadataBlocks {
  std::vector<std::uint8_t> exif;  // a TIFF structure, without "Exif\0\0" or offset
  std::string xmp;
  std::vector<std::uint8_t> icc;
};
// Keeps from the blocks what ReadMetadata keeps from other files. Returns the
// EXIF orientation (1..8, 1 when none) and resets it to 1 in the kept metadata.
int ReadMetadataBlocks(const MetadataBlocks& blocks, ImageParams& params);
// The blocks a result carries: the EXIF as WriteMetadata writes it (descriptive
// tags, the software text, orientation 1, the result's size), XMP and ICC as
// they are. Raises Exception when the EXIF cannot be encoded.
MetadataBlocks ResultMetadataBlocks(const ImageParams& params, int width, int height);

// An ICC profile (lcms2, matrix/TRC) for colour given as nclx code points
// (ITU-T H.273 colour primaries and transfer characteristics), as phones store
// Display P3 in HEIC and AVIF. Empty for sRGB (primaries 1 with transfer 13),
// which needs none, and for colour such a profile cannot describe (unspecified
// or unknown values, the HDR curves PQ and HLG): such pictures stay untagged.
std::vector<std::uint8_t> NclxIccProfile(int primaries, int transfer);

// HEIF/HEIC and AVIF on libheif: the primary image, turned upright by the
// file's own transforms; more than 8 bits per channel arrive as 16.
void ReadHeifFile(const std::string& bytes, TIEBitmap& bitmap, ImageParams& params, MetadataBlocks& metadata,
                  const LoadProgress& progress);
MetadataBlocks ReadHeifMetadata(const std::string& bytes);
void WriteAvifFile(std::string& out, const TIEBitmap& bitmap, const ImageParams& params);

// WebP on libwebp (8 bits per channel; the EXIF orientation still applies).
void ReadWebpFile(const std::string& bytes, TIEBitmap& bitmap, ImageParams& params, MetadataBlocks& metadata,
                  const LoadProgress& progress);
MetadataBlocks ReadWebpMetadata(const std::string& bytes);
void WriteWebpFile(std::string& out, const TIEBitmap& bitmap, const ImageParams& params,
                   const SaveProgress& progress);

// JPEG XL on libjxl: turned upright by the codestream's orientation; more than
// 8 bits per channel arrive as 16.
void ReadJxlFile(const std::string& bytes, TIEBitmap& bitmap, ImageParams& params, MetadataBlocks& metadata,
                 const LoadProgress& progress);
MetadataBlocks ReadJxlMetadata(const std::string& bytes);
void WriteJxlFile(std::string& out, const TIEBitmap& bitmap, const ImageParams& params);

}  // namespace velmora::imaging
