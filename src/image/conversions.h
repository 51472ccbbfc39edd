#pragma once
// Conversions between the file layer's TIEBitmap and the rest of the program.
#include "image/iebitmap.h"
#include "image/mbitmap.h"

namespace velmora {

// A 24-bit copy for display: of every 16-bit sample only the high byte is kept.
// A 24-bit bitmap is copied unchanged.
TIEBitmap ToIE24(const TIEBitmap& source);

// A 24-bit TMBitmap (bytes B, G, R) of the same picture; 16-bit samples are
// reduced to their high byte.
void IEBitmapToMBitmap(const TIEBitmap& source, TMBitmap& target);

// An 8-bit, 3-colour descriptor of the bitmap's own memory, for reading it as
// IEBitmapToMBitmap would convert it (16-bit samples: their high byte) without a
// copy. Valid while the bitmap lives unchanged; nothing may write through it.
TISB Describe8Bit(const TIEBitmap& source);

// A 24-bit TIEBitmap of a grey, 24-bit or 32-bit TMBitmap (alpha is dropped,
// grey goes through the palette).
void MBitmapToIEBitmap(const TMBitmap& source, TIEBitmap& target);

}  // namespace velmora
