// Small bitmap and colour utilities.
#include "regional_mapping/bitmap_utils.h"

#include "support/exception.h"

namespace velmora {

void CopyBitmap(TMBitmap*, const TMBitmap*) { throw Exception("CopyBitmap: not built yet"); }
void NewBitmap(TMBitmap&, int, int, TPixelFormat) { throw Exception("NewBitmap: not built yet"); }
void ForceTrueColour(TMBitmap&) { throw Exception("ForceTrueColour: not built yet"); }
void BlendBitmaps(TMBitmap&, const TMBitmap&, int, const TRect&) { throw Exception("BlendBitmaps: not built yet"); }
void CopyBitmapRect(TMBitmap&, const TMBitmap&, const TRect&) { throw Exception("CopyBitmapRect: not built yet"); }
TColor ShiftColour(TColor, int) { throw Exception("ShiftColour: not built yet"); }

}  // namespace velmora
