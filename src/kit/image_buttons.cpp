/*
 * Picture buttons switch between up to six pixmaps by state. ShowRest picks the resting picture
 * from down_ or the tri-state counter, Press shows the pressed variant, and Release toggles the
 * state and then shows the rest picture. Mouse, keys and SimulateClick all run Press then Release,
 * and silent_ holds back signals during SimulateClick. BuildStrip composes a left cap, a tiled
 * middle and a right cap into one pixmap, which TKtImgPanel rebuilds on each resize and paints at
 * its origin.
 */
#include "kit/image_buttons.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "kit/colors.h"
#include "kit/form.h"
#include "kit/kit_font.h"

namespace velmora {

TKtImgBtn::TKtImgBtn(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setMouseTracking(true);
}

QSize TKtImgBtn::sizeHint() const {
  // Without an up picture, the hint is 72x24.
  return up_.isNull() ? QSize(72, 24) : up_.deviceIndependentSize().toSize();
}

void TKtImgBtn::Show(const QPixmap& p) {
  // A null picture is ignored, so a missing state picture leaves the previous one on screen.
  if (p.isNull()) return;
  shown_ = p;
  update();
}

void TKtImgBtn::SetPictureBtnUp(const QPixmap& p) {
  up_ = p;
  Show(p);
}

void TKtImgBtn::SetPictureBtnDown(const QPixmap& p) {
  down_p_ = p;
  caps_ = TButtonCaps::bcMutlti;
}

void TKtImgBtn::SetDown(bool on) {
  down_ = on;
  ShowRest();
}

void TKtImgBtn::SetCaption(const QString& c) {
  caption_ = c;
  // Only captioned buttons take keyboard focus.
  setFocusPolicy(c.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
}

void TKtImgBtn::keyPressEvent(QKeyEvent* e) {
  const int key = e->key();
  if (key != Qt::Key_Space && key != Qt::Key_Return && key != Qt::Key_Enter) {
    QWidget::keyPressEvent(e);
    return;
  }
  Press();
  Release();
}

void TKtImgBtn::SetHints(const QString& upper, const QString& lower) {
  upperHint_ = upper;
  lowerHint_ = lower;
}

void TKtImgBtn::ShowRest() {
  if (caps_ == TButtonCaps::bcTri)
    Show(triState_ == 1 ? up_ : triState_ == 2 ? upDown_ : down_p_);
  else
    Show(down_ ? down_p_ : up_);
}

void TKtImgBtn::Press() {
  // The pressed picture follows the toggle state before the release flips it. Tri-state buttons
  // keep their picture while pressed.
  if (caps_ != TButtonCaps::bcTri) Show(down_ ? downDown_ : upDown_);
  if (!silent_) emit mouseDown();
}

void TKtImgBtn::Release() {
  if (caps_ == TButtonCaps::bcMutlti) down_ = !down_;
  // Cycles 1→2→3→1, because 3 % 3 + 1 is 1.
  if (caps_ == TButtonCaps::bcTri) triState_ = triState_ % 3 + 1;
  ShowRest();
  if (!silent_) {
    emit clicked();
    emit mouseUp();
  }
}

void TKtImgBtn::SimulateClick() {
  silent_ = true;
  Press();
  Release();
  silent_ = false;
}

void TKtImgBtn::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  upperHalf_ = e->position().y() < height() / 2.0;
  Press();
}

void TKtImgBtn::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // Releasing outside the button, unless allowed, only restores the rest picture: no toggle and no
  // signals.
  if (!rect().contains(e->position().toPoint()) && !allowOutsideUp_) {
    ShowRest();
    return;
  }
  Release();
}

void TKtImgBtn::mouseMoveEvent(QMouseEvent* e) {
  // The tooltip switches by half only when both hints are set.
  if (!upperHint_.isEmpty() && !lowerHint_.isEmpty())
    setToolTip(e->position().y() < height() / 2.0 ? upperHint_ : lowerHint_);
  QWidget::mouseMoveEvent(e);
}

void TKtImgBtn::enterEvent(QEnterEvent* e) {
  // With no hover pictures, Show ignores the null pixmap and nothing changes.
  Show(down_ && !allowOutsideUp_ ? downMove_ : upMove_);
  QWidget::enterEvent(e);
}

void TKtImgBtn::leaveEvent(QEvent* e) {
  if (caps_ != TButtonCaps::bcTri) {
    if (down_ && !allowOutsideUp_) {
      // A toggled-down button reports mouseUp on leave. It shows its down picture again only if a
      // hover-down picture could have replaced it.
      if (!silent_) emit mouseUp();
      if (!downMove_.isNull()) Show(down_p_);
    } else if (!down_ && !upMove_.isNull()) {
      Show(up_);
    }
  }
  QWidget::leaveEvent(e);
}

void TKtImgBtn::paintEvent(QPaintEvent*) {
  if (shown_.isNull()) return;
  QPainter p(this);
  const QSize s = shown_.deviceIndependentSize().toSize();
  // Centred. A picture larger than the widget gets negative offsets and is cropped evenly.
  p.drawPixmap((width() - s.width()) / 2, (height() - s.height()) / 2, shown_);
  // The caption over the picture, so one picture serves every page button.
  if (!caption_.isEmpty()) {
    // The caption shrinks to fit the width less 6 px and is bold while the button is down.
    p.setFont(FittingKitFont(caption_, width() - 6, 9, down_));
    p.setPen(isEnabled() ? ToQColor(clNavy) : QColor(128, 128, 128));
    p.drawText(rect(), Qt::AlignCenter, caption_);
  }
  if (hasFocus()) {
    p.setPen(QPen(ToQColor(clNavy), 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(3, 3, -4, -4));
  }
}

QPixmap BuildStrip(const QPixmap& left, const QPixmap& middle, const QPixmap& right, int width) {
  // The middle tile's pixel ratio sets the strip's; height is the tallest part and at least 1.
  const qreal dpr = middle.isNull() ? 1.0 : middle.devicePixelRatio();
  const auto size = [](const QPixmap& p) {
    return p.isNull() ? QSize() : p.deviceIndependentSize().toSize();
  };
  const int h = std::max({size(left).height(), size(middle).height(), size(right).height(), 1});
  QPixmap strip(QSize(std::max(width, 1), h) * dpr);
  strip.setDevicePixelRatio(dpr);
  strip.fill(Qt::transparent);
  QPainter p(&strip);
  const int rightStart = width - size(right).width();
  if (!middle.isNull())
    for (int x = size(left).width(); x < rightStart; x += size(middle).width()) p.drawPixmap(x, 0, middle);
  if (!left.isNull()) p.drawPixmap(0, 0, left);
  if (!right.isNull()) p.drawPixmap(rightStart, 0, right);
  return strip;
}

TKtImgPanel::TKtImgPanel(QWidget* parent) : QWidget(parent) {}

void TKtImgPanel::SetPictures(const QPixmap& left, const QPixmap& middle, const QPixmap& right) {
  left_ = left;
  middle_ = middle;
  right_ = right;
  BuildStrip();
}

void TKtImgPanel::BuildStrip() {
  // Aligned to the top, the strip spans the parent's contents width rather than the panel's own.
  const int w = alignedTop_ && parentWidget() ? parentWidget()->contentsRect().width() : width();
  strip_ = velmora::BuildStrip(left_, middle_, right_, w);
  update();
}

void TKtImgPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawPixmap(0, 0, strip_);
}

void TKtImgPanel::mousePressEvent(QMouseEvent* e) {
  // A left press that starts moving the form is consumed.
  if (e->button() == Qt::LeftButton && StartFormMove(this, e->globalPosition().toPoint())) return;
  QWidget::mousePressEvent(e);
}

void TKtImgPanel::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  BuildStrip();
}

}  // namespace velmora
