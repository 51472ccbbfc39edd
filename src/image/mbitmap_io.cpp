#include <istream>
#include <ostream>

#include "image/mbitmap.h"
#include "support/exception.h"

namespace velmora {

void TMBitmap::LoadFromStream(std::istream&) { throw Exception("LoadFromStream: not built yet"); }
void TMBitmap::SaveToStream(std::ostream&) const { throw Exception("SaveToStream: not built yet"); }
void TMBitmap::LoadFromFile(const std::string&) { throw Exception("LoadFromFile: not built yet"); }
void TMBitmap::SaveToFile(const std::string&) const { throw Exception("SaveToFile: not built yet"); }

}  // namespace velmora
