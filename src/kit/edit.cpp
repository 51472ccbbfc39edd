/*
 * Implements a single-line editor that holds one typed value (text, boolean, integer or
 * floating-point), shows it formatted and turns user text back into it. Typed text goes through
 * CommitText on every edit, on Enter and on focus-out. ShowValue rewrites the text from the stored
 * value, and ClampValue keeps numbers inside a range by re-entering the setters with the bound.
 * Boolean and choice editors are read-only and react to clicks and keys by toggling, or by opening
 * a TMMenu placed on the window that reports back through CloseList. A title label sits beside the
 * editor on its parent and is placed again by LayoutTitle on each move, resize, show and parent
 * change.
 */
#include "kit/edit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>

#include "kit/colors.h"
#include "kit/kit_font.h"
#include "kit/kit_strings.h"
#include "kit/slider.h"
#include "support/near.h"

namespace velmora {
namespace {

// Negative reports cannot clash with list rows, which start at 0; CloseList treats any report
// outside 0..size-1 as no choice.
constexpr int kListClosedNoChoice = -1;
constexpr int kListLostFocus = -2;
constexpr int kInnerMargin = 2;  // QLineEdit's own horizontal text margin

// The drop-down list of an editor with choices; reports a choice (row), no choice
// (-1) or the focus lost (-2).
class TMMenu : public QListWidget {
 public:
  // report_ is called for every way the list closes; the editor passes its CloseList, so a report
  // may arrive while the list is already being hidden.
  TMMenu(QWidget* parent, std::function<void(int)> report)
      : QListWidget(parent), report_(std::move(report)) {}

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    const int key = e->key();
    // Enter reports the current row, which is -1 when no row is current, and then counts as
    // closing without a choice.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return report_(currentRow());
    if (key == Qt::Key_Escape || key == Qt::Key_Tab) return report_(kListClosedNoChoice);
    QListWidget::keyPressEvent(e);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::RightButton) return report_(kListClosedNoChoice);
    QListWidget::mousePressEvent(e);
  }
  void focusOutEvent(QFocusEvent* e) override {
    QListWidget::focusOutEvent(e);
    // Reports only while still shown: when CloseList hides the list, focus leaves it and this
    // handler runs again, and the visibility test keeps that from becoming a second report.
    if (isVisible()) report_(kListLostFocus);
  }
  bool focusNextPrevChild(bool) override { return false; }  // Tab reaches keyPressEvent

 private:
  std::function<void(int)> report_;
};

// Strips only space characters at both ends; *leading receives how many were cut from the front,
// so a position in the result plus that count points into the original. Example: "  12 " gives
// "12" and 2.
QString TrimBlanks(const QString& s, int* leading = nullptr) {
  int first = 0, last = int(s.size());
  while (first < last && s[first] == QLatin1Char(' ')) ++first;
  while (last > first && s[last - 1] == QLatin1Char(' ')) --last;
  if (leading) *leading = first;
  return s.mid(first, last - first);
}

}  // namespace

// The title label is created on the editor's parent, not inside the editor, so it can sit outside
// the editor's rectangle (xOffset_ defaults to -60); it ignores the mouse so clicks reach the
// parent under it.
TMEdit::TMEdit(QWidget* parent) : QLineEdit(parent), normalColor_(ToQColor(15265768)) {
  setFrame(false);
  setFont(KitFont(8));
  frame_.shape = -8;
  frame_.aspect = 2;
  frame_.xMargin = 4;
  frame_.yMargin = 1;
  title_ = new QLabel(QString::fromStdString(Res(rsEditDefaultTitle)), parent);
  title_->setFont(KitFont(8));
  QPalette tp = title_->palette();
  tp.setColor(QPalette::WindowText, ToQColor(clNavy));
  title_->setPalette(tp);
  title_->setBuddy(this);
  title_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // textEdited fires only for user input, not for setText, so ShowValue and CloseList can rewrite
  // the text without re-entering CommitText.
  connect(this, &QLineEdit::textEdited, this, &TMEdit::Edited);
  UpdateLook();
  // FrameChanged derives the contents margins from the frame fields, so it must run after they are
  // set above.
  FrameChanged();
}

// The label and the list belong to other widgets, so the editor deletes them itself; a QPointer is
// null if its object already went with its parent, and deleting null does nothing. The slider is
// unbound first so it keeps no pointer to this editor.
TMEdit::~TMEdit() {
  if (slider_) slider_->SetEdit(nullptr);
  delete title_.data();
  delete list_.data();
}

void TMEdit::SetTitle(const QString& t) {
  title_->setText(t);
  LayoutTitle();
}

void TMEdit::SetOffsets(int x, int y) {
  xOffset_ = x;
  yOffset_ = y;
  LayoutTitle();
}

// The contents margins keep the text inside the frame band, and the title moves because its
// position includes the thickness.
void TMEdit::FrameChanged() {
  const FrameThickness f = frame_.Thickness();
  setContentsMargins(f.fx, f.fy, f.fx, f.fy);
  LayoutTitle();
  update();
}

void TMEdit::SetColor(const QColor& c) {
  normalColor_ = c;
  UpdateLook();
}

void TMEdit::SetDisplayOnly(bool on) {
  displayOnly_ = on;
  setFocusPolicy(on ? Qt::NoFocus : Qt::StrongFocus);
  UpdateLook();
}

void TMEdit::SetDataSpec(TDataSpec k) {
  kind_ = k;
  // A check box centres its single mark; LayoutTitle then gives it its square width.
  if (k == TDataSpec::dsCheck) setAlignment(Qt::AlignCenter);
  LayoutTitle();
  UpdateLook();
  ShowValue();
}

void TMEdit::SetDataLen(int n) {
  dataLen_ = n;
  ShowValue();
}

void TMEdit::SetDecPointPos(int px) {
  decPointPos_ = px;
  ShowValue();
}

void TMEdit::SetDatB(bool v) {
  if (!IsBooleanKind(kind_)) return;
  value_.b = v;
  ShowValue();
  emit Returned();
}

void TMEdit::SetDatI(std::int32_t v) {
  if (!IsIntegerKind(kind_)) return;
  value_.i = v;
  ShowValue();
  // ClampValue may call SetDatI again with the bound, which runs this whole sequence for the
  // clamped value; as long as the minimum does not exceed the maximum, the bound passes its own
  // clamp and the recursion stops.
  ClampValue();
  ShowValue();
  TellSlider();
  emit Returned();
}

void TMEdit::SetDatR(double v) {
  if (!IsFloatKind(kind_)) return;
  value_.r = v;
  ClampValue();
  ShowValue();
  TellSlider();
  emit Returned();
}

void TMEdit::TellSlider() {
  if (slider_) slider_->SyncFromEdit(this);
}

void TMEdit::SetSlider(TMSlider* s) {
  // Binding the same slider again does not call SetEdit a second time.
  if (slider_ == s) return;
  slider_ = s;
  if (s) s->SetEdit(this);
}

void TMEdit::ClampValue() {
  // Both bounds at zero means no range, so a range of exactly 0..0 cannot be set. Example: minimum
  // 1, maximum 10 and an integer 15 lead to SetDatI(10).
  if (minimum_ == 0 && maximum_ == 0) return;
  if (IsIntegerKind(kind_)) {
    const auto lo = static_cast<std::int32_t>(Near(minimum_)), hi = static_cast<std::int32_t>(Near(maximum_));
    if (value_.i < lo)
      SetDatI(lo);
    else if (value_.i > hi)
      SetDatI(hi);
  } else if (IsFloatKind(kind_)) {
    if (value_.r < minimum_)
      SetDatR(minimum_);
    else if (value_.r > maximum_)
      SetDatR(maximum_);
  }
}

void TMEdit::ShowValue() {
  // Text editors show what was typed; the stored string is never written back into the field.
  if (kind_ == TDataSpec::dsText) return;
  QString s = QString::fromStdString(FormatData(value_, kind_, dataLen_));
  if (IsNumericKind(kind_)) {
    // Blanks in front of the integer part line the decimal points of editors with
    // the same DecPointPos up.
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    QString whole = dot < 0 ? s : s.left(dot);
    const QString rest = dot < 0 ? QString() : s.mid(dot);
    const QFontMetrics fm(font());
    while (fm.horizontalAdvance(whole) < decPointPos_) whole.prepend(QLatin1Char(' '));
    s = whole + rest;
  }
  setText(s);
}

bool TMEdit::CommitText(const QString& text) {
  if (kind_ == TDataSpec::dsText) {
    value_.text = text.toStdString();
    return true;
  }
  int leading = 0;
  const QString trimmed = TrimBlanks(text, &leading);
  if (!choices_.isEmpty()) setText(trimmed);
  const ParseResult r = ParseData(trimmed.toStdString(), kind_);
  // errorPos 0 means the whole string parsed; otherwise it is a 1-based position inside the
  // trimmed string.
  if (r.errorPos == 0) {
    if (IsBooleanKind(kind_))
      value_.b = r.value.b;
    else if (IsIntegerKind(kind_))
      value_.i = r.value.i;
    else
      value_.r = r.value.r;
    // Numbers are not reformatted here, since Edited calls CommitText on every keystroke; they are
    // clamped and shown on Enter and on focus-out.
    if (IsBooleanKind(kind_)) {
      ClampValue();
      ShowValue();
    }
    return true;
  }
  if (IsBooleanKind(kind_)) value_.b = false;
  // A number still being typed ("-", "1e") is no error yet.
  if (r.unfinished) return false;
  QApplication::beep();
  setFocus();
  // Maps the error back to the untrimmed text. Example: "  1x2" has 2 leading blanks and errorPos
  // 2, so the selection starts at 2 + 2 - 1 = 3, the x.
  setSelection(leading + r.errorPos - 1, 1);
  menuOpen_ = false;
  return false;
}

void TMEdit::Edited(const QString& text) { CommitText(text); }

void TMEdit::ToggleBool() { SetDatB(!value_.b); }

void TMEdit::LayoutTitle() {
  // Guards against re-entry: the resize below raises a resize event that calls LayoutTitle again.
  if (layingOut_) return;
  layingOut_ = true;
  const FrameThickness f = frame_.Thickness();
  const QFontMetrics fm(font());
  int w = width(), h = height();
  // Auto width fits the current text plus the frame and 5 pixels; empty text is measured as one
  // blank so the editor keeps a width.
  if (autoWidth_) w = fm.horizontalAdvance(text().isEmpty() ? QStringLiteral(" ") : text()) + 2 * f.fx + 5;
  if (autoHeight_) h = fm.height() + 2 * f.fy;
  // A square box; the line edit keeps a 2-pixel inner margin on each side.
  if (kind_ == TDataSpec::dsCheck)
    w = fm.horizontalAdvance(QStringLiteral("X")) + 2 * f.fx + 2 * kInnerMargin;
  if (w != width() || h != height()) resize(w, h);
  // The title's position is in parent coordinates, so it must share the editor's parent and
  // follows it here after a reparent.
  if (title_->parentWidget() != parentWidget()) title_->setParent(parentWidget());
  title_->adjustSize();
  // Point sizes fall back to 8 for fonts without a point size (pixel-sized fonts report -1).
  const double editPt = font().pointSizeF() > 0 ? font().pointSizeF() : 8;
  const double titlePt = title_->font().pointSizeF() > 0 ? title_->font().pointSizeF() : 8;
  // The title starts at the editor's left plus xOffset_ and the frame, nudged right by 0.095 of
  // the point size; its top drops by the difference in point sizes, so a smaller title font sits
  // lower. With both fonts at 8 pt only the offset and the frame count vertically.
  title_->move(x() + xOffset_ + f.fx + static_cast<int>(Near(0.095 * editPt)),
               y() + yOffset_ + f.fy + static_cast<int>(Near(editPt - titlePt)));
  layingOut_ = false;
}

QSize TMEdit::sizeHint() const {
  const FrameThickness f = frame_.Thickness();
  // The width of 121 is fixed; only the height follows the font and the frame.
  return {121, QFontMetrics(font()).height() + 2 * f.fy};
}

void TMEdit::UpdateLook() {
  const bool focused = hasFocus();
  QColor bg = normalColor_;
  if (displayOnly_)
    bg = ParentColorOf(this);
  else if (focused && frame_.design != TMVclDesign::mvNone)
    bg = Qt::white;
  QPalette pal = palette();
  pal.setColor(QPalette::Base, bg);
  setPalette(pal);
  // Booleans and choice editors are changed by click or key and never typed into, so they stay
  // read-only whether focused or not.
  const bool picks = IsBooleanKind(kind_) || !choices_.isEmpty();
  if (focused) {
    const bool ro = picks || displayOnly_ || menuOpen_;
    setReadOnly(ro);
    setCursor(ro ? Qt::PointingHandCursor : Qt::IBeamCursor);
  } else {
    setReadOnly(displayOnly_ || picks);
    // Unfocused the arrow shows, except while the drop list is open.
    setCursor(menuOpen_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }
  update();
}

void TMEdit::SelectForTyping() {
  if (IsBooleanKind(kind_) || !choices_.isEmpty() || isReadOnly()) {
    deselect();
    return;
  }
  const QString t = text();
  int first = 0;
  while (first < t.size() && t[first] == QLatin1Char(' ')) ++first;
  setSelection(first, int(t.size()) - first);
}

// Order matters: the background first, then QLineEdit's text, then the frame and the margin fill
// over the edges.
void TMEdit::paintEvent(QPaintEvent* e) {
  const QColor bg = palette().color(QPalette::Base);
  {
    // This painter is scoped so it ends before QLineEdit::paintEvent opens its own on the same
    // widget.
    QPainter p(this);
    p.fillRect(rect(), bg);
  }
  QLineEdit::paintEvent(e);
  QPainter p(this);
  QColor frameColor = frame_.frameColor;
  // A sunken or flat shape (shape ≤ 0) is drawn in colorShape_, with white standing for the
  // parent's colour; a raised one blends from the background.
  if (frame_.design == TMVclDesign::mvShape)
    frameColor =
        frame_.shape <= 0 ? (colorShape_ == QColor(Qt::white) ? ParentColorOf(this) : colorShape_) : bg;
  PaintFrame(p, rect(), frame_.design, frame_.shape, frame_.contrast, frameColor, frame_.aspect);
  FillMargins(p, contentsRect(), frame_.xMargin, frame_.yMargin, bg);
  if (!choices_.isEmpty()) {
    // Teal triangle in the right frame band: down when the list opens below.
    const int band = frame_.Thickness().fx - frame_.xMargin;
    const int th = std::max(2, static_cast<int>(Near(band / 3.0)));
    const QWidget* form = window();
    // Uses the same fit test as ShowList, so the arrow points where the list will open.
    const bool below = mapTo(form, QPoint(0, height() - 1)).y() + ListHeight() <= form->height();
    const int cx = width() - band / 2 - 1, cy = height() / 2;
    QPolygon tri;
    if (below)
      tri << QPoint(cx - th, cy - th / 2) << QPoint(cx + th, cy - th / 2) << QPoint(cx, cy + th / 2 + 1);
    else
      tri << QPoint(cx - th, cy + th / 2) << QPoint(cx + th, cy + th / 2) << QPoint(cx, cy - th / 2 - 1);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ToQColor(clTeal));
    p.drawPolygon(tri);
  }
}

void TMEdit::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (IsBooleanKind(kind_)) {
        ToggleBool();
      } else if (choices_.isEmpty()) {
        // Commits the typed text, rewrites it in the stored format, then clamps, which can change
        // both again, and only then informs the slider and listeners.
        CommitText(text());
        ShowValue();
        ClampValue();
        TellSlider();
        emit Returned();
      } else if (!menuOpen_) {
        ShowList();
      }
      return;
    case Qt::Key_Escape:
      // Escape discards the typed text by showing the stored value again.
      ShowValue();
      menuOpen_ = false;
      return;
    case Qt::Key_Space:
      if (IsBooleanKind(kind_)) {
        ToggleBool();
        return;
      }
      if (!choices_.isEmpty()) {
        if (!menuOpen_) ShowList();
        return;
      }
      break;
    default:
      break;
  }
  QLineEdit::keyPressEvent(e);
}

void TMEdit::mousePressEvent(QMouseEvent* e) {
  // A right click runs OnCommand when set; otherwise it reverts the text as Escape does.
  if (e->button() == Qt::RightButton) {
    if (OnCommand) {
      OnCommand(this);
      return;
    }
    ShowValue();
    menuOpen_ = false;
  } else if (e->button() == Qt::LeftButton) {
    // A left click on a boolean or choice editor takes focus unless display-only and acts at once,
    // instead of placing the caret.
    if (IsBooleanKind(kind_)) {
      if (!hasFocus() && !displayOnly_) setFocus(Qt::MouseFocusReason);
      ToggleBool();
      return;
    }
    if (!choices_.isEmpty()) {
      if (!hasFocus() && !displayOnly_) setFocus(Qt::MouseFocusReason);
      if (menuOpen_)
        CloseList(kListClosedNoChoice);
      else
        ShowList();
      return;
    }
  }
  QLineEdit::mousePressEvent(e);
}

void TMEdit::mouseDoubleClickEvent(QMouseEvent* e) {
  // The second click of a double click acts again, so two quick clicks toggle twice or open and
  // then close the list.
  if (e->button() == Qt::LeftButton && (IsBooleanKind(kind_) || !choices_.isEmpty())) {
    mousePressEvent(e);
    return;
  }
  QLineEdit::mouseDoubleClickEvent(e);
}

void TMEdit::mouseReleaseEvent(QMouseEvent* e) {
  QLineEdit::mouseReleaseEvent(e);
  // QLineEdit's press moved the caret and dropped the selection, so after the click that gave
  // focus the value is selected again for typing.
  if (e->button() == Qt::LeftButton && justFocused_) SelectForTyping();
  justFocused_ = false;
}

void TMEdit::focusInEvent(QFocusEvent* e) {
  justFocused_ = true;
  if (displayOnly_) {
    // A display-only editor passes the focus on.
    QLineEdit::focusInEvent(e);
    focusNextChild();
    return;
  }
  QLineEdit::focusInEvent(e);
  UpdateLook();
  SelectForTyping();
}

void TMEdit::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  // Focus moving into this editor's own drop list is not leaving the editor: the text is neither
  // committed nor reverted while the list is open.
  const bool toOwnList = list_ && QApplication::focusWidget() == list_;
  // Booleans need no commit, since each toggle already stored the value.
  if (!IsBooleanKind(kind_) && !toOwnList && !displayOnly_) {
    CommitText(text());
    TellSlider();
  }
  UpdateLook();
  if (!toOwnList) {
    ShowValue();
    // The clamp comes after ShowValue because it can store a bound and show that again.
    ClampValue();
  }
}

void TMEdit::moveEvent(QMoveEvent* e) {
  QLineEdit::moveEvent(e);
  LayoutTitle();
}

void TMEdit::resizeEvent(QResizeEvent* e) {
  QLineEdit::resizeEvent(e);
  LayoutTitle();
}

void TMEdit::showEvent(QShowEvent* e) {
  QLineEdit::showEvent(e);
  LayoutTitle();
  ShowValue();
  title_->show();
}

void TMEdit::hideEvent(QHideEvent* e) {
  QLineEdit::hideEvent(e);
  // When the whole parent hides, the editor still counts as visible to it and the title, a child
  // of that parent, hides along with it; only an editor hidden on its own hides the title here.
  if (!isVisibleTo(parentWidget())) title_->hide();
}

bool TMEdit::event(QEvent* e) {
  // A new parent means the title has to follow; LayoutTitle reparents and places it.
  if (e->type() == QEvent::ParentChange) LayoutTitle();
  return QLineEdit::event(e);
}

void TMEdit::SetSelectList(const QStringList& choices) {
  choices_ = choices;
  if (choices_.isEmpty()) {
    // An empty list deletes the drop list, and UpdateLook then makes the editor typable again.
    delete list_;
    list_ = nullptr;
  } else {
    if (!list_) {
      // The list is a child of the top-level window so it can extend past the editor's parent;
      // every way it closes reports to CloseList.
      list_ = new TMMenu(window(), [this](int report) { CloseList(report); });
      list_->hide();
      list_->setFont(font());
      list_->setFocusPolicy(Qt::StrongFocus);
      list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      list_->setFrameShape(QFrame::Box);
      QPalette pal = list_->palette();
      pal.setColor(QPalette::Base, ToQColor(12110008));
      list_->setPalette(pal);
      // Mouse tracking makes the row under the pointer current, so the highlight and Enter follow
      // the mouse.
      list_->setMouseTracking(true);
      connect(list_, &QListWidget::itemEntered, list_,
              [this](QListWidgetItem* item) { list_->setCurrentItem(item); });
      connect(list_, &QListWidget::itemClicked, this,
              [this](QListWidgetItem* item) { CloseList(list_->row(item)); });
    }
    // The list object is reused, but its items are rebuilt on each call.
    list_->clear();
    list_->addItems(choices_);
  }
  UpdateLook();
  update();
}

void TMEdit::ShowList() {
  if (!list_) return;
  QWidget* form = window();
  if (list_->parentWidget() != form) list_->setParent(form);
  const int h = ListHeight();
  const QPoint below = mapTo(form, QPoint(0, height() - 1));
  const QPoint above = mapTo(form, QPoint(0, -h));
  // Opens below the editor when it fits inside the window, otherwise above it. Example: a bottom
  // edge at y 400 and five rows of 16 with a 1-pixel frame give h 82; a window 500 high fits 482,
  // so the list opens below.
  const bool fits = below.y() + h <= form->height();
  list_->setGeometry(QRect(fits ? below : above, QSize(width(), h)));
  // The row matching the shown text, blanks trimmed, is highlighted; an unknown text highlights
  // the first row.
  const int current = int(choices_.indexOf(TrimBlanks(text())));
  list_->setCurrentRow(current < 0 ? 0 : current);
  list_->show();
  list_->raise();
  // Focus moves to the list so keys reach TMMenu; focusOutEvent recognises this move and does not
  // commit.
  list_->setFocus();
  menuOpen_ = true;
  UpdateLook();
}

int TMEdit::ListHeight() const {
  // Row height comes from the list's first row, or from the font while the list has no rows; the
  // frame width counts twice.
  const int rowH =
      list_ && list_->sizeHintForRow(0) > 0 ? list_->sizeHintForRow(0) : QFontMetrics(font()).height();
  return int(choices_.size()) * rowH + 2 * (list_ ? list_->frameWidth() : 1);
}

void TMEdit::CloseList(int report) {
  // reporting_ blocks re-entry: hiding the list moves focus, which can report again into this
  // function.
  if (!list_ || reporting_) return;
  reporting_ = true;
  list_->hide();
  menuOpen_ = false;
  // A valid row is shown and committed; -1, -2 or a row out of range revert the text to the stored
  // value.
  if (report >= 0 && report < choices_.size()) {
    setText(choices_[report]);
    CommitText(choices_[report]);
  } else
    ShowValue();
  if (report == kListLostFocus && hasFocus()) menuOpen_ = false;
  // Focus returns to the editor unless it was lost to another widget, which then keeps it.
  if (report != kListLostFocus) setFocus();
  UpdateLook();
  reporting_ = false;
}

}  // namespace velmora
