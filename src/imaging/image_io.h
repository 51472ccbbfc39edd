#pragma once
// The file layer: loads any supported image file by content into a TIEBitmap at
// its native depth and keeps the file's parameters (metadata, JPEG quality,
// format options) so that they can be written into another file.
#include <cstdint>
#include <string>
#include <vector>

#include "image/iebitmap.h"
#include "support/progress.h"
#include "support/resource_strings.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsUnableToLoadImage, "Unable to load image: ");
VELMORA_RESOURCE_STRING(rsUnableToSaveImage, "Unable to save image: ");
VELMORA_RESOURCE_STRING(rsLoadImageCaption, "load image ");
VELMORA_RESOURCE_STRING(rsExifTagsLeftOut, "EXIF tags left out (a JPEG holds at most 64 KB of EXIF): ");
VELMORA_RESOURCE_STRING(rsSaveImageCaption, "save image ");
VELMORA_RESOURCE_STRING(rsSaveStopped, "the save was stopped; nothing was written: ");
VELMORA_RESOURCE_STRING(rsAlphaFlattened, "transparency flattened over white (the format holds none)");

struct ImageParams {
  std::string sourceFormat;  // format the file was read as ("jpg", "png", "tif", "bmp", "raw", "heic", ...)
  int jpegQuality = 70;      // used when saving as JPEG (and as WebP, AVIF, JPEG XL on their scales);
                             // a loaded JPEG sets its estimated quality
  bool jpegProgressive = false;    // a loaded progressive JPEG is saved progressive again
  int tiffCompression = 0;         // libtiff compression code of a loaded TIFF; 0: LZW
  std::string software;            // the EXIF software text; written as it stands when saving
  std::vector<std::uint8_t> exif;  // EXIF as a TIFF structure (orientation already applied and reset)
  std::vector<std::uint8_t> iptc;  // IPTC IIM datasets
  std::string xmp;                 // XMP packet
  std::vector<std::uint8_t> icc;   // ICC colour profile
  // The print density the source states, pixels per inch (per centimetre with
  // densityPerCm); 0 when it states none. Each writer puts it into its format's
  // own field (JFIF, resolution tags, pHYs, BMP header), else keeps its default.
  double densityX = 0;
  double densityY = 0;
  bool densityPerCm = false;
  std::string comment;        // the JPEG comment (COM) or the PNG "Comment" text
  int exifThumbnailSide = 0;  // longer side of the source's EXIF thumbnail; 0: it has none
  // The source's opacity, one sample a pixel row by row at 16 bits (8-bit
  // alpha times 257), upright like the picture; empty when the source has none
  // or is opaque everywhere. The engines enhance the colour only, so it stays
  // here beside the picture and goes into the result as it is.
  std::vector<std::uint16_t> alpha;
};

// Throws Exception with a readable text ("Unable to load image: " + file name +
// the reason) on any failure; `bitmap` and `params` are left untouched then.
// Progress reports carry "load image " + file name and the fraction read.
void LoadImageFile(const std::string& path, TIEBitmap& bitmap, ImageParams& params,
                   const Progress& progress = {});
// Chooses the format by extension (WritableExtensions); 16-bit data stays 16-bit
// in TIFF, PNG and JPEG XL, the other formats get the high bytes. Writes to a temporary file
// beside the target and renames it, so a failed save never destroys an existing
// file. Progress reports carry "save image " + file name and the fraction
// encoded; a report answering true ends the save with StoppedException ("the
// save was stopped; nothing was written: " + file name), the target untouched.
// A picture of params' size with params.alpha keeps it in PNG, TIFF, WebP,
// AVIF and JPEG XL; JPEG and BMP get it flattened over white.
// Returns a warning for the user when the file was written without some of
// the source's metadata or its transparency (file name: what was left out),
// else an empty text.
std::string SaveImageFile(const std::string& path, const TIEBitmap& bitmap, const ImageParams& params,
                          const Progress& progress = {});

// The EXIF software text of an image file; empty when it has none or cannot be read.
std::string ImageSoftwareText(const std::string& path);

// Every extension LoadImageFile reads, upper case, each preceded by a blank and
// one blank at the end: " JPG JPEG ... DNG ... ".
const std::string& ReadableExtensions();
// Whether a file name's extension is in ReadableExtensions (case-insensitive).
bool IsReadableExtension(const std::string& fileName);
// The extensions SaveImageFile writes, lower case, in the order a save dialog
// offers the formats (each format's usual extension first): jpg jpeg tif tiff
// png bmp webp avif jxl. HEIC/HEIF is read but not written: the HEVC encoder
// needs a patent licence.
const std::vector<std::string>& WritableExtensions();
// Whether SaveImageFile writes a file of that name (WritableExtensions;
// case-insensitive).
bool IsWritableExtension(const std::string& fileName);
// Whether the extension names a camera RAW format.
bool IsRawExtension(const std::string& fileName);

}  // namespace velmora
