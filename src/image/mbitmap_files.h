#pragma once
// TMBitmap's file formats by extension: ".BMP", ".JPG"/".JPEG", and the codec
// plug-in's ".VQI", ".VQIE" (grey), ".RGB", ".RGBE" (colour).
#include <string>

#include "image/mbitmap.h"
#include "support/resource_strings.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsUnknownFileFormat, "unknown FileFormat");
VELMORA_RESOURCE_STRING(rsUnknownFileFormatName, "unknown FileFormat: ");
VELMORA_RESOURCE_STRING(rsLibraryNotFound, "Library not found: ");

// The codec plug-in's file, looked for in the program's folder only.
inline constexpr char kCodecLibrary[] = "imageio.so";
// The plug-in formats that hold grey pictures.
inline constexpr char kGreyPluginFormats[] = " VQI VQIE ";

// The BMP file image handed to the codec plug-in when `bitmap` is saved under
// `fileName`: an 8-bit grey image for the grey formats, the bitmap's own format
// otherwise.
std::string PluginExchangeImage(const TMBitmap& bitmap, const std::string& fileName);

}  // namespace velmora
