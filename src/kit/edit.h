#pragma once
// The kit's titled single-line editor for one typed value: its kind decides how the
// value is shown and which input is accepted; an optional range, list of choices
// and bound slider.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QStringList>
#include <functional>

#include "kit/controls.h"
#include "kit/data_format.h"
#include "kit/slider.h"

namespace velmora {

class TMEdit : public QLineEdit, public FrameProperties<TMEdit> {
  Q_OBJECT
 public:
  explicit TMEdit(QWidget* parent = nullptr);
  ~TMEdit() override;

  // Title label, placed relative to the editor on the editor's parent.
  QLabel* TitleLabel() const { return title_; }
  void SetTitle(const QString& t);
  void SetOffsets(int x, int y);

  // White stands for the parent's colour.
  void SetColorShape(const QColor& c) {
    colorShape_ = c;
    update();
  }
  QColor Color() const { return normalColor_; }
  void SetColor(const QColor& c);

  void SetDisplayOnly(bool on);

  TDataSpec DataSpec() const { return kind_; }
  void SetDataSpec(TDataSpec k);
  void SetDataLen(int n);
  int DecPointPos() const { return decPointPos_; }
  void SetDecPointPos(int px);

  bool DatB() const { return value_.b; }
  std::int32_t DatI() const { return value_.i; }
  double DatR() const { return value_.r; }
  // Ignored unless the kind fits; store, show, clamp, tell the slider, fire Returned.
  void SetDatB(bool v);
  void SetDatI(std::int32_t v);
  void SetDatR(double v);

  double Maximum() const { return maximum_; }
  void SetMinimum(double v) { minimum_ = v; }
  void SetMaximum(double v) { maximum_ = v; }

  void SetSelectList(const QStringList& choices);
  const QStringList& SelectList() const { return choices_; }
  bool MenuOpen() const { return menuOpen_; }
  QListWidget* DropList() const { return list_; }

  TMSlider* Slider() const { return slider_; }
  void SetSlider(TMSlider* s);

  // The designed text (the slider's default value).
  QString InitialText() const { return initialText_; }
  void SetInitialText(const QString& t) { initialText_ = t; }

  // Replaces the right-click behaviour when set.
  std::function<void(TMEdit*)> OnCommand;

  // What the user typed → the stored value; false (beep, offending character
  // selected) when not accepted.
  bool CommitText(const QString& text);
  void ShowValue();
  void ClampValue();
  void LayoutTitle();

  QSize sizeHint() const override;

 signals:
  // A value was committed: Enter, or a change through the value setters.
  void Returned();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  bool event(QEvent* e) override;

 private:
  friend class FrameProperties<TMEdit>;
  void FrameChanged();
  void UpdateLook();
  void SelectForTyping();
  void ToggleBool();
  void TellSlider();
  void ShowList();
  void CloseList(int report);
  int ListHeight() const;
  void Edited(const QString& text);

  QPointer<QLabel> title_;
  int xOffset_ = -60, yOffset_ = 0;
  bool autoWidth_ = false, autoHeight_ = true;
  QColor colorShape_ = Qt::white;
  QColor normalColor_;
  bool displayOnly_ = false;
  TDataSpec kind_ = TDataSpec::dsText;
  int dataLen_ = 0, decPointPos_ = 0;
  DataValue value_;
  double minimum_ = 0, maximum_ = 0;
  QStringList choices_;
  QPointer<QListWidget> list_;
  bool menuOpen_ = false;
  bool justFocused_ = false;
  bool layingOut_ = false;
  bool reporting_ = false;
  QPointer<TMSlider> slider_;
  QString initialText_;
};

}  // namespace velmora
