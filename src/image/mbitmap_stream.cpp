// TMBitmap BMP streams.
#include <istream>
#include <ostream>

#include "image/bmp_codec.h"
#include "image/mbitmap.h"

namespace velmora {

// Both delegate to the BMP codec, reading from and writing to the stream's current position.
void TMBitmap::LoadFromStream(std::istream& in) { ReadBmp(in, *this); }
void TMBitmap::SaveToStream(std::ostream& out) const { WriteBmp(out, *this); }

}  // namespace velmora
