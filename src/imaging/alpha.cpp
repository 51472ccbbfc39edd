// The alpha plane a source carries beside its picture.
#include <algorithm>
#include <cstring>

#include "imaging/codecs.h"

namespace velmora::imaging {

void KeepAlpha(ImageParams& params, std::vector<std::uint16_t> alpha) {
  // An all-opaque plane, every sample 0xFFFF, is stored empty, so HasAlpha is false and writers
  // leave alpha out; an empty input stays empty.
  if (std::all_of(alpha.begin(), alpha.end(), [](std::uint16_t a) { return a == 0xFFFF; })) alpha.clear();
  params.alpha = std::move(alpha);
}

bool HasAlpha(const ImageParams& params, const TIEBitmap& bitmap) {
  // The plane counts only while its size equals the bitmap's pixel count, so a bitmap whose size
  // has changed since is treated as having none.
  return !bitmap.Empty() && params.alpha.size() == static_cast<std::size_t>(bitmap.Width()) *
                                                       static_cast<std::size_t>(bitmap.Height());
}

// Expects HasAlpha to hold, since it reads row y of the plane without checking. With wide, 8-bit
// samples are multiplied by 257 so that 255 becomes 65535; otherwise 16-bit colour and alpha keep
// their high byte.
void RgbaRow(const TIEBitmap& bitmap, const ImageParams& params, int y, bool wide, std::uint8_t* out) {
  const int width = bitmap.Width();
  const std::uint16_t* alpha = params.alpha.data() + static_cast<std::size_t>(y) * width;
  const bool source16 = bitmap.PixelFormat() == TIEPixelFormat::ie48RGB;
  if (wide) {
    auto* o = reinterpret_cast<std::uint16_t*>(out);
    for (int x = 0; x < width; ++x, o += 4) {
      for (int c = 0; c < 3; ++c)
        o[c] = source16 ? bitmap.ScanLine16(y)[3 * x + c]
                        : static_cast<std::uint16_t>(bitmap.ScanLine(y)[3 * x + c] * 257);
      o[3] = alpha[x];
    }
    return;
  }
  for (int x = 0; x < width; ++x, out += 4) {
    for (int c = 0; c < 3; ++c)
      out[c] = source16 ? static_cast<std::uint8_t>(bitmap.ScanLine16(y)[3 * x + c] >> 8)
                        : bitmap.ScanLine(y)[3 * x + c];
    out[3] = static_cast<std::uint8_t>(alpha[x] >> 8);
  }
}

TIEBitmap FlattenOverWhite(const TIEBitmap& bitmap, const ImageParams& params) {
  const int width = bitmap.Width(), height = bitmap.Height();
  TIEBitmap out(width, height, bitmap.PixelFormat());
  for (int y = 0; y < height; ++y) {
    const std::uint16_t* alpha = params.alpha.data() + static_cast<std::size_t>(y) * width;
    if (bitmap.PixelFormat() == TIEPixelFormat::ie48RGB) {
      const std::uint16_t* in = bitmap.ScanLine16(y);
      std::uint16_t* o = out.ScanLine16(y);
      for (int i = 0; i < 3 * width; ++i) {
        // 64-bit because in times a and 65535 times (65535 - a) each approach 2^32, and their sum
        // does not fit in 32 bits.
        const std::uint64_t a = alpha[i / 3];
        o[i] = static_cast<std::uint16_t>((in[i] * a + 65535 * (65535 - a) + 32767) / 65535);
      }
      continue;
    }
    const std::uint8_t* in = bitmap.ScanLine(y);
    std::uint8_t* o = out.ScanLine(y);
    // At the picture's own 8 bits, so that 8-bit alpha composites exactly.
    for (int i = 0; i < 3 * width; ++i) {
      const unsigned a = alpha[i / 3] >> 8;
      // Composites over white with rounding: a sample of 0 at alpha 128 gives (0 + 255 * 127 +
      // 127) / 255 = 127.
      o[i] = static_cast<std::uint8_t>((in[i] * a + 255 * (255 - a) + 127) / 255);
    }
  }
  return out;
}

}  // namespace velmora::imaging
