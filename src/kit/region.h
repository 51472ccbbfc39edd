#pragma once
// Window shapes from pictures: the pixels of a key colour become a region of
// one-pixel-high rectangles (the slider thumb's and other non-rectangular shapes).
#include <QImage>
#include <QRegion>
#include <functional>
#include <optional>
#include <vector>

namespace velmora {

// The rectangle list of a region, its bounds and the number of pixels it covers.
struct TQRgn {
  std::vector<QRect> rects;  // sorted by row, then by left edge; touching runs merged
  QRect bounds;
  long long count = 0;
  QRegion Region() const;
};

// Every maximal run of pixels whose channels each lie within key ± tolerance; the
// key is the top-left pixel when none is given. `onRow` is called after each row.
TQRgn RegionFromBitmap(const QImage& image, std::optional<QRgb> key = std::nullopt, int tolerance = 0,
                       const std::function<void(int row)>& onRow = {});

// The pixels that are not the key colour (the top-left pixel), moved to (x, y).
// The region is built on the first call and kept in `cache`.
QRegion OpaqueRegion(const QImage& image, std::optional<QRegion>& cache, int x, int y);

}  // namespace velmora
