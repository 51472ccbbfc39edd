#pragma once
// The file layer: loads any supported image file by content into a TIEBitmap at
// its native depth and keeps the file's parameters (metadata, JPEG quality,
// format options) so that they can be written into another file.
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/iebitmap.h"
#include "support/progress.h"

namespace velmora {

struct ImageParams {
  std::string sourceFormat;          // format the file was read as ("jpg", "png", "tif", "bmp", "raw", ...)
  int jpegQuality = 70;              // used when saving as JPEG
  std::string software;              // the source's EXIF software text
  std::vector<std::uint8_t> exif;    // raw metadata carried into results
  std::vector<std::uint8_t> iptc;
  std::string xmp;
  std::vector<std::uint8_t> icc;
};

// Throws Exception with a readable text on any failure; `bitmap` and `params`
// are left untouched then.
void LoadImageFile(const std::string& path, TIEBitmap& bitmap, ImageParams& params,
                   const Progress& progress = {});
// Chooses the format by extension; writes to a temporary file beside the target
// and renames it, so a failed save never destroys an existing file.
void SaveImageFile(const std::string& path, const TIEBitmap& bitmap, const ImageParams& params);

}  // namespace velmora
