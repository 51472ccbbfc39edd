/*
 * Builds a fixed-size, application-modal dialog for the JPEG quality and the batch's suffixes,
 * subfolder and target format, and runs it as a blocking call. ShowOptions loads the controls from
 * a BatchOptions, spins a local QEventLoop until Finish quits it, and writes the controls back
 * only when the result is mrOk. The OK and Cancel buttons, Esc, a click on the logo and the close
 * box all end the dialog through Finish, so the result and the loop pointer are handled in one
 * place.
 */
#include "app/options_dialog.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>

#include "app/app_strings.h"
#include "app/qt_text.h"
#include "kit/artwork.h"
#include "kit/button_kinds.h"
#include "kit/colors.h"
#include "kit/kit_font.h"
#include "support/near.h"
#include "workflow/batch.h"

namespace velmora {
namespace {

// The title offset is relative to the editor, so 30 - x puts every title 30 pixels from the
// dialog's left edge; for x = 420 the offset is -390.
TMEdit* Editor(QWidget* parent, const QString& title, TDataSpec kind, int x, int y, int w) {
  auto* e = new TMEdit(parent);
  e->SetDataSpec(kind);
  e->setGeometry(x, y, w, 20);
  e->SetOffsets(30 - x, 0);
  e->SetTitle(title);
  return e;
}

}  // namespace

TOptionsDlg::TOptionsDlg() {
  setWindowTitle(Q(Res(rsOptionsTitle)));
  SetSizeable(false);
  SetMoveable(true);
  resize(604, 553);
  setWindowModality(Qt::ApplicationModal);

  auto* title = new TDragLabel(Q(Res(rsOptionsTitle)), this);
  title->setFont(KitFont(14, true));
  title->setGeometry(30, 24, 300, 30);
  logo_ = new QLabel(this);
  logo_->setPixmap(KitArt("LOGO", devicePixelRatioF()));
  // Derived from the 604-pixel width set above: 604 - 120 = 484, so the 90-wide logo ends 30
  // pixels from the right edge.
  logo_->setGeometry(604 - 120, 20, 90, 90);
  logo_->installEventFilter(this);

  slQuality_ = new TMSlider(this);
  slQuality_->setGeometry(40, 162, 420, 20);
  slQuality_->SetMin(1);
  slQuality_->SetMax(100);
  edC_ = Editor(this, Q(Res(rsOptQuality)), TDataSpec::dsInteger, 480, 130, 60);
  edC_->SetMinimum(1);
  edC_->SetMaximum(100);
  edC_->SetInitialText(QStringLiteral("70"));
  slQuality_->SetEdit(edC_);
  slQuality_->SetMid(49.5);
  slQuality_->SetValue(70);

  auto* section = new QLabel(Q(Res(rsOptBatchSection)), this);
  section->setFont(KitFont(10, true));
  section->setGeometry(30, 215, 300, 24);
  edM1_ = Editor(this, Q(Res(rsOptMethod1Suffix)), TDataSpec::dsText, 420, 255, 120);
  edM2_ = Editor(this, Q(Res(rsOptMethod2Suffix)), TDataSpec::dsText, 420, 290, 120);
  // The subfolder switch is an editor with the check data spec; ShowOptions sets and reads it
  // through SetDatB and DatB, not its text.
  cbSubFolder_ = Editor(this, Q(Res(rsOptSubFolder)), TDataSpec::dsCheck, 520, 330, 20);
  edSubFolderName_ = Editor(this, Q(Res(rsOptSubFolderName)), TDataSpec::dsText, 420, 365, 120);
  edTrgtFormat_ = Editor(this, Q(Res(rsOptTargetFormat)), TDataSpec::dsText, 420, 400, 120);
  QStringList formats;
  for (const std::string& f : BatchFormatChoices()) formats << QString::fromStdString(f);
  edTrgtFormat_->SetSelectList(formats);

  ok_ = new TMButton(this);
  ok_->SetKind(TMBitBtnKind::mkOK);
  ok_->setText(Q(Res(rsOptOk)));
  // OK spans 354 to 454 and Cancel 464 to 564, leaving a 10-pixel gap and a 40-pixel right margin.
  ok_->setGeometry(604 - 250, 480, 100, 30);
  cancel_ = new TMButton(this);
  cancel_->SetKind(TMBitBtnKind::mkCancel);
  cancel_->setText(Q(Res(rsOptCancel)));
  cancel_->setGeometry(604 - 140, 480, 100, 30);
  connect(ok_, &QPushButton::clicked, this, [this] { Finish(mrOk); });
  connect(cancel_, &QPushButton::clicked, this, [this] { Finish(mrCancel); });
}

TOptionsDlg::~TOptionsDlg() {
  // A ShowOptions still waiting in its loop is released when the dialog is destroyed.
  if (loop_) loop_->quit();
}

int TOptionsDlg::ShowOptions(const QRect& main, BatchOptions& options) {
  // Centres over the given rectangle, e.g. left 100 and width 1200 give x = 100 + (1200 - 604) / 2
  // = 398.
  move(main.left() + (main.width() - width()) / 2, main.top() + (main.height() - height()) / 2);
  slQuality_->SetValue(options.jpegQuality);
  edM1_->setText(Q(options.method1Ext));
  edM2_->setText(Q(options.method2Ext));
  cbSubFolder_->SetDatB(options.doSubFolder);
  edSubFolderName_->setText(Q(options.subFolderName));
  edTrgtFormat_->setText(Q(options.targetFormat));
  // Preset so that any way out other than OK reports mrCancel.
  result_ = mrCancel;
  show();
  raise();
  activateWindow();
  QEventLoop loop;
  // loop_ points at this stack loop only while exec runs, and is cleared afterwards so a later
  // Finish or the destructor never touches a dead loop.
  loop_ = &loop;
  loop.exec();
  loop_ = nullptr;
  hide();
  if (result_ == mrOk) {
    // The slider's position is rounded with Near before the cast, so fractional positions do not
    // truncate.
    options.jpegQuality = static_cast<int>(Near(slQuality_->Position()));
    options.method1Ext = edM1_->text().toStdString();
    options.method2Ext = edM2_->text().toStdString();
    options.doSubFolder = cbSubFolder_->DatB();
    options.subFolderName = edSubFolderName_->text().toStdString();
    options.targetFormat = edTrgtFormat_->text().toStdString();
  }
  return result_;
}

void TOptionsDlg::Finish(int result) {
  result_ = result;
  // With no loop running, Finish only records the result.
  if (loop_) loop_->quit();
}

void TOptionsDlg::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    Finish(mrCancel);
    return;
  }
  TMForm::keyPressEvent(e);
}

bool TOptionsDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == logo_ && event->type() == QEvent::MouseButtonPress) {
    Finish(mrCancel);
    return true;
  }
  return TMForm::eventFilter(watched, event);
}

// The close is ignored, so the widget survives for the next ShowOptions; it is hidden and the loop
// ends as Cancel.
void TOptionsDlg::closeEvent(QCloseEvent* e) {
  Finish(mrCancel);
  e->ignore();
  hide();
}

}  // namespace velmora
