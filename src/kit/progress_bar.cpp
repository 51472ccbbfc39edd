/*
 * Shows a progress fraction and, while work runs, holds the rest of the application still.
 * Progress, called directly or through Reporter, moves the position. A position inside Min..Max
 * starts a busy period: other top-level windows are disabled, the bar takes focus, and a keyboard
 * hook sets EscFlag on Esc. A position outside the range ends it, re-enabling those windows and
 * giving focus back. Progress returns whether Esc was pressed, so the caller can stop.
 */
#include "kit/progress_bar.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <algorithm>

#include "kit/colors.h"
#include "kit/keyboard_hook.h"
#include "kit/kit_font.h"
#include "kit/kit_strings.h"
#include "support/near.h"

namespace velmora {

QString ProgressText(float fraction, const QString& caption, bool showPerc) {
  if (!showPerc) return caption;
  // Example: fraction 0.5 and caption "Saving" give "50 % Saving".
  return QString::number(Near(double(fraction) * 100)) + QStringLiteral(" % ") + caption;
}

TMProgressBar::TMProgressBar(QWidget* parent) : TMCustomControl(parent), colorPBar_(ToQColor(16320777)) {
  SetShape(-8);
  SetShapeaspect(-2);
  setFont(KitFont(7));
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, ToQColor(clNavy));
  setPalette(pal);
  setFocusPolicy(Qt::ClickFocus);
  resize(350, 32);
  setVisible(!autoHide_);
}

TMProgressBar::~TMProgressBar() {
  // Ends an open busy period without hiding, so windows are re-enabled and the hook removed.
  if (busy_) EndBusy(false);
}

void TMProgressBar::SetAutoHide(bool on) {
  autoHide_ = on;
  setVisible(!on);
}

void TMProgressBar::SetMin(int v) {
  min_ = v;
  if (position_ < min_) position_ = min_;
  update();
}

void TMProgressBar::SetMax(int v) {
  max_ = v;
  if (position_ > max_) position_ = max_;
  // The fraction is relative to max_, not to the range: position 50 with max 200 gives 0.25, and
  // max 0 gives 0.
  fraction_ = max_ != 0 ? float(position_) / float(max_) : 0.0f;
  update();
}

void TMProgressBar::ResetAbort() {
  aborted_ = false;
  EscFlag() = 0;
}

bool TMProgressBar::Progress(const std::string& caption, float fraction) {
  // A fraction below Min signals the end. Example: -1 with Min 0 gives position -1, which ends the
  // busy period and reports no abort.
  if (fraction < float(min_)) {
    if (autoHide_) hide();
    SetPosition(static_cast<int>(Near(fraction)));
    return false;
  }
  // Example: 0.5 with max 100 sets position 50. A fraction above 1 lands past max and also ends
  // the busy period.
  SetPosition(static_cast<int>(Near(double(fraction) * max_)));
  caption_ = QString::fromStdString(caption);
  show();
  // Painted now: a caller on the GUI thread may not return to the event loop soon.
  repaint();
  aborted_ = EscFlag() == kEscPressed;
  return aborted_;
}

velmora::Progress TMProgressBar::Reporter() {
  QPointer<TMProgressBar> self(this);
  return [self](const std::string& caption, double fraction) {
    // A destroyed bar answers false, so the work carries on without an abort.
    return self ? self->Progress(caption, static_cast<float>(fraction)) : false;
  };
}

void TMProgressBar::SetPosition(int p) {
  if (p < min_ || p > max_) {
    EscFlag() = 0;
    EndBusy(true);
  } else {
    // An unchanged position skips BeginBusy.
    if (p == position_) return;
    BeginBusy();
  }
  // std::max keeps the upper bound at least min_, as std::clamp requires lo <= hi.
  position_ = std::clamp(p, min_, std::max(min_, max_));
  fraction_ = max_ != 0 ? float(position_) / float(max_) : 0.0f;
  update();
}

void TMProgressBar::BeginBusy() {
  // The Esc flag and abort state are reset only when the bar was hidden, that is, at the start of
  // a run.
  if (!isVisible()) {
    EscFlag() = 0;
    show();
    aborted_ = false;
  }
  if (QWidget* f = QApplication::focusWidget(); f && f != this) focusBefore_ = f;
  setFocus();
  if (!busy_) {
    QWidget* form = window();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != form && w->isVisible() && w->isEnabled()) {
        w->setEnabled(false);
        // QPointer entries turn null for windows deleted meanwhile, and EndBusy skips those.
        disabled_.emplace_back(w);
      }
    busy_ = true;
  }
  // The hook is installed only when none is. HookWarning is cleared when TestKeyboardHook succeeds
  // and holds the warning text otherwise.
  if (!KeyboardHookInstalled()) {
    HookWarning() = TestKeyboardHook() ? std::string() : Res(rsHookWarning);
    InstallKeyboardHook([](int message, int key) {
      if (message == QEvent::KeyPress && key == Qt::Key_Escape) EscFlag() = kEscPressed;
      return 0;
    });
  }
}

void TMProgressBar::EndBusy(bool hide) {
  // The hook goes first, then the windows, then the focus, because focus can only return to a
  // widget that is enabled again.
  RemoveKeyboardHook();
  for (const QPointer<QWidget>& w : disabled_)
    if (w) w->setEnabled(true);
  disabled_.clear();
  if (busy_ && focusBefore_) focusBefore_->setFocus();
  focusBefore_.clear();
  busy_ = false;
  if (hide && autoHide_) this->hide();
}

void TMProgressBar::PaintClient(QPainter& p, const QRect& client) {
  // Nothing, not even the text, is drawn before any progress.
  if (fraction_ <= 0) return;
  // Example: client width 300 and fraction 0.25 fill 75 pixels.
  const int done = static_cast<int>(Near(double(client.width()) * fraction_));
  p.fillRect(QRect(client.left(), client.top(), done, client.height()), colorPBar_);
  p.setFont(font());
  // The text stays readable across the edge of the done part: white on a dark
  // bar, the font colour elsewhere.
  const QRect doneRect(client.left(), client.top(), done, client.height());
  p.save();
  p.setClipRect(doneRect);
  p.setPen(colorPBar_.lightness() < 128 ? QColor(Qt::white) : palette().color(QPalette::WindowText));
  p.drawText(client, Qt::AlignCenter, Text());
  // The second pass draws the same text clipped to the rest of the client.
  p.setClipRegion(QRegion(client).subtracted(QRegion(doneRect)));
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(client, Qt::AlignCenter, Text());
  p.restore();
}

}  // namespace velmora
