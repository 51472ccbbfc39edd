#pragma once
// The progress bar of a long operation: while it shows a position inside its
// range the application's other windows are disabled, the bar holds the focus
// and Esc is watched; the operation reads Esc as "stop".
#include <QPointer>
#include <string>
#include <vector>

#include "kit/controls.h"
#include "support/progress.h"

namespace velmora {

// round(fraction × 100) + " % " (with the percentage) followed by the caption.
QString ProgressText(float fraction, const QString& caption, bool showPerc);

class TMProgressBar : public TMCustomControl {
  Q_OBJECT
 public:
  explicit TMProgressBar(QWidget* parent = nullptr);
  ~TMProgressBar() override;

  // A fraction below Min (the engines send -1 when done) ends the report: hidden
  // with AutoHide, the other windows enabled again, false returned. Otherwise the
  // bar shows the position and the caption, and the answer is whether Esc has
  // been pressed since the report began. It never runs the event loop: long
  // work reports from a worker thread through queued calls.
  bool Progress(const std::string& caption, float fraction);
  // The report the engines take.
  velmora::Progress Reporter();

  bool Aborted() const { return aborted_; }
  void ResetAbort();

  int Min() const { return min_; }
  int Max() const { return max_; }
  void SetMin(int v);
  void SetMax(int v);
  int Position() const { return position_; }
  void SetPosition(int p);
  float Fraction() const { return fraction_; }
  bool Busy() const { return busy_; }

  QColor ColorPBar() const { return colorPBar_; }
  void SetColorPBar(const QColor& c) {
    colorPBar_ = c;
    update();
  }
  bool AutoHide() const { return autoHide_; }
  void SetAutoHide(bool on);
  void SetShowPerc(bool on) {
    showPerc_ = on;
    update();
  }
  QString Caption() const { return caption_; }
  void SetCaption(const QString& c) {
    caption_ = c;
    update();
  }
  QString Text() const { return ProgressText(fraction_, caption_, showPerc_); }

  QSize sizeHint() const override { return {350, 32}; }

 protected:
  void PaintClient(QPainter& p, const QRect& client) override;

 private:
  void BeginBusy();
  void EndBusy(bool hide);

  int min_ = 0, max_ = 100, position_ = 0;
  float fraction_ = 0;
  QColor colorPBar_;
  bool autoHide_ = true, showPerc_ = true, showTime_ = false;
  QString caption_;
  bool aborted_ = false;
  bool busy_ = false;
  QPointer<QWidget> focusBefore_;
  std::vector<QPointer<QWidget>> disabled_;
};

}  // namespace velmora
