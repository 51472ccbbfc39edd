// TMBitmap BMP streams.
#include <istream>
#include <ostream>

#include "image/mbitmap.h"
#include "support/exception.h"

namespace velmora {

void TMBitmap::LoadFromStream(std::istream&) { throw Exception("LoadFromStream: not built yet"); }
void TMBitmap::SaveToStream(std::ostream&) const { throw Exception("SaveToStream: not built yet"); }

}  // namespace velmora
