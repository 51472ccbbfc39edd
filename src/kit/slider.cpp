/*
 * Implements the slider around one internal position, pos_, which stays clamped to Min..Max; with
 * the mid mapping on, the shown value is curve_ applied to pos_. SetPosition is the path that
 * mouse, keys, SetValue and the editor all use to change pos_: it writes the value into the bound
 * editor and emits Changed. The editor reports back through SyncFromEdit, which acts only when the
 * two disagree, so the pair does not echo forever. Painting derives the bar and thumb rectangles
 * from the artwork sizes and pos_.
 */
#include "kit/slider.h"

#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "kit/artwork.h"
#include "kit/colors.h"
#include "kit/edit.h"
#include "kit/hint_box.h"
#include "support/near.h"
#include "support/string_utils.h"

namespace velmora {

TMSlider::TMSlider(QWidget* parent) : TMCustomControl(parent) {
  SetDesign(TMVclDesign::mvShape);
  SetShape(0);
  SetShapeaspect(0);
  SetColor(ToQColor(12895171));
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setGeometry(5, 5, 200, 18);
}

TMSlider::~TMSlider() {
  // Unbinds the editor so it no longer points at a slider being destroyed.
  if (edit_) edit_->SetSlider(nullptr);
}

void TMSlider::SetDataSpec(TMSliderDataSpec k) {
  if (k == kind_) return;
  kind_ = k;
  if (edit_) {
    // Clearing edit_ first defeats SetEdit's same-editor guard, so re-binding pushes the new data
    // kind and value into the editor.
    TMEdit* e = edit_;
    edit_ = nullptr;
    SetEdit(e);
  }
}

void TMSlider::SetSliderType(TMSliderType t) {
  type_ = t;
  update();
}

void TMSlider::SetEdit(TMEdit* e) {
  if (edit_ == e) return;
  TMEdit* old = edit_;
  edit_ = e;
  // The old editor is unbound only if it still names this slider as its own.
  if (old && old->Slider() == this) old->SetSlider(nullptr);
  if (!e) return;
  e->SetMinimum(min_);
  e->SetMaximum(max_);
  e->SetDataSpec(kind_ == TMSliderDataSpec::slFixed ? TDataSpec::dsFixed : TDataSpec::dsInteger);
  if (kind_ == TMSliderDataSpec::slFixed)
    e->SetDatR(Position());
  else
    e->SetDatI(static_cast<std::int32_t>(Near(Position())));
  e->SetSlider(this);
}

void TMSlider::SyncFromEdit(TMEdit* e) {
  if (e != edit_) return;
  if (kind_ == TMSliderDataSpec::slFixed) {
    // For slFixed the two-decimal text is compared with the editor's text, so a value that already
    // shows the same does not move the thumb: position 1.234 shows "1.23", and an editor holding
    // "1.23" changes nothing.
    const QString shown = QString::number(Position(), 'f', 2);
    if (shown != e->text().trimmed()) SetPosition(PosFromValue(e->DatR()));
  } else if (Position() != e->DatI()) {
    SetPosition(PosFromValue(e->DatI()));
  }
}

void TMSlider::SetUseMid(bool on) {
  // A Mid not strictly inside Min..Max leaves useMid_ as it was.
  if (on && !(min_ < mid_ && mid_ < max_)) return;
  if (on) curve_ = BuildMidCurve(min_, mid_, max_);
  useMid_ = on;
  update();
}

void TMSlider::SetMid(double v) {
  mid_ = v;
  // Clearing useMid_ first means an out-of-range Mid switches the mapping off instead of keeping
  // the old curve.
  useMid_ = false;
  SetUseMid(min_ < mid_ && mid_ < max_);
}

void TMSlider::SetMin(double v) {
  min_ = v;
  // A Mid that falls below the new Min is moved halfway: range 0..100 with Mid 20 and SetMin(30)
  // gives Mid 65.
  if (useMid_ && mid_ < min_) SetMid(min_ + (max_ - min_) / 2);
  if (edit_) edit_->SetMinimum(min_);
  if (pos_ < min_) SetPosition(static_cast<double>(Near(min_)));
  update();
}

void TMSlider::SetMax(double v) {
  max_ = v;
  if (edit_) edit_->SetMaximum(max_);
  if (pos_ > max_) SetPosition(static_cast<double>(Near(max_)));
  update();
}

double TMSlider::ValueFromPos(double x) const { return useMid_ ? curve_.ValueFromPos(float(x)) : x; }
double TMSlider::PosFromValue(double v) const { return useMid_ ? curve_.PosFromValue(float(v)) : v; }

// The thumb's value is the curve applied to pos_; slInteger rounds it.
double TMSlider::Position() const {
  const double v = ValueFromPos(pos_);
  return kind_ == TMSliderDataSpec::slInteger ? static_cast<double>(Near(v)) : v;
}

void TMSlider::SetPosition(double x) {
  // The upper bound max(min_, max_) keeps std::clamp's requirement that low ≤ high when Max is
  // below Min.
  x = std::clamp(x, min_, std::max(min_, max_));
  // The hook may change x after clamping; its result is used as it is.
  if (BeforePosChange) BeforePosChange(this, x);
  prev_ = pos_;
  pos_ = x;
  if (edit_) {
    if (kind_ == TMSliderDataSpec::slFixed) {
      // The editor is written only when its value differs, which keeps its own change report from
      // re-entering here.
      if (Position() != edit_->DatR()) edit_->SetDatR(Position());
    } else if (Near(Position()) != edit_->DatI()) {
      edit_->SetDatI(static_cast<std::int32_t>(Near(Position())));
    }
  }
  update();
  // update runs on every call, but Changed only when pos_ actually moved.
  if (pos_ != prev_) emit Changed();
}

void TMSlider::SetValue(double v) {
  // With the mid mapping and an editor, v equal to the position of the editor's current value is
  // taken as a position; any other v is taken as a value and mapped to its position.
  if (useMid_ && edit_) {
    const double current = kind_ == TMSliderDataSpec::slFixed ? edit_->DatR() : edit_->DatI();
    if (v != PosFromValue(current)) v = PosFromValue(v);
  }
  SetPosition(v);
}

double TMSlider::DefaultValue() const {
  double designed = 0;
  if (edit_) {
    try {
      // The editor's designed text is parsed loosely; text that fails to parse gives 0. The result
      // is a position, not a value.
      designed = StrToFloatLoose(edit_->InitialText().toStdString());
    } catch (const std::exception&) {
      designed = 0;
    }
  }
  const double p = PosFromValue(designed);
  return kind_ == TMSliderDataSpec::slInteger ? static_cast<double>(Near(p)) : p;
}

QPixmap TMSlider::Art(const char* name) const {
  return KitArt(QString::fromLatin1(name), devicePixelRatioF());
}

QRect TMSlider::BarRect() const {
  // The bar's height comes from the artwork chosen by the slider type, and the bar is centred
  // vertically in the contents rectangle.
  const char* bar = type_ == TMSliderType::slSlim  ? "SLIDERBARSMALL"
                    : type_ == TMSliderType::slFat ? "SLIDERBAR"
                                                   : "SLIDERBARMIDDLE";
  const int h = KitArtSize(QString::fromLatin1(bar)).height();
  const QRect c = contentsRect();
  return {c.left(), c.top() + (c.height() - h) / 2, c.width(), h};
}

QRect TMSlider::ThumbRect() const {
  const QSize ts = KitArtSize(QStringLiteral("SLIDERTHUMB"));
  const QRect bar = BarRect();
  constexpr int edge = 1;  // the end marks
  int left = thumbLeft_;
  // The thumb moves over the bar width less both end marks and its own width: bar left 0, width
  // 200, thumb width 10 and pos_ 50 in 0..100 give 0 + 1 + 0.5 × 188 = 95. With Min equal to Max
  // the last left edge is reused, hence the cache.
  if (max_ != min_)
    left = static_cast<int>(
        Near(bar.left() + edge + (pos_ - min_) / (max_ - min_) * (bar.width() - 2 * edge - ts.width())));
  const_cast<TMSlider*>(this)->thumbLeft_ = left;
  return {left, bar.top() + (bar.height() - ts.height()) / 2, ts.width(), ts.height()};
}

double TMSlider::PosFromX(int x) const {
  // A linear map over the bar width with no clamping and no curve; SetPosition clamps later. Width
  // 200, x 50 and range 0..100 give 25.
  const int w = BarRect().width() > 0 ? BarRect().width() : width();
  return min_ + double(x) / w * (max_ - min_);
}

QString TMSlider::HintText(double pos) const {
  const double v = ValueFromPos(pos);
  return kind_ == TMSliderDataSpec::slInteger ? QString::number(Near(v)) : QString::number(v, 'f', 1);
}

void TMSlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The background is painted only when not transparent, and transparent_ starts true.
  if (!transparent_) p.fillRect(rect(), Color());
  const QRect bar = BarRect();
  const char* barName = type_ == TMSliderType::slSlim  ? "SLIDERBARSMALL"
                        : type_ == TMSliderType::slFat ? "SLIDERBAR"
                                                       : "SLIDERBARMIDDLE";
  p.drawTiledPixmap(bar, Art(barName));
  const QColor mark = ToQColor(16736352);
  p.fillRect(bar.left(), bar.top(), 1, bar.height(), mark);
  p.fillRect(bar.right(), bar.top(), 1, bar.height(), mark);
  // The thumb's look depends on the enabled and focus states, which is why the focus and
  // enabled-change handlers repaint.
  const char* thumb = !isEnabled() ? "SLIDERGRAY" : hasFocus() ? "SLIDERTHUMBFOC" : "SLIDERTHUMB";
  p.drawPixmap(ThumbRect().topLeft(), Art(thumb));
}

void TMSlider::Step(double delta) {
  // The step is added to the value, not to the position, and mapped back, so with the mid mapping
  // steps are in value units.
  const float v = float(Position()) + float(delta);
  SetPosition(PosFromValue(v));
}

void TMSlider::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_PageUp:
      Step(lineSizeBig_);
      break;
    case Qt::Key_PageDown:
      Step(-lineSizeBig_);
      break;
    case Qt::Key_Left:
    case Qt::Key_Down:
      Step(-lineSize_);
      break;
    case Qt::Key_Up:
    case Qt::Key_Right:
      Step(lineSize_);
      break;
    default:
      TMCustomControl::keyPressEvent(e);
  }
}

void TMSlider::mousePressEvent(QMouseEvent* e) {
  setFocus(Qt::MouseFocusReason);
  // A right click only takes the focus.
  if (e->button() == Qt::RightButton) return;
  SetPosition(PosFromX(int(e->position().x()) - BarRect().left()));
}

void TMSlider::mouseMoveEvent(QMouseEvent* e) {
  const int x = int(e->position().x());
  if (e->buttons() & Qt::LeftButton) {
    SetPosition(PosFromX(x - BarRect().left()));
    return;
  }
  // The hint is shown only while no button is held and only when the pointer reached a new x;
  // leaveEvent resets lastHintX_ so that re-entering at the same x shows it again.
  if (e->buttons() == Qt::NoButton && showHintBox_ && x != lastHintX_) {
    lastHintX_ = x;
    ShowSliderHint(this, HintText(PosFromX(x - BarRect().left())), mapToGlobal(QPoint(x, 0)));
  }
}

void TMSlider::leaveEvent(QEvent* e) {
  lastHintX_ = -1;
  TMCustomControl::leaveEvent(e);
}

void TMSlider::focusInEvent(QFocusEvent* e) {
  TMCustomControl::focusInEvent(e);
  update();
}

void TMSlider::focusOutEvent(QFocusEvent* e) {
  TMCustomControl::focusOutEvent(e);
  update();
}

void TMSlider::changeEvent(QEvent* e) {
  if (e->type() == QEvent::EnabledChange) update();
  TMCustomControl::changeEvent(e);
}

}  // namespace velmora
