// BMP files through TMBitmap's own BMP codec.
#include <vector>

#include "image/bmp_codec.h"
#include "image/conversions.h"
#include "image/mbitmap.h"
#include "imaging/codecs.h"
#include "imaging/density.h"
#include "support/exception.h"
#include "support/memory_limit.h"

namespace velmora::imaging {
namespace {

// Pixels per metre, horizontal then vertical, in the info header (not in the
// old 12-byte core header).
constexpr std::size_t kDensityAt = 14 + 24;

std::int32_t Le32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 |
                                   static_cast<std::uint32_t>(p[3]) << 24);
}

void PutLe32(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i));
}

}  // namespace

void ReadBmpFile(const std::string& bytes, TIEBitmap& bitmap, ImageParams& params) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const BmpHeader header = ReadBmpHeader(data, bytes.size());
  ReserveImageMemory(header.width, header.height, 7);  // the bitmap's rows, then the picture's
  TMBitmap b;
  DecodeBmp(data, bytes.size(), b);
  if (b.Empty()) throw Exception("the BMP file holds no picture");
  MBitmapToIEBitmap(b, bitmap);
  params.sourceFormat = "bmp";
  // The header is checked complete by now.
  if (Le32(data + 14) >= 40)
    SetDensity(params, Le32(data + kDensityAt), Le32(data + kDensityAt + 4), DensityUnit::Metre);
}

void WriteBmpFile(std::string& out, const TIEBitmap& bitmap, const ImageParams& params) {
  TMBitmap b;
  IEBitmapToMBitmap(bitmap, b);
  const std::vector<std::uint8_t> bytes = EncodeBmp(b);
  out.assign(bytes.begin(), bytes.end());
  if (HasDensity(params) && out.size() >= kDensityAt + 8) {
    PutLe32(out.data() + kDensityAt, DensityPerMetre(params, params.densityX));
    PutLe32(out.data() + kDensityAt + 4, DensityPerMetre(params, params.densityY));
  }
}

}  // namespace velmora::imaging
