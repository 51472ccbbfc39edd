/*
 * A frameless top-level window that paints its own bevelled frame and can be dragged by its
 * background, by drag labels and by any widget that calls StartFormMove. A press leads to
 * BeginMove, which hands the move to the window system on X11 and otherwise grabs the mouse and
 * follows it until release. TDragLabel fades toward its background while the application is
 * inactive and restores its colour on activation. The placement functions read and write a form's
 * bounds and window state in the settings store under keys prefixed by its object name, and fit
 * what was read onto the screen before applying it.
 */
#include "kit/form.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "kit/colors.h"
#include "kit/kit_font.h"
#include "support/config.h"

namespace velmora {

TMForm::TMForm(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
  setFont(KitFont(8));
  SetColor(QColor(240, 240, 240));
  ApplyFrame();
}

void TMForm::ApplyFrame() {
  const FrameThickness f = Thickness();
  // Contents margins equal the frame thickness so child layouts stay inside the painted frame.
  setContentsMargins(f.fx, f.fy, f.fx, f.fy);
  update();
}

void TMForm::SetShape(int s) {
  shape_ = s;
  ApplyFrame();
}

void TMForm::SetShapeaspect(int a) {
  const FrameThickness old = Thickness();
  aspect_ = a;
  const FrameThickness now = Thickness();
  // The outer size changes by twice the thickness change so the client area keeps its size.
  // Example: with shape 16, going from aspect 2 to 4 changes fy from 9 to 5, so the height shrinks
  // by 8.
  resize(width() + 2 * (now.fx - old.fx), height() + 2 * (now.fy - old.fy));
  ApplyFrame();
}

void TMForm::SetStayOnTop(bool on) {
  stayOnTop_ = on;
  // Changing a window flag on a shown window hides it, so a visible form must be shown again
  // afterwards.
  setWindowFlag(Qt::WindowStaysOnTopHint, on);
}

void TMForm::SetColor(const QColor& c) {
  QPalette pal = palette();
  pal.setColor(QPalette::Window, c);
  setPalette(pal);
  // Auto-fill paints the palette's Window colour behind the children, and Color() reads it back
  // from there.
  setAutoFillBackground(true);
  update();
}

void TMForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Always a shape frame, blended from the form's own colour.
  PaintFrame(p, rect(), TMVclDesign::mvShape, shape_, contrast_, Color(), aspect_);
}

bool TMForm::BeginMove(const QPoint& globalPos) {
  if (!moveable_ || isMaximized()) return false;
  // The window manager moves the window when it can; otherwise we follow the pointer.
  if (QWindow* w = windowHandle();
      w && QGuiApplication::platformName() == QLatin1String("xcb") && w->startSystemMove())
    return true;
  moving_ = true;
  // The offset from the form's corner to the pointer is kept for the whole move, and the grab
  // delivers moves even outside the window.
  grabOffset_ = globalPos - pos();
  grabMouse();
  return true;
}

void TMForm::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && BeginMove(e->globalPosition().toPoint())) return;
  QWidget::mousePressEvent(e);
}

void TMForm::mouseMoveEvent(QMouseEvent* e) {
  if (moving_) {
    // Example: pressed at (500, 300) with the form at (400, 250) gives an offset of (100, 50); the
    // pointer at (520, 310) moves the form to (420, 260).
    move(e->globalPosition().toPoint() - grabOffset_);
    return;
  }
  QWidget::mouseMoveEvent(e);
}

void TMForm::mouseReleaseEvent(QMouseEvent* e) {
  if (moving_) {
    moving_ = false;
    releaseMouse();
    return;
  }
  QWidget::mouseReleaseEvent(e);
}

bool StartFormMove(QWidget* w, const QPoint& globalPos) {
  // Checks w and up to 10 ancestors; the nearest form decides, and its refusal is not passed
  // further up.
  for (int level = 0; w && level <= 10; ++level, w = w->parentWidget())
    if (auto* form = qobject_cast<TMForm*>(w)) return form->BeginMove(globalPos);
  return false;
}

TDragLabel::TDragLabel(QWidget* parent) : TDragLabel(QString(), parent) {}

TDragLabel::TDragLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setFont(KitFont(22, true));
  SetFontColor(ToQColor(clTeal));
  // The offscreen platform counts as active, so labels show their full colour there.
  active_ = QGuiApplication::applicationState() == Qt::ApplicationActive ||
            QGuiApplication::platformName() == QLatin1String("offscreen");
  connect(qApp, &QGuiApplication::applicationStateChanged, this, &TDragLabel::ApplicationStateChanged);
}

void TDragLabel::SetShownColor(const QColor& c) {
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, c);
  setPalette(pal);
}

void TDragLabel::SetFontColor(const QColor& c) {
  remembered_ = c;
  // While inactive the colour is only remembered and a blend with the background (weight 0.8) is
  // shown; FontColor returns the remembered one.
  if (active_)
    SetShownColor(c);
  else
    SetShownColor(BlendColor(c, palette().color(QPalette::Window), 0.8));
}

void TDragLabel::ApplicationStateChanged(Qt::ApplicationState state) {
  const bool active = state == Qt::ApplicationActive;
  if (active == active_) return;
  if (active) {
    active_ = true;
    SetShownColor(remembered_);
  } else {
    // The colour shown at deactivation is remembered, so one set directly through the palette also
    // comes back.
    remembered_ = palette().color(QPalette::WindowText);
    active_ = false;
    SetShownColor(BlendColor(remembered_, palette().color(QPalette::Window), 0.8));
  }
}

void TDragLabel::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && StartFormMove(this, e->globalPosition().toPoint())) return;
  QLabel::mousePressEvent(e);
}

FormPlacement ReadFormPlacement(const TMConfig& config, const std::string& name, bool moveable, bool sizeable,
                                const FormPlacement& current, int screenWidth, int screenHeight) {
  FormPlacement out = current;
  if (moveable) {
    // The defaults centre the form. Example: a screen 1920 wide and a form 600 wide give a left of
    // 660.
    out.left = config.ReadInteger(name + ".Left", (screenWidth - current.width) / 2);
    out.top = config.ReadInteger(name + ".Top", (screenHeight - current.height) / 2);
  }
  if (sizeable) {
    out.width = config.ReadInteger(name + ".Width", current.width);
    out.height = config.ReadInteger(name + ".Height", current.height);
    out.windowState = config.ReadInteger(name + ".WindowState", current.windowState);
  }
  return out;
}

void WriteFormPlacement(TMConfig& config, const std::string& name, bool moveable, bool sizeable,
                        const FormPlacement& placement) {
  // Bounds of a minimised or maximised form are not written, so the last normal bounds stay
  // stored.
  if (placement.windowState == 0) {
    if (moveable) {
      config.WriteInteger(name + ".Left", placement.left);
      config.WriteInteger(name + ".Top", placement.top);
    }
    if (sizeable) {
      config.WriteInteger(name + ".Width", placement.width);
      config.WriteInteger(name + ".Height", placement.height);
    }
  }
  config.WriteInteger(name + ".WindowState", placement.windowState);
}

namespace {
// Maximised wins when both states are reported.
int StateOf(const QWidget& w) { return w.isMaximized() ? 2 : w.isMinimized() ? 1 : 0; }
}  // namespace

FormPlacement FitOnScreen(FormPlacement p, const QRect& available, const QSize& minimum) {
  if (available.isEmpty()) return p;
  p.width = std::max(std::min(p.width, available.width()), minimum.width());
  p.height = std::max(std::min(p.height, available.height()), minimum.height());
  // right() + 1 because QRect's right edge is inclusive; the max keeps the range valid when the
  // form is wider than the area, pinning it to the left. Example: area 0..1919, width 600, left
  // 1800 gives 1320.
  p.left = std::clamp(p.left, available.left(), std::max(available.left(), available.right() + 1 - p.width));
  p.top = std::clamp(p.top, available.top(), std::max(available.top(), available.bottom() + 1 - p.height));
  return p;
}

void LoadFormPlacement(const TMConfig& config, TMForm& form) {
  if (!form.Moveable() && !form.Sizeable()) return;
  const QScreen* screen = form.screen() ? form.screen() : QGuiApplication::primaryScreen();
  // The defaults centre on the full screen while the fit uses the available area; without a
  // screen, 1024 × 768 serves the defaults and no fit happens.
  const QSize s = screen ? screen->geometry().size() : QSize(1024, 768);
  const FormPlacement now{form.x(), form.y(), form.width(), form.height(), StateOf(form)};
  FormPlacement p = ReadFormPlacement(config, form.objectName().toStdString(), form.Moveable(),
                                      form.Sizeable(), now, s.width(), s.height());
  if (screen) p = FitOnScreen(p, screen->availableGeometry(), form.minimumSize());
  form.move(p.left, p.top);
  // Size and window state apply only to sizeable forms, matching what ReadFormPlacement reads.
  if (form.Sizeable()) {
    form.resize(p.width, p.height);
    form.setWindowState(p.windowState == 2   ? Qt::WindowMaximized
                        : p.windowState == 1 ? Qt::WindowMinimized
                                             : Qt::WindowNoState);
  }
}

void SaveFormPlacement(TMConfig& config, const TMForm& form) {
  // The form's object name keys its entries, as in LoadFormPlacement.
  const FormPlacement p{form.x(), form.y(), form.width(), form.height(), StateOf(form)};
  WriteFormPlacement(config, form.objectName().toStdString(), form.Moveable(), form.Sizeable(), p);
}

}  // namespace velmora
