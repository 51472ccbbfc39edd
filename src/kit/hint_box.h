#pragma once
// A small black balloon pointing at a place on the screen; hides on any input.
// The sliders share one to show the value under the pointer.
#include <QPointer>
#include <QPolygon>
#include <QRect>
#include <QWidget>

namespace velmora {

struct HintBoxInput {
  QSize captionSize;  // pixel size of the caption (bold); empty: no caption
  QSize textSize;     // pixel size of the body text; empty: no body
  int pointer = 0;    // PointerSize: 10 with a pointer triangle, 0 without
  int extraWidth = 0;
  bool icon = false;
  bool hasTarget = false;
  QPoint anchor;  // on screen
  QRect screen;
};

struct HintBoxGeometry {
  QRect box;         // on screen
  QRect body;        // the rounded part, local
  QRect caption;     // local
  QRect text;        // local
  QPolygon pointer;  // local, empty without one
  bool above = false;
};

HintBoxGeometry LayoutHintBox(const HintBoxInput& in);

class TVQHintBox : public QWidget {
  Q_OBJECT
 public:
  TVQHintBox();
  ~TVQHintBox() override;

  QString Caption() const { return caption_; }
  void SetCaption(const QString& c);
  QString Text() const { return text_; }
  void SetText(const QString& t);
  QWidget* Target() const { return target_; }
  void SetTarget(QWidget* t);
  int IconKind() const { return iconKind_; }
  void SetIconKind(int k) { iconKind_ = k; }
  int PointerSize() const { return pointer_; }
  void SetPointerSize(int p) { pointer_ = p; }
  int ExtraWidth() const { return extraWidth_; }
  void SetExtraWidth(int w) { extraWidth_ = w; }
  // Screen y replacing the anchor's y; below -99 means none.
  int AnchorY() const { return anchorY_; }
  void SetAnchorY(int y) { anchorY_ = y; }
  // Anchored at the pointer (true) or below the target (false, the default).
  void SetAnchorAtPointer(bool on) { atPointer_ = on; }
  void SetPointerPos(const QPoint& p) { pointerPos_ = p; }

  // Nothing while the application is not active.
  void ShowHintAt(QWidget* target, const QString& text, int iconKind = 0, const QString& caption = {});
  void setVisible(bool visible) override;
  const HintBoxGeometry& Geometry() const { return geo_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void Layout();

  QString caption_, text_;
  QPointer<QWidget> target_;
  int iconKind_ = 0, pointer_ = 0, extraWidth_ = 0, anchorY_ = -101;
  bool atPointer_ = false;
  QPoint pointerPos_;
  HintBoxGeometry geo_;
  bool hooked_ = false;
};

// The one hint box the sliders share (created on first use).
TVQHintBox& SharedHintBox();
// Shows `text` at the pointer's x, pointing at the slider's top edge.
void ShowSliderHint(QWidget* slider, const QString& text, const QPoint& globalPointer);

}  // namespace velmora
