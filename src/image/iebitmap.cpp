/*
 * Sizes a TIEBitmap and gives it zeroed, unpadded pixel storage.
 */
#include "image/iebitmap.h"

#include <string>

#include "image/mbitmap.h"
#include "support/exception.h"

namespace velmora {

void TIEBitmap::Allocate(int width, int height, TIEPixelFormat format) {
  // Both dimensions are checked before any member changes, so a rejected size leaves the bitmap's
  // fields as they were.
  if (width < 0 || height < 0 || width > kMaxImageDimension || height > kMaxImageDimension)
    throw Exception("image too large: " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
  const int bytes = format == TIEPixelFormat::ie48RGB ? 6 : 3;
  data_.assign(static_cast<std::size_t>(width) * bytes * static_cast<std::size_t>(height), 0);
  // Reserve alignment for 16-bit access: vector storage is suitably aligned.
  width_ = width;
  height_ = height;
  format_ = format;
  // Rows are packed: width 100 at ie48RGB gives 600 bytes per row.
  rowBytes_ = width * bytes;
}

}  // namespace velmora
