/*
 * Pure functions that place a zoomed picture in a client area and convert between client and image
 * pixels. PlaceImage centres the picture and adds the pan. PlaceAroundPoint works backwards from a
 * wanted rectangle to the pan that PlaceImage would turn into it, which keeps the point under the
 * mouse fixed during a wheel zoom. WheelZoom gives the next step of the wheel. Rounding goes
 * through Near32 in each function.
 */
#include "views/view_geometry.h"

#include <algorithm>
#include <cmath>

#include "support/near.h"

namespace velmora {

double FitZoom(int pictureWidth, int pictureHeight, int clientWidth, int clientHeight) {
  // Example: a 400 × 300 picture in a 200 × 200 client gives min(200/300, 200/400) = 0.5.
  if (pictureWidth <= 0 || pictureHeight <= 0) return 0;
  if (clientWidth < 1) clientWidth = clientHeight;
  if (clientHeight < 1) clientHeight = clientWidth;
  return std::min(static_cast<double>(clientHeight) / pictureHeight,
                  static_cast<double>(clientWidth) / pictureWidth);
}

double ClampZoom(double zoom, double minZoom, double maxZoom) {
  // The maximum is applied first and the minimum last, so if minZoom is above maxZoom the result
  // is minZoom.
  if (zoom > maxZoom) zoom = maxZoom;
  if (zoom < minZoom) zoom = minZoom;
  return zoom;
}

int ZoomedExtent(int size, double zoom) { return Near32(size * zoom); }

ViewRect PlaceImage(int pictureWidth, int pictureHeight, double zoom, int clientWidth, int clientHeight,
                    int xPan, int yPan) {
  ViewRect r;
  r.width = ZoomedExtent(pictureWidth, zoom);
  r.height = ZoomedExtent(pictureHeight, zoom);
  // Example: a 300-pixel picture side in a 500-pixel client starts at 100; the pan is then added.
  r.left = Near32((clientWidth - r.width) / 2.0) + xPan;
  r.top = Near32((clientHeight - r.height) / 2.0) + yPan;
  return r;
}

ViewRect PlaceAroundPoint(const ViewRect& previous, int mx, int my, int newWidth, int newHeight,
                          int clientWidth, int clientHeight, int& xPan, int& yPan) {
  // fx is where the mouse sits across the old rectangle. With left 100, width 200 and mx 150 it is
  // 0.25. An old rectangle with no width gives 0, which puts the new rectangle's left edge at the
  // mouse.
  const double fx = previous.width > 0 ? static_cast<double>(mx - previous.left) / previous.width : 0;
  const double fy = previous.height > 0 ? static_cast<double>(my - previous.top) / previous.height : 0;
  // Continuing the example: a new width of 400 gives left = 150 − 100 = 50. In a 500-wide client,
  // centring also gives 50, so xPan comes out as 0.
  ViewRect r{Near32(mx - newWidth * fx), Near32(my - newHeight * fy), newWidth, newHeight};
  // The centring uses the same rounding as PlaceImage, so the point stays exactly put.
  xPan = r.left - Near32((clientWidth - newWidth) / 2.0);
  yPan = r.top - Near32((clientHeight - newHeight) / 2.0);
  return r;
}

double WheelZoom(double zoom, int steps, int centre, bool zoomIn) {
  steps = std::max(steps, 1);
  // a is the factor of one step of the ladder, and b is the factor of half a step.
  const double a = std::pow(2.0, 1.0 / steps);
  const double b = std::pow(2.0, 1.0 / (2.0 * steps));  // half a step
  const double c = centre;
  if (!zoomIn) {
    // When zooming out above the centre, the zoom drops by 1 but not below the centre.
    if (c < zoom) return std::max(c, zoom - 1);
    double e = c;
    while (e / b > zoom) e /= a;
    return e / a;
  }
  // When zooming in at or above the centre, the result is zoom + 1 rounded with Near, so 2 becomes
  // 3.
  if (c <= zoom) return static_cast<double>(Near(zoom + 1));
  double e = c;
  while (e / (a * b) > zoom) e /= a;
  return e;
}

int PanFromImage(int value, double zoom) { return Near32(value * zoom); }

TPoint ScreenToImage(TPoint p, const ViewRect& image, double zoom) {
  // A zoom of 0 returns the point unchanged, which avoids a division by zero.
  if (zoom == 0) return p;
  return TPoint{Near32((p.x - image.left) / zoom), Near32((p.y - image.top) / zoom)};
}

TPoint ImageToScreen(TPoint p, const ViewRect& image, double zoom) {
  return TPoint{Near32(p.x * zoom + image.left), Near32(p.y * zoom + image.top)};
}

TRect ImageRectToScreen(const TRect& r, const ViewRect& image, double zoom) {
  // Left and top are rounded down and right and bottom up, so partly covered pixels are included.
  // For example, Left 3 at zoom 1.5 with image.left 10 gives 14.5, which becomes 14.
  return TRect{static_cast<std::int32_t>(std::floor(r.Left * zoom + image.left)),
               static_cast<std::int32_t>(std::floor(r.Top * zoom + image.top)),
               static_cast<std::int32_t>(std::ceil(r.Right * zoom + image.left)),
               static_cast<std::int32_t>(std::ceil(r.Bottom * zoom + image.top))};
}

TRect ClientRectToImage(const TRect& r, const ViewRect& image, int pictureWidth, int pictureHeight) {
  if (image.width <= 0 || image.height <= 0) return TRect{};
  // The scales come from the displayed size, not from the zoom, so they agree with the rounding
  // already applied in ZoomedExtent.
  const double sx = static_cast<double>(pictureWidth) / image.width;
  const double sy = static_cast<double>(pictureHeight) / image.height;
  const TRect wide{static_cast<std::int32_t>(std::floor((r.Left - image.left) * sx)) - 1,
                   static_cast<std::int32_t>(std::floor((r.Top - image.top) * sy)) - 1,
                   static_cast<std::int32_t>(std::ceil((r.Right - image.left) * sx)) + 1,
                   static_cast<std::int32_t>(std::ceil((r.Bottom - image.top) * sy)) + 1};
  return TRect{std::max(wide.Left, 0), std::max(wide.Top, 0), std::min(wide.Right, pictureWidth),
               std::min(wide.Bottom, pictureHeight)};
}

int EdgeFlags(const ViewRect& image, int clientWidth, int clientHeight) {
  int flags = 0;
  // Example: an image at left −10 with its right edge inside the client gives flags 1.
  if (image.left < 0) flags |= 1;
  if (image.top < 0) flags |= 2;
  if (image.left + image.width > clientWidth) flags |= 4;
  if (image.top + image.height > clientHeight) flags |= 8;
  return flags;
}

int BrushImageRadius(int screenRadius, double zoom) {
  // A zoom of 0 or less returns the radius unchanged; otherwise a radius of 10 at zoom 2 gives 5.
  if (zoom <= 0) return screenRadius;
  return Near32(screenRadius / zoom);
}

}  // namespace velmora
