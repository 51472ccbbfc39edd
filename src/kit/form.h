#pragma once
// Frameless windows moved by dragging their background, their panels and their
// drag labels; the placement of a form in the settings store.
#include <QLabel>
#include <QPoint>
#include <QWidget>
#include <string>

#include "kit/frame.h"

namespace velmora {

class TMConfig;

class TMForm : public QWidget {
  Q_OBJECT
 public:
  explicit TMForm(QWidget* parent = nullptr);

  int Shape() const { return shape_; }
  int Shapeaspect() const { return aspect_; }
  double Contrast() const { return contrast_; }
  // The outer size stays; the client area changes.
  void SetShape(int s);
  // The client area keeps its size.
  void SetShapeaspect(int a);
  void SetContrast(double c) { contrast_ = ClampContrast(c); }
  FrameThickness Thickness() const { return FrameSize(TMVclDesign::mvShape, shape_, aspect_); }

  bool Moveable() const { return moveable_; }
  void SetMoveable(bool on) { moveable_ = on; }
  bool Sizeable() const { return sizeable_; }
  void SetSizeable(bool on) { sizeable_ = on; }
  void SetStayOnTop(bool on);

  QColor Color() const { return palette().color(QPalette::Window); }
  void SetColor(const QColor& c);

  // Starts moving the form with the pointer (a press on the form or on one of its
  // panels or labels). False when the form may not be moved now.
  bool BeginMove(const QPoint& globalPos);
  bool Moving() const { return moving_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void ApplyFrame();

  int shape_ = 16;
  int aspect_ = 2;
  double contrast_ = 0.6;
  bool moveable_ = true;
  bool sizeable_ = false;
  bool stayOnTop_ = false;
  bool moving_ = false;
  QPoint grabOffset_;
};

// Finds the nearest TMForm among w and its parents (at most 10 levels) and starts
// its move when it is moveable and not maximised.
bool StartFormMove(QWidget* w, const QPoint& globalPos);

// A label that moves its form when dragged and fades toward its background while
// the application is inactive.
class TDragLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TDragLabel(QWidget* parent = nullptr);
  explicit TDragLabel(const QString& text, QWidget* parent = nullptr);

  QColor FontColor() const { return active_ ? palette().color(QPalette::WindowText) : remembered_; }
  void SetFontColor(const QColor& c);

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  void ApplicationStateChanged(Qt::ApplicationState state);
  void SetShownColor(const QColor& c);

  bool active_ = true;
  QColor remembered_;
};

// The placement of a form as the settings store keeps it.
struct FormPlacement {
  int left = 0, top = 0, width = 0, height = 0;
  int windowState = 0;  // 0 normal, 1 minimised, 2 maximised
  friend bool operator==(const FormPlacement&, const FormPlacement&) = default;
};

// Reads "<name>.Left", ".Top" (moveable forms; default: centred on the screen) and
// ".Width", ".Height", ".WindowState" (sizeable forms; default: the current values).
FormPlacement ReadFormPlacement(const TMConfig& config, const std::string& name, bool moveable, bool sizeable,
                                const FormPlacement& current, int screenWidth, int screenHeight);
// Writes the bounds only for a form in the normal state, the window state always:
// a form closed maximised comes back maximised over its last normal bounds.
void WriteFormPlacement(TMConfig& config, const std::string& name, bool moveable, bool sizeable,
                        const FormPlacement& placement);

// A placement written at another scale or on a larger screen, brought onto the
// screen's available area: no larger than it (nor smaller than `minimum`) and
// moved inside it.
FormPlacement FitOnScreen(FormPlacement p, const QRect& available, const QSize& minimum);

void LoadFormPlacement(const TMConfig& config, TMForm& form);
void SaveFormPlacement(TMConfig& config, const TMForm& form);

}  // namespace velmora
