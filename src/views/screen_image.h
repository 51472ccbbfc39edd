#pragma once
// Handing bitmap pixels to the screen.
#include <QImage>

#include "image/mbitmap.h"

namespace velmora {

// The part (x, y, w, h) of a grey, 24- or 32-bit bitmap as opaque 32-bit pixels in
// `out` (reallocated only when its size changes). The part must lie inside.
void BitmapPartToImage(const TMBitmap& bitmap, int x, int y, int w, int h, QImage& out);

}  // namespace velmora
