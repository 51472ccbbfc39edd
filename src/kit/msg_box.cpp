/*
 * Shows the kit's message box and runs it modally. The constructor turns the captions into button
 * plans, measures title, text and captions, and lets LayoutMsgBox place everything. Exec then
 * spins a local event loop until Finish records the first answer and quits it; keys, the close
 * button and the logo all end in Finish. Current() tracks the box on screen, and MsgBox restores
 * the previous one so nested boxes work. KitInteraction sends core questions through MsgBox and
 * turns the result back into a button index.
 */
#include "kit/msg_box.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>

#include "kit/artwork.h"
#include "kit/buttons.h"
#include "kit/colors.h"
#include "kit/kit_font.h"

namespace velmora {
namespace {

// A QPointer turns null once its box is destroyed, so CurrentMsgBox does not hand out a deleted
// box.
QPointer<TMsgBox>& Current() {
  static QPointer<TMsgBox> box;
  return box;
}

// The logo closes the box with 2 when clicked.
class LogoLabel : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void()> onClick;

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && onClick) onClick();
  }
};

constexpr int kLogoSize = 68;

}  // namespace

TMsgBox::TMsgBox(const std::vector<std::string>& values) {
  // Copied once: alignment, glyphs and layout follow the settings at build time, while eventFilter
  // and changeEvent read the live settings.
  const MsgBoxSettings settings = MsgBoxOptions();
  setObjectName(QStringLiteral("MsgBox"));
  SetColor(ToQColor(14211288));
  SetShape(8);
  SetShapeaspect(2);
  SetContrast(0.6);
  SetMoveable(true);
  SetStayOnTop(true);
  setFont(KitFontPx(14));
  setWindowTitle(values.empty() ? QString() : QString::fromStdString(values[0]));

  const QString title = values.size() > 0 ? QString::fromStdString(values[0]) : QString();
  const QString text = values.size() > 1 ? QString::fromStdString(values[1]) : QString();
  // Captions start at index 2. With two or fewer values the range is empty and the box has no
  // buttons.
  std::vector<std::string> captions(values.size() > 2 ? values.begin() + 2 : values.end(), values.end());
  plans_ = PlanMsgBoxButtons(captions);

  title_ = new TDragLabel(title, this);
  title_->setFont(KitFontPx(33));
  title_->SetFontColor(ToQColor(clMaroon));
  title_->setAlignment(settings.titleCentered ? Qt::AlignHCenter | Qt::AlignTop
                                              : Qt::AlignLeft | Qt::AlignTop);
  text_ = new TDragLabel(text, this);
  text_->setFont(KitFontPx(13));
  text_->SetFontColor(ToQColor(clNavy));
  text_->setWordWrap(true);
  text_->setAlignment(settings.textCentered ? Qt::AlignHCenter | Qt::AlignTop : Qt::AlignLeft | Qt::AlignTop);
  text_->setTextFormat(Qt::PlainText);
  title_->setTextFormat(Qt::PlainText);

  auto* logo = new LogoLabel(this);
  logo->setPixmap(KitArt(QStringLiteral("LOGO"), devicePixelRatioF()));
  logo->setFocusPolicy(Qt::NoFocus);
  logo->onClick = [this] { Finish(mrCancel); };
  logo_ = logo;

  MsgBoxMetrics m;
  m.frame = Thickness();
  const QScreen* screen = QGuiApplication::primaryScreen();
  m.screen = screen ? screen->geometry().size() : QSize(1280, 1024);
  m.hasTitle = !title.isEmpty();
  m.titleWidth = title.isEmpty() ? 0 : TextWidth(title_->font(), title);
  // An empty title is measured as a space, so titleHeight stays nonzero.
  m.titleHeight = TextHeight(title_->font(), title.isEmpty() ? QStringLiteral(" ") : title);
  m.logoWidth = kLogoSize;
  for (const MsgBoxButtonPlan& p : plans_)
    m.captionWidths.push_back(TextWidth(text_->font(), QString(p.caption).remove(QLatin1Char('&'))));
  // LayoutMsgBox calls this with the text width it chooses, and at least 1 reaches heightForWidth.
  m.textHeightFor = [this](int width) { return text_->heightForWidth(std::max(width, 1)); };
  const MsgBoxGeometry g = LayoutMsgBox(m, settings);

  // LayoutMsgBox returns child rectangles inside the frame; the frame thickness shifts them into
  // widget coordinates.
  const QPoint client(m.frame.fx, m.frame.fy);
  setFixedSize(g.box.size());
  move(g.box.topLeft());
  title_->setGeometry(g.title.translated(client));
  title_->setVisible(m.hasTitle);
  text_->setGeometry(g.text.translated(client));
  logo_->setGeometry(g.box.width() - 2 * m.frame.fx - (327 - 232), 8, kLogoSize, kLogoSize);
  logo_->move(logo_->pos() + client);
  logo_->setVisible(g.logoVisible);

  // Pressed colour: half-way between the box colour and a light yellow.
  const QColor pressed = ToQColor(MixColor(FromQColor(Color()), 8454143));
  TMButton* focus = nullptr;
  for (std::size_t i = 0; i < plans_.size(); ++i) {
    const MsgBoxButtonPlan& p = plans_[i];
    auto* b = new TMButton(p.caption, this);
    b->SetShape(16);
    b->SetShapeAspect(16);
    b->SetContrast(0.5);
    b->SetDownColor(pressed);
    b->setFont(text_->font());
    // Kind plans pick green or the title's colour, and custom buttons take the text's colour.
    b->SetFontColor(p.color == CaptionColor::Green   ? ToQColor(clGreen)
                    : p.color == CaptionColor::Title ? title_->FontColor()
                                                     : text_->FontColor());
    b->SetModalResult(p.result);
    b->SetCancel(p.isCancel);
    if (settings.glyphs && p.kind != TMBitBtnKind::mkCustom) {
      b->SetGlyph(KitArt(QString::fromLatin1(KindInfo(p.kind).glyph), devicePixelRatioF()));
      b->SetShowGlyph(true);
    }
    b->setGeometry(g.buttons[i].translated(client));
    // With several '!' captions, the last default keeps the focus.
    if (p.isDefault) {
      b->setDefault(true);
      focus = b;
    }
    const int result = p.result;
    // The result is captured by value, so each button answers its own plan's result.
    connect(b, &QPushButton::clicked, this, [this, result] { Finish(result); });
    buttons_.push_back(b);
  }
  if (!focus && !buttons_.empty()) focus = buttons_.front();
  if (focus) focus->setFocus();

  // An application-wide filter sees key presses for every widget, so key modes work wherever the
  // focus is. hooked_ tells the destructor to remove the filter.
  if (settings.keyMode >= 1) {
    qApp->installEventFilter(this);
    hooked_ = true;
  }
}

TMsgBox::~TMsgBox() {
  if (hooked_) qApp->removeEventFilter(this);
}

int TMsgBox::Exec() {
  // MsgBox saves and restores the previous value around this call.
  Current() = this;
  setWindowModality(Qt::ApplicationModal);
  show();
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) raise();
  activateWindow();
  if (!buttons_.empty()) {
    for (TMButton* b : buttons_)
      if (b->isDefault()) b->setFocus();
  } else {
    setFocus();
  }
  // Finish may already have run before the loop starts, and then no loop is started. loop_ is set
  // only while the loop runs, so Finish quits only a live loop.
  if (!done_) {
    QEventLoop loop;
    loop_ = &loop;
    loop.exec();
    loop_ = nullptr;
  }
  hide();
  return result_;
}

void TMsgBox::Finish(int result) {
  // Only the first answer counts; later clicks, keys or closes change nothing.
  if (done_) return;
  done_ = true;
  result_ = result;
  if (loop_) loop_->quit();
}

void TMsgBox::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    // With both No and Cancel, Esc means Cancel: the last cancel button answers.
    for (std::size_t i = buttons_.size(); i-- > 0;)
      if (plans_[i].isCancel) {
        buttons_[i]->click();
        return;
      }
  }
  // Enter clicks the focused button, or else a default button.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    if (auto* b = qobject_cast<TMButton*>(focusWidget())) {
      b->click();
      return;
    }
    for (TMButton* b : buttons_)
      if (b->isDefault()) {
        b->click();
        return;
      }
  }
  // Keys not handled above go to TMForm, including Esc when there is no cancel button.
  TMForm::keyPressEvent(e);
}

bool TMsgBox::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && !done_) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    const int mode = MsgBoxOptions().keyMode;
    // The mode is read live, so KitInteraction's temporary key mode 1 takes effect. The key is
    // consumed.
    if (mode == 2 || (mode == 1 && key == Qt::Key_Escape)) {
      Finish(mrCancel);
      return true;
    }
  }
  return TMForm::eventFilter(watched, event);
}

void TMsgBox::closeEvent(QCloseEvent* e) {
  // Closing the window answers mrCancel, the same as the logo.
  Finish(mrCancel);
  e->accept();
}

void TMsgBox::changeEvent(QEvent* e) {
  // With keepTopmost, the box raises itself whenever it loses activation while still open.
  if (e->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible() && !done_ &&
      MsgBoxOptions().keepTopmost)
    raise();
  TMForm::changeEvent(e);
}

int MsgBox(const std::vector<std::string>& values) {
  // The box lives on the stack, so it is destroyed when MsgBox returns.
  TMsgBox box(values);
  QPointer<TMsgBox> previous = Current();
  const int result = box.Exec();
  Current() = previous;
  return result;
}

TMsgBox* CurrentMsgBox() { return Current(); }

int AnswerIndex(const std::vector<std::string>& buttons, int result) {
  // The same captions give the same plans, so results match the ones the box used. Example: a
  // custom caption at index 1 answers kFirstCustomResult + 1, which maps back to 1. mrCancel from
  // Esc or the logo gives -1 unless a cancel kind is among the buttons.
  const std::vector<MsgBoxButtonPlan> plans = PlanMsgBoxButtons(buttons);
  for (std::size_t i = 0; i < plans.size(); ++i)
    if (plans[i].result == result) return static_cast<int>(i);
  return -1;
}

int KitInteraction::MsgBox(const std::string& title, const std::string& text,
                           const std::vector<std::string>& buttons, MsgSound sound) {
  const bool report = sound == MsgSound::Error || sound == MsgSound::Warning;
  if (report) Beep();
  MsgBoxSettings& options = MsgBoxOptions();
  const int keyMode = options.keyMode;
  // Kept as a QPointer, so a widget deleted while the box is open is not touched.
  QPointer<QWidget> focus = QApplication::focusWidget();
  if (report) options.keyMode = 1;
  std::vector<std::string> values{title, text};
  values.insert(values.end(), buttons.begin(), buttons.end());
  int result = mrCancel;
  // keyMode is restored on both paths, so an exception leaves the process-wide setting as it was.
  try {
    result = velmora::MsgBox(values);
  } catch (...) {
    options.keyMode = keyMode;
    throw;
  }
  options.keyMode = keyMode;
  if (report && focus) {
    focus->activateWindow();
    focus->setFocus();
  }
  return AnswerIndex(buttons, result);
}

void KitInteraction::Beep() { QApplication::beep(); }

}  // namespace velmora
