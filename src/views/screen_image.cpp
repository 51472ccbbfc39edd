/*
 * Moves pixels between the program's 8-bit pixel descriptors and Qt images. BitmapPartToImage
 * turns a rectangle of planes into opaque RGB32 pixels for painting. BitmapFromImage turns any
 * QImage into a 24-bit bitmap.
 */
#include "views/screen_image.h"

namespace velmora {

void BitmapPartToImage(const TISB& picture, int x, int y, int w, int h, QImage& out) {
  if (out.width() != w || out.height() != h || out.format() != QImage::Format_RGB32)
    out = QImage(w, h, QImage::Format_RGB32);
  // XStep is the byte distance between neighbouring pixels of one plane. Each plane's row start
  // comes from ISBPixelAddr.
  const std::ptrdiff_t step = picture.XStep;
  for (int row = 0; row < h; ++row) {
    const std::uint8_t* r = ISBPixelAddr(picture, x, y + row, 0);
    auto* o = reinterpret_cast<QRgb*>(out.scanLine(row));
    if (picture.ColorsPerPixel == 1) {
      // Multiplying the grey byte by 0x010101 copies it into red, green and blue; 0x80 becomes
      // 0x808080.
      for (int i = 0; i < w; ++i, r += step) o[i] = 0xFF000000u | (*r * 0x010101u);
    } else {
      // Planes 0, 1 and 2 become red, green and blue. A fourth plane is not read.
      const std::uint8_t* g = ISBPixelAddr(picture, x, y + row, 1);
      const std::uint8_t* b = ISBPixelAddr(picture, x, y + row, 2);
      for (int i = 0; i < w; ++i, r += step, g += step, b += step)
        o[i] = 0xFF000000u | (*r << 16) | (*g << 8) | *b;
    }
  }
}

TMBitmap BitmapFromImage(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  TMBitmap b(rgb.width(), rgb.height(), TPixelFormat::pf24bit);
  for (int y = 0; y < rgb.height(); ++y) {
    const uchar* in = rgb.constScanLine(y);
    std::uint8_t* out = b.ScanLine(y);
    for (int x = 0; x < rgb.width(); ++x) {
      // RGB888 rows hold R, G, B, and the bitmap's bytes are written in the reverse order, B, G,
      // R.
      out[3 * x] = in[3 * x + 2];
      out[3 * x + 1] = in[3 * x + 1];
      out[3 * x + 2] = in[3 * x];
    }
  }
  b.Changed();
  return b;
}

}  // namespace velmora
