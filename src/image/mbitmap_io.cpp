// TMBitmap file loading and saving by extension (BMP, JPEG, codec plug-in formats).
#include "image/mbitmap.h"
#include "support/exception.h"

namespace velmora {

void TMBitmap::LoadFromFile(const std::string&) { throw Exception("LoadFromFile: not built yet"); }
void TMBitmap::SaveToFile(const std::string&) const { throw Exception("SaveToFile: not built yet"); }

}  // namespace velmora
