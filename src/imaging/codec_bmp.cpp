// BMP files through TMBitmap's own BMP codec.
#include <fstream>

#include "image/mbitmap.h"
#include "imaging/codecs.h"
#include "image/conversions.h"
#include "support/exception.h"

namespace velmora::imaging {

void ReadBmpFile(const std::string& path, TIEBitmap& bitmap, ImageParams& params) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Exception("cannot open the file");
  TMBitmap b;
  b.LoadFromStream(in);
  if (b.Empty()) throw Exception("the BMP file holds no picture");
  MBitmapToIEBitmap(b, bitmap);
  params.sourceFormat = "bmp";
}

void WriteBmpFile(const std::string& path, const TIEBitmap& bitmap) {
  TMBitmap b;
  IEBitmapToMBitmap(bitmap, b);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw Exception("cannot create the file");
  b.SaveToStream(out);
  out.flush();
  if (!out) throw Exception("could not write the BMP data");
}

}  // namespace velmora::imaging
