// Every reader of the file layer chosen by content (JPEG, PNG, TIFF, BMP) and the
// metadata reader; a picture that loads is saved again with its metadata.
#include "fuzz_files.h"
#include "imaging/image_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = velmora::fuzz::ScratchFile(".img", data, size);
  velmora::TIEBitmap bitmap;
  velmora::ImageParams params;
  try {
    velmora::LoadImageFile(path, bitmap, params);
    if (bitmap.Width() * bitmap.Height() <= 4096)
      for (const char* ext : {".jpg", ".tif", ".png"}) velmora::SaveImageFile(path + ext, bitmap, params);
  } catch (const std::exception&) {
  }
  return 0;
}
