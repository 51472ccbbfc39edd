/*
 * Lays out and shows a black balloon hint. LayoutHintBox is a pure function: it turns the measured
 * caption and text sizes, the anchor and the screen into local rectangles, a pointer triangle and
 * an on-screen box. TVQHintBox measures its strings in Layout, stores the result in geo_, sets its
 * window geometry and a mask cut from the body and the pointer, and paints from the stored
 * rectangles. Every show goes through setVisible, which lays the box out again and installs an
 * application-wide event filter; that filter hides the box on clicks, keys, deactivation or the
 * pointer leaving the target.
 */
#include "kit/hint_box.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyle>
#include <algorithm>

#include "kit/kit_font.h"
#include "kit/kit_strings.h"
#include "support/near.h"

namespace velmora {

// Example with a pointer of 10, no icon, a 60x14 caption and 100x20 text: h=5 and shift=5, so
// caption=(5,5,60,14) and text starts 14+2=16 lower at (5,21,100,20). Width is 104+1+5=110, bodyH
// is 40+1+5=46, and with a target hgt is 56. The width comes only from the last placed rectangle.
HintBoxGeometry LayoutHintBox(const HintBoxInput& in) {
  HintBoxGeometry g;
  const int p = in.pointer, h = p / 2;
  const int pad = p == 0 ? 10 : 0;
  const int shift = (p == 0 ? 7 : 0) + h;
  const int iconShift = in.icon ? 32 + 4 : 0;
  const auto place = [&](QSize s, int top) {
    int w = s.width() + in.extraWidth + pad;
    // A measurement wider than the whole screen is cut to half the screen's width.
    if (w > in.screen.width()) w = in.screen.width() / 2;
    return QRect(shift + iconShift, shift + top, w, s.height() + pad);
  };
  if (!in.captionSize.isEmpty()) g.caption = place(in.captionSize, 0);
  const int below = in.captionSize.isEmpty() ? 0 : in.captionSize.height() + p / 4;
  if (!in.textSize.isEmpty()) g.text = place(in.textSize, below);
  const QRect last = g.text.isNull() ? g.caption : g.text;
  const int w = last.right() + 1 + h;
  const int bodyH = last.bottom() + 1 + h;
  // Room for the pointer triangle is added only when there is a target to point at.
  const int hgt = bodyH + (in.hasTarget ? p : 0);

  QRect box;
  if (!in.hasTarget) {
    box = QRect(in.screen.center().x() - w / 2, in.screen.center().y() - hgt / 2, w, hgt);
  } else {
    // The box starts h left of the anchor, so with no shift the pointer's edge at local x h lies
    // on the anchor's x.
    box = QRect(in.anchor.x() - h, in.anchor.y(), w, hgt);
  }
  // Keep it on the screen; remember how far it moved left of the anchor.
  int d = 0;
  if (box.right() > in.screen.right()) {
    d = box.right() - in.screen.right();
    box.moveLeft(box.left() - d);
  }
  if (box.left() < in.screen.left()) {
    // If the anchor itself is left of the screen, d becomes 1. Otherwise the amount moved back
    // right is taken off d.
    d = in.anchor.x() < in.screen.left() ? 1 : d - (in.screen.left() - box.left());
    box.moveLeft(in.screen.left());
  }
  // Keeps the triangle inside the body. Example: anchor x 1855 and w 110 on a screen ending at
  // 1919 give right 1959, so d=40 and left 1810. The pointer's local x is 5+40=45, which is screen
  // x 1855.
  d = std::clamp(d, 0, std::max(0, w - 2 * p - h));
  g.body = QRect(0, 0, w, bodyH);
  if (in.hasTarget && p > 0) {
    // The box goes above only if its full height fits between the screen top and the anchor. Its
    // bottom edge then sits on the anchor and the triangle hangs below the body, starting 3 px
    // inside it.
    g.above = hgt < in.anchor.y() - in.screen.top();
    if (g.above) {
      box.moveTop(in.anchor.y() - hgt);
      const int bottom = bodyH;
      g.pointer << QPoint(h + d, bottom - 3) << QPoint(h + d, bottom - 3 + p)
                << QPoint(p + h + d, bottom - 3);
    } else {
      // Below the anchor, everything moves down p to leave the triangle's strip at the top, with
      // its corner at local y 0.
      g.body.translate(0, p);
      g.caption.translate(0, p);
      g.text.translate(0, p);
      g.pointer << QPoint(h + d, 0) << QPoint(h + d, p) << QPoint(h + d + p, p);
    }
  }
  // Final vertical clamp; when the box is taller than the screen, the top clamp wins.
  if (box.bottom() > in.screen.bottom()) box.moveBottom(in.screen.bottom());
  if (box.top() < in.screen.top()) box.moveTop(in.screen.top());
  g.box = box;
  return g;
}

TVQHintBox::TVQHintBox()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFont(KitFont(8));
}

TVQHintBox::~TVQHintBox() {
  // The filter is only removed while still hooked and while the application object exists.
  if (hooked_ && qApp) qApp->removeEventFilter(this);
}

void TVQHintBox::SetCaption(const QString& c) {
  caption_ = c;
  // Re-showing goes through setVisible, which hides the box and lays it out again for the new
  // caption.
  if (isVisible()) setVisible(true);
}

void TVQHintBox::SetText(const QString& t) {
  text_ = t;
  if (isVisible()) {
    Layout();
    update();
  }
}

void TVQHintBox::SetTarget(QWidget* t) {
  const bool was = isVisible();
  // Hiding and showing again re-lays out and re-hooks for the new target.
  if (was) setVisible(false);
  target_ = t;
  if (was) setVisible(true);
}

void TVQHintBox::ShowHintAt(QWidget* target, const QString& text, int iconKind, const QString& caption) {
  if (QCoreApplication::closingDown() || QGuiApplication::applicationState() != Qt::ApplicationActive) return;
  target_ = target;
  text_ = text;
  caption_ = caption;
  iconKind_ = iconKind;
  setVisible(true);
}

void TVQHintBox::Layout() {
  // A box with neither caption nor text falls back to the default caption, so at least one
  // rectangle is always laid out.
  if (caption_.isEmpty() && text_.isEmpty()) caption_ = QString::fromStdString(Res(rsHintBoxDefaultCaption));
  QFont bold = font();
  bold.setBold(true);
  HintBoxInput in;
  // Measured inside a huge rectangle with no flags, so there is no wrapping and only '\n' starts a
  // new line.
  const QRect wide(0, 0, 100000, 100000);
  if (!caption_.isEmpty()) in.captionSize = QFontMetrics(bold).boundingRect(wide, 0, caption_).size();
  if (!text_.isEmpty()) in.textSize = QFontMetrics(font()).boundingRect(wide, 0, text_).size();
  in.pointer = pointer_;
  in.extraWidth = extraWidth_;
  in.icon = iconKind_ != 0;
  in.hasTarget = target_ != nullptr;
  if (target_) {
    in.anchor = atPointer_ ? pointerPos_ : target_->mapToGlobal(QPoint(0, target_->height()));
    // anchorY_ replaces the anchor's y only at -99 or above; the default of -101 leaves it alone.
    if (anchorY_ >= -99) in.anchor.setY(anchorY_);
  }
  const QScreen* s = target_ && target_->screen() ? target_->screen() : QGuiApplication::primaryScreen();
  in.screen = s ? s->geometry() : QRect(0, 0, 1280, 1024);
  geo_ = LayoutHintBox(in);
  setGeometry(geo_.box);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(geo_.body), 2.5, 2.5);
  if (!geo_.pointer.isEmpty()) shape.addPolygon(QPolygonF(geo_.pointer));
  // The mask limits the window to the rounded body plus the triangle, so the black fill in
  // paintEvent takes that shape.
  setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

void TVQHintBox::setVisible(bool visible) {
  if (visible) {
    // Already visible: it is hidden directly through QWidget, so the filter stays, and then shown
    // at the new layout.
    if (isVisible()) QWidget::setVisible(false);
    Layout();
    if (!hooked_) {
      // hooked_ keeps the filter from being installed twice. Hiding removes it.
      qApp->installEventFilter(this);
      hooked_ = true;
    }
  } else if (hooked_) {
    qApp->removeEventFilter(this);
    hooked_ = false;
  }
  QWidget::setVisible(visible);
}

void TVQHintBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  p.setPen(Qt::white);
  if (iconKind_ != 0) {
    // Kind 16 shows critical, 32 question and 48 warning; any other non-zero kind shows
    // information.
    const QStyle::StandardPixmap which = iconKind_ == 16   ? QStyle::SP_MessageBoxCritical
                                         : iconKind_ == 32 ? QStyle::SP_MessageBoxQuestion
                                         : iconKind_ == 48 ? QStyle::SP_MessageBoxWarning
                                                           : QStyle::SP_MessageBoxInformation;
    const int h = pointer_ / 2;
    // The icon sits inside the body and moves down with it when the pointer is at the top.
    style()->standardIcon(which).paint(&p, QRect(h, h + geo_.body.top(), 32, 32));
  }
  if (!geo_.caption.isNull()) {
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.drawText(geo_.caption, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, caption_);
  }
  if (!geo_.text.isNull()) {
    p.setFont(font());
    p.drawText(geo_.text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text_);
  }
}

bool TVQHintBox::eventFilter(QObject* watched, QEvent* e) {
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::ApplicationDeactivate:
      setVisible(false);
      break;
    case QEvent::MouseMove:
      // Any pointer movement outside the target's rectangle in global coordinates hides the box.
      if (target_ && !QRect(target_->mapToGlobal(QPoint(0, 0)), target_->size())
                          .contains(static_cast<QMouseEvent*>(e)->globalPosition().toPoint()))
        setVisible(false);
      break;
    default:
      break;
  }
  // Events pass on to the base filter result, so the hint never swallows input.
  return QWidget::eventFilter(watched, e);
}

TVQHintBox& SharedHintBox() {
  // Held through a QPointer: if the box is deleted, the next call creates a new one.
  static QPointer<TVQHintBox> box;
  if (!box) {
    box = new TVQHintBox;
    box->setParent(nullptr);
    // Deleted when the application is about to quit.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, box.data(), &QObject::deleteLater);
  }
  return *box;
}

void ShowSliderHint(QWidget* slider, const QString& text, const QPoint& globalPointer) {
  TVQHintBox& box = SharedHintBox();
  box.SetPointerSize(10);
  box.SetExtraWidth(20);
  box.SetAnchorAtPointer(true);
  box.SetPointerPos(globalPointer);
  // The anchor y is the slider's top edge and x is the pointer's, so the box goes above the slider
  // when there is room. These settings stay on the shared box.
  box.SetAnchorY(slider->mapToGlobal(QPoint(0, 0)).y());
  box.ShowHintAt(slider, text);
}

}  // namespace velmora
