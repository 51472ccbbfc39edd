#pragma once
// Handing bitmap pixels to the screen.
#include <QImage>

#include "image/isb.h"
#include "image/mbitmap.h"

namespace velmora {

// The part (x, y, w, h) of an 8-bit picture of 1, 3 or 4 colours (a bitmap's ISB or
// another owner's memory) as opaque 32-bit pixels in `out` (reallocated only when
// its size changes). The part must lie inside.
void BitmapPartToImage(const TISB& picture, int x, int y, int w, int h, QImage& out);

// A picture from the screen or the clipboard as a 24-bit bitmap (alpha dropped).
TMBitmap BitmapFromImage(const QImage& image);

}  // namespace velmora
