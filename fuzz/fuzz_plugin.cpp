// The codec plug-in's four formats, read through TMBitmap as the program does.
#include "fuzz_files.h"
#include "image/mbitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte picks the format.
  static const char* const kExtensions[] = {".vqi", ".vqie", ".rgb", ".rgbe"};
  const std::string path = velmora::fuzz::ScratchFile(kExtensions[data[0] % 4], data + 1, size - 1);
  velmora::TMBitmap bitmap;
  try {
    bitmap.LoadFromFile(path);
  } catch (const std::exception&) {
  }
  return 0;
}
