#pragma once
// Push buttons: TMBitBtn with the standard kinds and an optional glyph strip, and
// TMButton with the kit's look (flat face, bevel rings, press colour, corner marks
// on the default button).
#include <QPixmap>
#include <QPushButton>
#include <optional>

#include "kit/button_kinds.h"

namespace velmora {

enum class TMButtonLayout { mlGlyphLeft, mlGlyphRight, mlGlyphTop, mlGlyphBottom };

class TMBitBtn : public QPushButton {
  Q_OBJECT
 public:
  explicit TMBitBtn(QWidget* parent = nullptr);

  TMBitBtnKind Kind() const { return kind_; }
  // A standard kind brings its caption, result, glyph, default and cancel state.
  void SetKind(TMBitBtnKind kind);
  int ModalResult() const { return modalResult_; }
  void SetModalResult(int r) { modalResult_ = r; }
  bool Cancel() const { return cancel_; }
  void SetCancel(bool on) { cancel_ = on; }

  // A strip of NumGlyphs pictures side by side: up, disabled, clicked, down.
  void SetGlyph(const QPixmap& strip, int numGlyphs = 1);
  QPixmap GlyphFor(bool disabled, bool clicked, bool down) const;
  TMButtonLayout Layout() const { return layout_; }
  int Margin() const { return margin_; }
  int Spacing() const { return spacing_; }

 protected:
  // Glyph and caption arranged by Layout, Margin and Spacing inside `r`.
  void DrawGlyphAndCaption(QPainter& p, const QRect& r, const QPixmap& glyph, const QColor& textColor);
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  void Clicked();

  TMBitBtnKind kind_ = TMBitBtnKind::mkCustom;
  int modalResult_ = mrNone;
  bool cancel_ = false;
  QPixmap glyph_;
  int numGlyphs_ = 1;
  TMButtonLayout layout_ = TMButtonLayout::mlGlyphLeft;
  int margin_ = -1;
  int spacing_ = 4;
};

// The default-button corner marks: four brackets inside the frame.
struct CornerMarks {
  QRect box;     // the corners of this rectangle get the brackets
  int armX = 0;  // horizontal arm length
  int armY = 0;  // vertical arm length
};
CornerMarks DefaultMarks(const QRect& client, int shape, int aspect);

class TMButton : public TMBitBtn {
  Q_OBJECT
 public:
  explicit TMButton(QWidget* parent = nullptr);
  TMButton(const QString& caption, QWidget* parent = nullptr);

  int Shape() const { return shape_; }
  void SetShape(int s) {
    shape_ = s;
    update();
  }
  int ShapeAspect() const { return aspect_; }
  void SetShapeAspect(int a) {
    aspect_ = a;
    update();
  }
  double Contrast() const { return contrast_; }
  void SetContrast(double c);
  // Follows the owner's colour until set.
  QColor UpColor() const;
  void SetUpColor(const QColor& c) {
    upColor_ = c;
    update();
  }
  // An invalid colour means automatic: UpColor blended toward white by Contrast.
  void SetDownColor(const QColor& c) {
    downColor_ = c;
    update();
  }
  QColor FaceColor(bool down) const;
  bool Toggle() const { return isCheckable(); }
  void SetToggle(bool on) { setCheckable(on); }
  void SetShowGlyph(bool on) {
    showGlyph_ = on;
    update();
  }
  QColor FontColor() const { return palette().color(QPalette::ButtonText); }
  void SetFontColor(const QColor& c);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  int shape_ = 8;
  int aspect_ = 2;
  double contrast_ = 0.3;
  std::optional<QColor> upColor_;
  QColor downColor_;
  bool showGlyph_ = false;
};

}  // namespace velmora
