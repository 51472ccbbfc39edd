// The BMP codec on arbitrary bytes: decoded, and whatever decodes is written again.
#include "image/bmp_codec.h"
#include "image/mbitmap.h"
#include "support/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmora::TMBitmap bitmap;
  try {
    velmora::DecodeBmp(data, size, bitmap);
    if (!bitmap.Empty()) velmora::EncodeBmp(bitmap);
  } catch (const std::exception&) {
  }
  return 0;
}
