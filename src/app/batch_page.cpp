/*
 * BatchPage builds the widgets of the batch page and of the errors page, keeps them in step with
 * the host's SessionSettings, and starts a batch run. FromSettings and ToSettings copy between
 * controls and settings, and each action writes the controls back before using the settings. Start
 * passes RunBatch to the host's guarded runner with this object as its status and progress sink.
 * Those calls can arrive on the worker thread, so each widget update goes through OnGuiThread.
 */
#include "app/batch_page.h"

#include <QFileDialog>
#include <QThread>
#include <memory>

#include "app/app_strings.h"
#include "app/qt_text.h"
#include "image/version_info.h"
#include "kit/kit_font.h"
#include "workflow/batch_methods.h"

namespace velmora {
namespace {

// Creates a TMEdit of the given kind, 20 px high, at x, y and width w; the page, as Qt parent,
// owns it.
TMEdit* Editor(QWidget* page, const QString& title, TDataSpec kind, int x, int y, int w) {
  auto* e = new TMEdit(page);
  e->SetDataSpec(kind);
  e->setGeometry(x, y, w, 20);
  e->SetOffsets(-x, 0);
  e->SetTitle(title);
  return e;
}

// Buttons are 26 px high; the page owns them as their parent.
TMButton* Button(QWidget* page, const QString& caption, int x, int y, int w) {
  auto* b = new TMButton(caption, page);
  b->setGeometry(x, y, w, 26);
  return b;
}

}  // namespace

BatchPage::BatchPage(Host& host, QWidget* batchPage, QWidget* errorsPage) : QObject(batchPage), host_(host) {
  batchPage->resize(480, 200);
  edSource_ = Editor(batchPage, Q(Res(rsTitleSourcePath)), TDataSpec::dsText, 110, 8, 330);
  mbSource_ = Button(batchPage, QStringLiteral("..."), 446, 5, 34);
  edTarget_ = Editor(batchPage, Q(Res(rsTitleTargetPath)), TDataSpec::dsText, 110, 38, 330);
  mbTarget_ = Button(batchPage, QStringLiteral("..."), 446, 35, 34);
  cbM1_ = Editor(batchPage, Q(Res(rsPageMethod1)), TDataSpec::dsCheck, 110, 70, 20);
  cbM2_ = Editor(batchPage, Q(Res(rsPageMethod2)), TDataSpec::dsCheck, 250, 70, 20);
  // This check box gets an offset of -90 instead of the -250 that Editor set from its x.
  cbM2_->SetOffsets(-90, 0);
  mbStartBatch_ = Button(batchPage, Q(Res(rsStartBatch)), 110, 104, 230);
  mbErrors_ = Button(batchPage, Q(Res(rsErrorsButton)), 350, 104, 130);
  mbErrors_->setEnabled(false);
  edBatchStatus_ = Editor(batchPage, QString(), TDataSpec::dsText, 0, 146, 330);
  edBatchStatus_->SetDisplayOnly(true);
  edErrs_ = Editor(batchPage, QString(), TDataSpec::dsText, 336, 146, 144);
  edErrs_->SetDisplayOnly(true);
  // Whenever their text changes, the display-only fields go back to the first character, so the
  // start of a long message stays in view.
  for (TMEdit* e : {edBatchStatus_, edErrs_})
    connect(e, &QLineEdit::textChanged, e, [e] { e->setCursorPosition(0); });

  errorsPage->resize(480, 200);
  memo_ = new QPlainTextEdit(errorsPage);
  memo_->setGeometry(0, 0, 480, 160);
  memo_->setReadOnly(true);
  memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo_->setFont(KitFont(8, false));
  mbErrorOk_ = Button(errorsPage, Q(Res(rsReturnButton)), 400, 168, 80);

  connect(mbSource_, &QPushButton::clicked, this, &BatchPage::ChooseSource);
  connect(mbTarget_, &QPushButton::clicked, this, &BatchPage::ChooseTarget);
  connect(mbStartBatch_, &QPushButton::clicked, this, &BatchPage::Start);
  connect(mbErrors_, &QPushButton::clicked, this, [this] { host_.ShowPage(WindowPage::Errors); });
  connect(mbErrorOk_, &QPushButton::clicked, this, [this] { host_.ShowPage(WindowPage::Batch); });
  // ChooseFolder is a member that can be replaced; this default opens the folder dialog, and a
  // cancelled dialog yields an empty string, which both callers ignore.
  ChooseFolder = [](const std::string& title, const std::string& start) {
    return QFileDialog::getExistingDirectory(nullptr, Q(title), Q(start)).toStdString();
  };
  // Runs last, once every control exists, so the page opens showing the stored values.
  FromSettings();
}

void BatchPage::FromSettings() {
  const SessionSettings& s = host_.Settings();
  edSource_->setText(Q(s.srcePath));
  edTarget_->setText(Q(s.trgtPath));
  cbM1_->SetDatB(s.cbM1);
  cbM2_->SetDatB(s.cbM2);
}

void BatchPage::ToSettings() {
  SessionSettings& s = host_.Settings();
  s.srcePath = edSource_->text().toStdString();
  s.trgtPath = edTarget_->text().toStdString();
  s.cbM1 = cbM1_->DatB();
  s.cbM2 = cbM2_->DatB();
}

// Each visit clears the last run's status, the error count and the errors button, then reloads the
// fields.
void BatchPage::Entered() {
  edBatchStatus_->clear();
  edErrs_->clear();
  mbErrors_->setEnabled(false);
  FromSettings();
  // The batch has nothing to do with the mask page's mask: the right view shows the result.
  TZDImage* right = host_.MI2();
  if (right->ImageName() == QLatin1String(kMaskImageName)) {
    if (host_.Doc().HasResult()) {
      host_.ShowStoredImage(right, kResultImageName);
    } else {
      // With no stored result the right view is emptied and its name cleared, so it no longer
      // shows the mask.
      right->SetPicture(TMBitmap());
      right->SetImageName(QString());
    }
  }
}

void BatchPage::ChooseSource() {
  const std::string chosen = ChooseFolder(Res(rsSelectSourcePath), edSource_->text().toStdString());
  if (chosen.empty()) return;
  // The other fields' edits are saved first: ChooseSourceFolder works on the settings and
  // FromSettings then reloads every field from them.
  ToSettings();
  ChooseSourceFolder(host_.Settings(), chosen, host_.ProgramFolder(), Interaction());
  FromSettings();
}

void BatchPage::ChooseTarget() {
  const std::string chosen = ChooseFolder(Res(rsSelectPath), edTarget_->text().toStdString());
  if (chosen.empty()) return;
  // Only the field changes here; ToSettings stores it.
  edTarget_->setText(Q(chosen));
  ToSettings();
}

void BatchPage::Start() {
  // A second start while a run is going is ignored.
  if (host_.Running()) return;
  ToSettings();
  // The runs use what the sliders show, not what the last start read from them.
  host_.SettingsFromSliders();
  const SessionSettings& s = host_.Settings();
  BatchRequest request;
  request.source = s.srcePath;
  request.target = s.trgtPath;
  request.method1 = s.cbM1;
  request.method2 = s.cbM2;
  request.options = s.options;
  edErrs_->clear();
  mbErrors_->setEnabled(false);
  memo_->clear();

  // The methods are built once on the GUI thread and copied into the factory; each call to make
  // yields a new processor.
  const FileBatchMethods methods = BatchMethodsFrom(s, ProgramVersion().VersionText());
  const BatchProcessorFactory make = [methods] { return std::make_unique<FileBatchProcessor>(methods); };
  report_ = BatchReport();
  // Shared by the work and completion lambdas: the worker fills it and completion moves it into
  // report_, which was emptied just above.
  auto report = std::make_shared<BatchReport>();
  host_.RunGuarded(
      [this, request, make, report](const Progress& progress, UserInteraction& ui) {
        // Set only for the run, so Report forwards progress to the runner and afterwards falls
        // back to Aborted.
        progress_ = progress;
        // One job: the window's own work stays light beside it.
        *report = RunBatch(request, make, *this, ui, 1);
        progress_ = nullptr;
      },
      [this, report](bool) { report_ = std::move(*report); }, WindowState::Batch);
}

// A direct call on this object's thread, otherwise queued to it; the lambdas capture text by
// value, so they outlive the caller's strings.
void BatchPage::OnGuiThread(std::function<void()> call) {
  if (QThread::currentThread() == thread())
    call();
  else
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void BatchPage::Status(const std::string& text) {
  OnGuiThread([this, text] { edBatchStatus_->setText(Q(text)); });
}

void BatchPage::ErrorSummary(const std::string& text) {
  OnGuiThread([this, text] { edErrs_->setText(Q(text)); });
}

void BatchPage::ErrorsAvailable() {
  OnGuiThread([this] { mbErrors_->setEnabled(true); });
}

void BatchPage::SetBusy(bool busy) {
  OnGuiThread([this, busy] { host_.SetBusy(busy); });
}

// Its result comes from progress_ during a run, and from the host's stop request otherwise.
bool BatchPage::Report(const std::string& caption, double fraction) {
  return progress_ ? progress_(caption, fraction) : Aborted();
}

bool BatchPage::Aborted() { return host_.Runs().StopRequested(); }

// The list is copied into the lambda, and the errors page is shown together with the enabled
// button.
void BatchPage::ShowErrors(const std::vector<std::string>& errors) {
  OnGuiThread([this, errors] {
    QStringList lines;
    for (const std::string& e : errors) lines << Q(e);
    memo_->setPlainText(lines.join('\n'));
    mbErrors_->setEnabled(true);
    host_.ShowPage(WindowPage::Errors);
  });
}

}  // namespace velmora
