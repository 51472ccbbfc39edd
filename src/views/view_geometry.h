#pragma once
// Where a zoomed picture lies in a view's client area, and the zoom ladder of the
// mouse wheel. Every conversion between screen and image pixels happens here.
#include "support/geometry.h"

namespace velmora {

// The displayed image rectangle in client pixels.
struct ViewRect {
  int left = 0, top = 0, width = 0, height = 0;
  friend bool operator==(const ViewRect&, const ViewRect&) = default;
  bool Contains(int x, int y) const { return x >= left && y >= top && x < left + width && y < top + height; }
};

// The zoom that fits the picture into the client area; a client side below 1 is
// replaced by the other. 0 for an empty picture.
double FitZoom(int pictureWidth, int pictureHeight, int clientWidth, int clientHeight);

// An explicit zoom kept within the bounds.
double ClampZoom(double zoom, double minZoom, double maxZoom);

// The zoomed extent of a picture side: round(size · zoom).
int ZoomedExtent(int size, double zoom);

// The picture centred in the client area and shifted by the pan (screen pixels).
ViewRect PlaceImage(int pictureWidth, int pictureHeight, double zoom, int clientWidth, int clientHeight,
                    int xPan, int yPan);

// After a wheel zoom: the new rectangle keeps the image point under the mouse
// (mx, my) where it was in the previous rectangle; xPan and yPan get the pan that
// PlaceImage turns into that rectangle.
ViewRect PlaceAroundPoint(const ViewRect& previous, int mx, int my, int newWidth, int newHeight,
                          int clientWidth, int clientHeight, int& xPan, int& yPan);

// The next zoom of the wheel. Below the centre the zoom moves on the ladder
// centre · 2^(k / steps), above it in whole numbers. Steps below 1 count as 1.
double WheelZoom(double zoom, int steps, int centre, bool zoomIn);

// A pan given in image pixels, in screen pixels: round(value · zoom).
int PanFromImage(int value, double zoom);

// The image pixel under a client point: ((x − left) / zoom, (y − top) / zoom),
// each rounded; the point itself when the zoom is 0.
TPoint ScreenToImage(TPoint p, const ViewRect& image, double zoom);
// The client point of an image pixel's top-left corner: round(x · zoom + left).
TPoint ImageToScreen(TPoint p, const ViewRect& image, double zoom);
// The client rectangle covering an image rectangle, widened to whole pixels.
TRect ImageRectToScreen(const TRect& r, const ViewRect& image, double zoom);

// The picture pixels a client rectangle shows, widened by one pixel on every side
// (magnification reads neighbours) and kept inside the picture.
TRect ClientRectToImage(const TRect& r, const ViewRect& image, int pictureWidth, int pictureHeight);

// Sides where the image is cut by the client area: 1 left, 2 top, 4 right, 8 bottom.
int EdgeFlags(const ViewRect& image, int clientWidth, int clientHeight);

// The screen radius of the brush in image pixels at this zoom: round(radius / zoom).
int BrushImageRadius(int screenRadius, double zoom);

}  // namespace velmora
