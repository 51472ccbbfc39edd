/*
 * Builds window shapes from pictures by scanning each row for runs of pixels close to a key colour
 * and storing each run as a one-pixel-high rectangle. Region turns that list into a QRegion, and
 * OpaqueRegion keeps the complement of the key-colour pixels in a caller-owned cache.
 */
#include "kit/region.h"

#include <cstdlib>

namespace velmora {

QRegion TQRgn::Region() const {
  QRegion r;
  r.setRects(rects.data(), static_cast<int>(rects.size()));
  return r;
}

TQRgn RegionFromBitmap(const QImage& source, std::optional<QRgb> key, int tolerance,
                       const std::function<void(int row)>& onRow) {
  TQRgn out;
  if (source.isNull()) return out;
  // Converting to RGB32 lets each scan line be read as an array of QRgb; the key falls back to the
  // converted top-left pixel.
  const QImage image = source.convertToFormat(QImage::Format_RGB32);
  const QRgb k = key ? *key : image.pixel(0, 0);
  const auto matches = [&](QRgb c) {
    return std::abs(qRed(c) - qRed(k)) <= tolerance && std::abs(qGreen(c) - qGreen(k)) <= tolerance &&
           std::abs(qBlue(c) - qBlue(k)) <= tolerance;
  };
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    // x moves either one pixel past a non-matching pixel or to the end of a run, so a run of
    // matches at x = 3..5 gives the rectangle (3, y, 3, 1) and adds 3 to count.
    for (int x = 0; x < image.width();) {
      if (!matches(row[x])) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < image.width() && matches(row[x])) ++x;
      out.rects.emplace_back(start, y, x - start, 1);
      out.count += x - start;
      out.bounds = out.bounds.united(out.rects.back());
    }
    if (onRow) onRow(y);
  }
  return out;
}

QRegion OpaqueRegion(const QImage& image, std::optional<QRegion>& cache, int x, int y) {
  // The cache is filled only while empty, so a changed image keeps the old region until the caller
  // resets the optional.
  if (!cache) cache = QRegion(image.rect()).subtracted(RegionFromBitmap(image).Region());
  return cache->translated(x, y);
}

}  // namespace velmora
