#pragma once
// The kit's shaped frames: a stack of one-pixel bevel rings around every control,
// shaded from the outer (raised) or inner (sunken) edge, or a plain line.
#include <QColor>
#include <QRect>
#include <vector>

class QPainter;

namespace velmora {

enum class TMVclDesign { mvNone, mvFrame, mvShape };

struct FrameThickness {
  int fx = 0;  // left and right band
  int fy = 0;  // top and bottom band
  friend bool operator==(const FrameThickness&, const FrameThickness&) = default;
};

// Shape S rings (positive raised, negative sunken); aspect a > 1 thins the top and
// bottom bands (|S| div a + 1), a < -1 the left and right ones; margins are added.
FrameThickness FrameSize(TMVclDesign design, int shape, int aspect, int xMargin = 0, int yMargin = 0);

// Contrast values are kept within 0..1.
double ClampContrast(double contrast);

// The shading of each ring, outermost drawn first: t, then t·(1 - 3.5/e) per ring.
// With few rings the factor is negative and the shading alternates with none.
std::vector<double> RingContrasts(int rings, double contrast);

// The frame on `rect` (the control's whole rectangle) in `color`.
void PaintFrame(QPainter& p, const QRect& rect, TMVclDesign design, int shape, double contrast,
                const QColor& color, int aspect);

// Margin bands in `color` around `client` (the rectangle inside frame and margins).
void FillMargins(QPainter& p, const QRect& client, int xMargin, int yMargin, const QColor& color);

// Sides of PaintSideMarks.
enum SideMark { smLeft = 1, smTop = 2, smRight = 4, smBottom = 8 };
// Small triangles pointing outward, centred on the chosen sides inside the frame.
void PaintSideMarks(QPainter& p, const QRect& rect, TMVclDesign design, int shape, int aspect, int sides,
                    const QColor& color);

}  // namespace velmora
