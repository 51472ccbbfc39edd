#pragma once
// The kit's horizontal slider: a bar tiled across the width and a thumb, always
// bound to a value editor that shows and accepts the same value; optionally a
// mid-point mapping so that the bar's middle stands for a chosen value.
#include <QPixmap>
#include <QPointer>
#include <functional>

#include "kit/controls.h"
#include "kit/mid_curve.h"

namespace velmora {

class TMEdit;

enum class TMSliderDataSpec { slInteger, slFixed };
enum class TMSliderType { slSlim, slMiddle, slFat };

class TMSlider : public TMCustomControl {
  Q_OBJECT
 public:
  explicit TMSlider(QWidget* parent = nullptr);
  ~TMSlider() override;

  TMSliderDataSpec DataSpec() const { return kind_; }
  void SetDataSpec(TMSliderDataSpec k);
  void SetSliderType(TMSliderType t);

  TMEdit* Edit() const { return edit_; }
  // Binds the pair both ways: the editor takes the slider's kind, value and range.
  void SetEdit(TMEdit* e);
  // Called by the editor after its value changed.
  void SyncFromEdit(TMEdit* e);

  bool UseMid() const { return useMid_; }
  // Refused (nothing changes) unless Min < Mid < Max.
  void SetUseMid(bool on);
  double Min() const { return min_; }
  double Mid() const { return mid_; }
  double Max() const { return max_; }
  void SetMin(double v);
  void SetMid(double v);
  void SetMax(double v);

  // The value at the thumb (rounded for slInteger).
  double Position() const;
  // The internal position, clamped to Min..Max.
  double InternalPosition() const { return pos_; }
  void SetPosition(double x);
  void SetValue(double v);
  double DefaultValue() const;
  double ValueFromPos(double x) const;
  double PosFromValue(double v) const;
  // The position under a pointer x pixels from the bar's left edge.
  double PosFromX(int x) const;

  // May change a new position before it is applied.
  std::function<void(TMSlider*, double&)> BeforePosChange;

  QRect BarRect() const;
  QRect ThumbRect() const;
  // The value text of the hover hint.
  QString HintText(double pos) const;

  QSize sizeHint() const override { return {200, 18}; }

 signals:
  void Changed();

 protected:
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void changeEvent(QEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  QPixmap Art(const char* name) const;
  void Step(double delta);

  TMSliderDataSpec kind_ = TMSliderDataSpec::slInteger;
  TMSliderType type_ = TMSliderType::slMiddle;
  QPointer<TMEdit> edit_;
  double lineSize_ = 1, lineSizeBig_ = 10;
  bool useMid_ = false;
  double min_ = 0, mid_ = 0, max_ = 100;
  MidCurve curve_;
  double pos_ = 0, prev_ = 0;
  bool transparent_ = true, showHintBox_ = true;
  int lastHintX_ = -1;
  int thumbLeft_ = 0;
};

}  // namespace velmora
