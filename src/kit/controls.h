#pragma once
// The shaped control base and the panel: a frame of bevel rings around the client
// area (the contents rectangle), margins in the control's colour inside it.
#include <QColor>
#include <QFrame>
#include <QWidget>
#include <optional>

#include "kit/frame.h"

namespace velmora {

// The frame properties shared by the kit's controls.
struct FrameStyle {
  TMVclDesign design = TMVclDesign::mvShape;
  int shape = 8;
  int aspect = 2;
  double contrast = 0.3;
  QColor frameColor = QColor(0, 0, 128);
  int xMargin = 0;
  int yMargin = 0;

  FrameThickness Thickness() const { return FrameSize(design, shape, aspect, xMargin, yMargin); }
  // Setting shape, aspect or contrast selects the bevel design; mvNone clears them.
  void SetDesign(TMVclDesign d);
  void SetShape(int s);
  void SetAspect(int a);
  void SetContrast(double c);
  // Reads 0 unless the design is mvShape.
  int Shape() const { return design == TMVclDesign::mvShape ? shape : 0; }
};

// The colour a control takes when it follows its parent.
QColor ParentColorOf(const QWidget* w);

// The frame properties as a control offers them; Self::FrameChanged() applies a change.
template <class Self>
class FrameProperties {
 public:
  const FrameStyle& Frame() const { return frame_; }
  TMVclDesign Design() const { return frame_.design; }
  int Shape() const { return frame_.Shape(); }
  int Shapeaspect() const { return frame_.aspect; }
  double Contrast() const { return frame_.contrast; }
  void SetDesign(TMVclDesign d) { frame_.SetDesign(d), Changed(); }
  void SetShape(int s) { frame_.SetShape(s), Changed(); }
  void SetShapeaspect(int a) { frame_.SetAspect(a), Changed(); }
  void SetContrast(double c) { frame_.SetContrast(c), Changed(); }
  void SetMargins(int xMargin, int yMargin) { frame_.xMargin = xMargin, frame_.yMargin = yMargin, Changed(); }

 protected:
  FrameStyle frame_;

 private:
  void Changed() { static_cast<Self*>(this)->FrameChanged(); }
};

class TMCustomControl : public QWidget, public FrameProperties<TMCustomControl> {
  Q_OBJECT
 public:
  explicit TMCustomControl(QWidget* parent = nullptr);

  // The control's colour; follows the parent until set.
  QColor Color() const;
  void SetColor(const QColor& c);

 protected:
  void paintEvent(QPaintEvent*) override;
  // Paints inside the frame and margins (the painter is unclipped).
  virtual void PaintClient(QPainter& p, const QRect& client);

 private:
  friend class FrameProperties<TMCustomControl>;
  void FrameChanged();

  std::optional<QColor> color_;
};

class TMPanel : public TMCustomControl {
  Q_OBJECT
 public:
  explicit TMPanel(QWidget* parent = nullptr);
  // The panel's caption, navy, centred.
  void SetCaption(const QString& c) {
    caption_ = c;
    update();
  }

 protected:
  void PaintClient(QPainter& p, const QRect& client) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  QString caption_;
};

}  // namespace velmora
