#pragma once
// The mask editor's cursors: the brush outline drawn from the brush shape, and the
// fill tool's bucket ("FILL", and "FILLPLUS" while Shift fills a mask region).
#include <QCursor>
#include <QImage>

namespace velmora {

// The two one-bit pictures of a brush cursor of 2r × 2r pixels: where `mask` is
// set the pixel shows, black where `bitmap` is set too, white where not. The
// brush outline is white with a black outline one pixel inside it.
struct CursorShape {
  QImage bitmap;
  QImage mask;
};
CursorShape BrushCursorShape(int radius, bool square);
// Hot spot at the centre (r, r).
QCursor BrushCursor(int radius, bool square);

// The fill tool's picture by its name ("FILL" or "FILLPLUS"), 32 × 32.
QImage FillCursorArt(const QString& name);
QCursor FillCursor(bool plus);

}  // namespace velmora
