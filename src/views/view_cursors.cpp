/*
 * Builds the mask editor's cursors. A brush cursor is made by drawing the brush outline twice with
 * QPainter, once around the whole box and once one pixel inside it. The two drawings are then read
 * back into a one-bit mask and a one-bit bitmap for a QCursor. The fill cursor is an antialiased
 * bucket with a drop, plus a small cross for "FILLPLUS". Its hot spot sits at the drop's tip.
 */
#include "views/view_cursors.h"

#include <QBitmap>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace velmora {
namespace {

// The pixels of the shape's one-pixel outline inside `r` (no antialiasing).
QImage Outline(int size, const QRect& r, bool square) {
  // Drawing with a one-pixel pen in black on white lets the caller find the outline by
  // thresholding the red channel.
  QImage image(size, size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::NoBrush);
  // The rectangle is shrunk by one on the right and bottom because a one-pixel outline covers one
  // pixel past those edges; without it the outline would fall outside r.
  if (square)
    p.drawRect(r.adjusted(0, 0, -1, -1));
  else
    p.drawEllipse(r.adjusted(0, 0, -1, -1));
  return image;
}

QImage MonoImage(int size) {
  // Index 0 is white and index 1 is black. fill(0) clears everything to index 0, which leaves the
  // mask transparent.
  QImage m(size, size, QImage::Format_MonoLSB);
  m.setColorCount(2);
  m.setColor(0, qRgb(255, 255, 255));
  m.setColor(1, qRgb(0, 0, 0));
  m.fill(0);
  return m;
}

}  // namespace

CursorShape BrushCursorShape(int radius, bool square) {
  // The size is never below 2, so a radius of 0 or less still gives a 2 × 2 cursor.
  const int size = std::max(2 * radius, 2);
  CursorShape s{MonoImage(size), MonoImage(size)};
  const QRect whole(0, 0, size, size);
  const QImage outer = Outline(size, whole, square);
  const QImage inner = Outline(size, whole.adjusted(1, 1, -1, -1), square);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const bool o = qRed(outer.pixel(x, y)) < 128, i = qRed(inner.pixel(x, y)) < 128;
      // The mask covers both outlines, but the bitmap only the inner one. The outer ring therefore
      // shows white and the inner ring black.
      if (o || i) s.mask.setPixel(x, y, 1);
      if (i) s.bitmap.setPixel(x, y, 1);
    }
  return s;
}

QCursor BrushCursor(int radius, bool square) {
  const CursorShape s = BrushCursorShape(radius, square);
  return QCursor(QBitmap::fromImage(s.bitmap), QBitmap::fromImage(s.mask), radius, radius);
}

QImage FillCursorArt(const QString& name) {
  QImage art(32, 32, QImage::Format_ARGB32_Premultiplied);
  art.fill(Qt::transparent);
  QPainter p(&art);
  p.setRenderHint(QPainter::Antialiasing, true);
  // A tilted bucket pouring a drop whose tip is the hot spot (3, 28).
  p.translate(17, 14);
  p.rotate(-35);
  QPainterPath bucket;
  bucket.addRoundedRect(QRectF(-7, -7, 14, 15), 2, 2);
  // Each shape is drawn twice, first with a wide white pen and then with a thin black one, which
  // leaves a white rim around the black line.
  p.setPen(QPen(Qt::white, 3));
  p.drawPath(bucket);
  p.setPen(QPen(Qt::black, 1.4));
  p.setBrush(QColor(200, 200, 200));
  p.drawPath(bucket);
  p.setBrush(Qt::NoBrush);
  // Qt measures arc angles in sixteenths of a degree, so this is a half circle above the bucket.
  p.drawArc(QRectF(-5, -13, 10, 12), 0, 180 * 16);  // the handle
  // The drop is drawn in plain cursor pixels, so its tip lands exactly on (3, 28).
  p.resetTransform();
  QPainterPath drop;
  drop.moveTo(3, 28);
  drop.cubicTo(1, 24, 5, 21, 7, 17);
  drop.cubicTo(9, 21, 10, 26, 3, 28);
  p.setPen(QPen(Qt::white, 2));
  p.drawPath(drop);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(QColor(0, 0, 255));
  p.drawPath(drop);
  if (name == QLatin1String("FILLPLUS")) {
    p.setRenderHint(QPainter::Antialiasing, false);
    // A white cross of 9 × 3 and 3 × 9 pixels is drawn first, then a black cross of 7 × 1 and 1 ×
    // 7 inside it, at the lower right corner.
    p.fillRect(QRect(22, 21, 9, 3), Qt::white);
    p.fillRect(QRect(25, 18, 3, 9), Qt::white);
    p.fillRect(QRect(23, 22, 7, 1), Qt::black);
    p.fillRect(QRect(26, 19, 1, 7), Qt::black);
  }
  return art;
}

QCursor FillCursor(bool plus) {
  // The hot spot matches the drop's starting point in FillCursorArt.
  return QCursor(
      QPixmap::fromImage(FillCursorArt(plus ? QStringLiteral("FILLPLUS") : QStringLiteral("FILL"))), 3, 28);
}

}  // namespace velmora
