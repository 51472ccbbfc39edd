// BMP files through TMBitmap's own BMP codec.
#include <vector>

#include "image/bmp_codec.h"

#include "image/mbitmap.h"
#include "imaging/codecs.h"
#include "image/conversions.h"
#include "support/memory_limit.h"
#include "support/exception.h"

namespace velmora::imaging {

void ReadBmpFile(const std::string& bytes, TIEBitmap& bitmap, ImageParams& params) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const BmpHeader header = ReadBmpHeader(data, bytes.size());
  ReserveImageMemory(header.width, header.height, 7);  // the bitmap's rows, then the picture's
  TMBitmap b;
  DecodeBmp(data, bytes.size(), b);
  if (b.Empty()) throw Exception("the BMP file holds no picture");
  MBitmapToIEBitmap(b, bitmap);
  params.sourceFormat = "bmp";
}

void WriteBmpFile(std::string& out, const TIEBitmap& bitmap) {
  TMBitmap b;
  IEBitmapToMBitmap(bitmap, b);
  const std::vector<std::uint8_t> bytes = EncodeBmp(b);
  out.assign(bytes.begin(), bytes.end());
}

}  // namespace velmora::imaging
