/*
 * Computes and paints the bevelled frames shared by the kit's windows and editors. FrameSize gives
 * the band a frame occupies, which callers use as contents margins. PaintFrame draws into that
 * band one one-pixel ring per unit of shape, with contrast from RingContrasts fading from the
 * outside in for raised frames and from the inside out for sunken ones. FillMargins paints the
 * margin between a client rectangle and the frame, and PaintSideMarks draws small triangles inside
 * the band.
 */
#include "kit/frame.h"

#include <QPainter>
#include <algorithm>
#include <cstdlib>

#include "kit/colors.h"

namespace velmora {

FrameThickness FrameSize(TMVclDesign design, int shape, int aspect, int xMargin, int yMargin) {
  FrameThickness f;
  if (design == TMVclDesign::mvShape) {
    // |shape| is the ring count; an aspect above 1 thins the top and bottom bands, one below -1
    // the sides. Example: shape -8 and aspect 2 give fx 8 and fy 8 / 2 + 1 = 5. Other designs have
    // no frame, only the margins.
    const int e = std::abs(shape);
    f = {e, e};
    if (aspect > 1) f.fy = e / aspect + 1;
    if (aspect < -1) f.fx = e / -aspect + 1;
  } else if (design == TMVclDesign::mvFrame) {
    f = {1, 1};
  }
  f.fx += xMargin;
  f.fy += yMargin;
  return f;
}

double ClampContrast(double contrast) { return std::clamp(contrast, 0.0, 1.0); }

std::vector<double> RingContrasts(int rings, double contrast) {
  std::vector<double> out;
  const int e = std::abs(rings);
  double t = contrast;
  for (int k = 0; k < e; ++k) {
    out.push_back(t);
    // Each ring is 1 - 3.5/e as strong as the one before. Example: 8 rings at 0.6 give 0.6,
    // 0.3375, 0.1898 and so on.
    t *= 1.0 - 3.5 / e;
  }
  return out;
}

namespace {

// One bevel ring on the rectangle [l, r) × [t, b): right and bottom first, then
// left and top, so the light edges own the corners they share with the dark ones.
void Ring(QPainter& p, int l, int t, int r, int b, const QColor& light, const QColor& dark) {
  // An empty rectangle draws nothing, so rings past the centre of a small widget are skipped.
  if (r <= l || b <= t) return;
  p.fillRect(r - 1, t, 1, b - t, dark);
  p.fillRect(l, b - 1, r - l, 1, dark);
  p.fillRect(l, t, 1, b - t, light);
  p.fillRect(l, t, r - l, 1, light);
}

}  // namespace

void PaintFrame(QPainter& p, const QRect& rect, TMVclDesign design, int shape, double contrast,
                const QColor& color, int aspect) {
  int l = rect.left(), t = rect.top(), r = rect.right() + 1, b = rect.bottom() + 1;
  if (design == TMVclDesign::mvFrame) {
    Ring(p, l, t, r, b, color, color);
    return;
  }
  if (design != TMVclDesign::mvShape || shape == 0) return;
  const int e = std::abs(shape);
  const bool raised = shape > 0;
  int step = 1;
  if (!raised) {
    // Start at the innermost ring and grow outwards.
    int sx = e - 1, sy = e - 1;
    // A sunken frame starts at the innermost offset, which is FrameSize's thickness less one on
    // each axis: e - 1 on the full axis and e / |aspect| on the thinned one.
    if (aspect > 0) sy = e / aspect;
    if (aspect < 0) sx = e / -aspect;
    l += sx, r -= sx, t += sy, b -= sy;
    step = -1;
  }
  const TColor c = FromQColor(color);
  const std::vector<double> shades = RingContrasts(e, contrast);
  for (int k = 0; k < e; ++k) {
    // shades[0] is strongest, so the strongest ring is outermost when raised and innermost when
    // sunken.
    const QColor lightEdge = ToQColor(BlendColor(c, clWhite, shades[k]));
    const QColor darkEdge = ToQColor(BlendColor(c, clBlack, shades[k]));
    if (raised)
      Ring(p, l, t, r, b, lightEdge, darkEdge);
    else
      Ring(p, l, t, r, b, darkEdge, lightEdge);
    // On the thinned axis the rectangle steps only on every |aspect|-th ring; the rings in between
    // overpaint the previous one on that side.
    const bool skipX = aspect < 0 && k % -aspect != 0;
    const bool skipY = aspect > 0 && k % aspect != 0;
    if (!skipX) l += step, r -= step;
    if (!skipY) t += step, b -= step;
  }
}

void FillMargins(QPainter& p, const QRect& client, int xMargin, int yMargin, const QColor& color) {
  if (xMargin <= 0 && yMargin <= 0) return;
  QRect outer = client.adjusted(-std::max(xMargin, 0), -std::max(yMargin, 0), std::max(xMargin, 0),
                                std::max(yMargin, 0));
  p.save();
  // Clipping out the client leaves the text area unpainted, and save/restore removes the clip
  // afterwards.
  p.setClipRegion(QRegion(outer).subtracted(QRegion(client)));
  p.fillRect(outer, color);
  p.restore();
}

void PaintSideMarks(QPainter& p, const QRect& rect, TMVclDesign design, int shape, int aspect, int sides,
                    const QColor& color) {
  if (design != TMVclDesign::mvShape || shape == 0) return;
  const FrameThickness f = FrameSize(design, shape, aspect);
  // The triangle has n + 1 lines and fits the thinner band.
  const int n = std::min(f.fx, f.fy) - 1;
  if (n < 0) return;
  const int cx = rect.left() + rect.width() / 2, cy = rect.top() + rect.height() / 2;
  // Line i of the triangle has length 2i + 1; the tip (i = 0) lies nearest the edge.
  for (int i = 0; i <= n; ++i) {
    const int len = 2 * i + 1;
    // The offset f.fx - 1 - n puts the widest line on the innermost pixel of the band. Example: fx
    // 8 and fy 5 give n 4, with lines at x 3 to 7 and the last 9 long.
    if (sides & smLeft) p.fillRect(rect.left() + (f.fx - 1 - n) + i, cy - i, 1, len, color);
    if (sides & smRight) p.fillRect(rect.right() - (f.fx - 1 - n) - i, cy - i, 1, len, color);
    if (sides & smTop) p.fillRect(cx - i, rect.top() + (f.fy - 1 - n) + i, len, 1, color);
    if (sides & smBottom) p.fillRect(cx - i, rect.bottom() - (f.fy - 1 - n) - i, len, 1, color);
  }
}

}  // namespace velmora
