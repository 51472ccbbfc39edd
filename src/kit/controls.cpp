/*
 * FrameStyle holds the frame settings. Setting a shape, aspect or contrast switches the design to
 * mvShape. TMCustomControl keeps its contents margins equal to the frame thickness through
 * FrameChanged, which the constructor and every FrameProperties setter call. It paints its colour,
 * then the frame, then PaintClient over the contents rectangle. TMPanel adds a centred caption and
 * starts a form move on a left press.
 */
#include "kit/controls.h"

#include <QMouseEvent>
#include <QPainter>

#include "kit/form.h"
#include "kit/kit_font.h"

namespace velmora {

void FrameStyle::SetDesign(TMVclDesign d) {
  design = d;
  // After mvNone, switching back with SetDesign(mvShape) keeps shape and aspect at 0 until they
  // are set again.
  if (d == TMVclDesign::mvNone) shape = aspect = 0;
}
void FrameStyle::SetShape(int s) {
  shape = s;
  design = TMVclDesign::mvShape;
}
void FrameStyle::SetAspect(int a) {
  aspect = a;
  design = TMVclDesign::mvShape;
}
void FrameStyle::SetContrast(double c) {
  contrast = ClampContrast(c);
  design = TMVclDesign::mvShape;
}

QColor ParentColorOf(const QWidget* w) {
  const QWidget* p = w->parentWidget();
  return p ? p->palette().color(QPalette::Window) : w->palette().color(QPalette::Window);
}

TMCustomControl::TMCustomControl(QWidget* parent) : QWidget(parent) {
  setFont(KitFont(8));
  setFocusPolicy(Qt::NoFocus);
  // Applying the default frame here makes the margins right before the first paint.
  FrameChanged();
}

void TMCustomControl::FrameChanged() {
  const FrameThickness f = frame_.Thickness();
  setContentsMargins(f.fx, f.fy, f.fx, f.fy);
  update();
}

QColor TMCustomControl::Color() const { return color_ ? *color_ : ParentColorOf(this); }

void TMCustomControl::SetColor(const QColor& c) {
  color_ = c;
  QPalette pal = palette();
  // The Window colour is written into the palette as well, so children that follow ParentColorOf
  // take this colour.
  pal.setColor(QPalette::Window, c);
  setPalette(pal);
  update();
}

void TMCustomControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor own = Color();
  p.fillRect(rect(), own);
  // Sunken frames sink into the parent; raised ones stand out of the control.
  const QColor frameColor = frame_.design == TMVclDesign::mvFrame ? frame_.frameColor
                            : frame_.shape <= 0                   ? ParentColorOf(this)
                                                                  : own;
  PaintFrame(p, rect(), frame_.design, frame_.shape, frame_.contrast, frameColor, frame_.aspect);
  PaintClient(p, contentsRect());
}

void TMCustomControl::PaintClient(QPainter&, const QRect&) {}

TMPanel::TMPanel(QWidget* parent) : TMCustomControl(parent) {
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, QColor(0, 0, 128));
  setPalette(pal);
}

void TMPanel::PaintClient(QPainter& p, const QRect& client) {
  if (caption_.isEmpty()) return;
  p.setPen(palette().color(QPalette::WindowText));
  p.setFont(font());
  p.drawText(client, Qt::AlignCenter, caption_);
}

void TMPanel::mousePressEvent(QMouseEvent* e) {
  // The press reaches the base class only when StartFormMove declines it.
  if (e->button() == Qt::LeftButton && StartFormMove(this, e->globalPosition().toPoint())) return;
  TMCustomControl::mousePressEvent(e);
}

}  // namespace velmora
