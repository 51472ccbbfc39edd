// The readers of the phone and web formats (HEIF/HEIC, AVIF, WebP, JPEG XL),
// chosen by content, with their metadata; a picture that loads is written
// again in the formats that carry that metadata in containers of their own.
#include "fuzz_files.h"
#include "imaging/image_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = velmora::fuzz::ScratchFile(".photo", data, size);
  velmora::TIEBitmap bitmap;
  velmora::ImageParams params;
  try {
    velmora::LoadImageFile(path, bitmap, params);
    velmora::ImageSoftwareText(path);
    if (bitmap.Width() * bitmap.Height() <= 4096)
      for (const char* ext : {".webp", ".jxl", ".avif"}) velmora::SaveImageFile(path + ext, bitmap, params);
  } catch (const std::exception&) {
  }
  return 0;
}
