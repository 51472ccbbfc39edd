#include "views/screen_image.h"

namespace velmora {

void BitmapPartToImage(const TMBitmap& bitmap, int x, int y, int w, int h, QImage& out) {
  if (out.width() != w || out.height() != h || out.format() != QImage::Format_RGB32)
    out = QImage(w, h, QImage::Format_RGB32);
  const int bpp = bitmap.BytesPerPixel();
  for (int row = 0; row < h; ++row) {
    const std::uint8_t* in = bitmap.ScanLine(y + row) + static_cast<std::ptrdiff_t>(x) * bpp;
    auto* o = reinterpret_cast<QRgb*>(out.scanLine(row));
    if (bpp == 1) {
      for (int i = 0; i < w; ++i) o[i] = 0xFF000000u | (in[i] * 0x010101u);
    } else {
      for (int i = 0; i < w; ++i, in += bpp) o[i] = 0xFF000000u | (in[2] << 16) | (in[1] << 8) | in[0];
    }
  }
}

}  // namespace velmora
