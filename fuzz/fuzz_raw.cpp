// Camera RAW through LibRaw: the name decides, so any bytes go the RAW way.
#include "fuzz_files.h"
#include "imaging/image_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = velmora::fuzz::ScratchFile(".dng", data, size);
  velmora::TIEBitmap bitmap;
  velmora::ImageParams params;
  try {
    velmora::LoadImageFile(path, bitmap, params);
  } catch (const std::exception&) {
  }
  return 0;
}
