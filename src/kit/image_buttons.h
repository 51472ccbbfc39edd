#pragma once
// Picture buttons (the page buttons of the top panel) and the picture strip that
// forms a panel's background.
#include <QPixmap>
#include <QWidget>

namespace velmora {

enum class TButtonCaps { bcSimple, bcMutlti, bcTri };

class TKtImgBtn : public QWidget {
  Q_OBJECT
 public:
  explicit TKtImgBtn(QWidget* parent = nullptr);

  void SetPictureBtnUp(const QPixmap& p);  // also shows it
  void SetPictureBtnUpMove(const QPixmap& p) { upMove_ = p; }
  void SetPictureBtnUpDown(const QPixmap& p) { upDown_ = p; }
  void SetPictureBtnDown(const QPixmap& p);  // also makes the button bcMutlti
  void SetPictureBtnDownMove(const QPixmap& p) { downMove_ = p; }
  void SetPictureBtnDownDown(const QPixmap& p) { downDown_ = p; }

  TButtonCaps ButtonCaps() const { return caps_; }
  void SetButtonCaps(TButtonCaps c) { caps_ = c; }
  bool Down() const { return down_; }
  void SetDown(bool on);
  int TriState() const { return triState_; }
  bool AllowOutsideUp() const { return allowOutsideUp_; }
  void SetAllowOutsideUp(bool on) { allowOutsideUp_ = on; }
  void SetHints(const QString& upper, const QString& lower);
  QString Caption() const { return caption_; }
  // A button with a caption (a page button) is reached by Tab and pressed by
  // Space or Enter, with a focus mark.
  void SetCaption(const QString& c);
  // The picture shown now.
  const QPixmap& Shown() const { return shown_; }

  // Press and release handling (toggle, pictures) without any signal.
  void SimulateClick();

  QSize sizeHint() const override;

 signals:
  void clicked();
  void mouseDown();
  void mouseUp();

 protected:
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  void Show(const QPixmap& p);
  void Press();
  void Release();
  void ShowRest();

  QPixmap up_, upMove_, upDown_, down_p_, downMove_, downDown_, shown_;
  TButtonCaps caps_ = TButtonCaps::bcSimple;
  bool down_ = false;
  int triState_ = 1;
  bool allowOutsideUp_ = false;
  bool upperHalf_ = false;
  bool silent_ = false;
  QString upperHint_, lowerHint_, caption_;
};

// Left cap, middle tile repeated, right cap across `width`.
QPixmap BuildStrip(const QPixmap& left, const QPixmap& middle, const QPixmap& right, int width);

class TKtImgPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TKtImgPanel(QWidget* parent = nullptr);
  void SetPictures(const QPixmap& left, const QPixmap& middle, const QPixmap& right);
  // Rebuilds the strip for the panel's width (the parent's when aligned to the top).
  void BuildStrip();
  void SetAlignedTop(bool on) { alignedTop_ = on; }
  const QPixmap& Strip() const { return strip_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  QPixmap left_, middle_, right_, strip_;
  bool alignedTop_ = false;
};

}  // namespace velmora
