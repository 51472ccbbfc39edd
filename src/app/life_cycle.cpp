// Start-up after the window is shown, the first-start hints, the mask-changed
// question and the settings written when the window closes.
#include <QCloseEvent>
#include <QFile>
#include <QTimer>

#include "app/app_strings.h"
#include "app/batch_page.h"
#include "app/main_form.h"
#include "support/files.h"

static void InitAppResources() { Q_INIT_RESOURCE(app); }

namespace velmora {

namespace {

// The sample photograph built into the program.
QByteArray BuiltInSample() {
  InitAppResources();
  QFile in(QStringLiteral(":/velmora/winter.jpg"));
  return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

}  // namespace

void TMainForm::SetStartFiles(const std::string& photo, const std::string& mask) {
  startPhoto_ = photo;
  startMask_ = mask;
}

void TMainForm::FinishStartUp() {
  ready_ = true;
  if (!startPhoto_.empty()) {
    // A photograph handed over by the desktop or the command line replaces the last one.
    AddRecent(startPhoto_, "");
    if (OpenImage(startPhoto_, true)) {
      maskFile_.clear();
      if (!startMask_.empty()) OpenMask(startMask_);
    }
  } else {
    const std::string lastMask = maskFile_;  // opening the photo forgets it
    std::string path = settings_.lastFName;
    if (!FileExists(path) && !mi1_->HasPicture()) path = samplePath_;
    if (FileExists(path)) {
      if (OpenImage(path, true))
        AddRecent(path, lastMask);
      else
        settings_.lastFName.clear();
    }
    if (!doc_.HasSource()) {
      const QByteArray sample = FileExists(samplePath_) ? QByteArray() : BuiltInSample();
      if (RestoreSample(samplePath_,
                        std::string_view(sample.constData(), static_cast<std::size_t>(sample.size()))))
        OpenImage(samplePath_, true);
    }
    if (doc_.HasSource() && !lastMask.empty() && FileExists(lastMask) && !OpenMask(lastMask))
      settings_.lastMaskFName.clear();
  }
  // The first-start hints come once the picture is on screen.
  if (settings_.firstTime) timerInstall_.start();
}

void TMainForm::InstallTimerFired() {
  bool askAgain = false;  // "next time": the question comes at the next start
  if (ShouldAskInstallation(settings_) && AskInstallDialog) {
    bool desktop = true, menu = true;
    const InstallAnswer answer = AskInstallDialog(desktop, menu);
    askAgain = answer == InstallAnswer::NextTime;
    try {
      const UserDesktopFolders folders = UserDesktopFoldersFromEnvironment();
      if (!AnswerInstallation(settings_, answer, desktop, menu, ProgramPath(), ProgramIconForEntries(),
                              folders))
        Interaction().Beep();
      else if (answer == InstallAnswer::Yes && desktop && folders.desktop.empty())
        ShowMessage(Res(rsNoDesktopFolder1) + (menu ? "\r\n" + Res(rsNoDesktopFolder2) : std::string()));
    } catch (const std::exception& e) {
      ShowException(e);
    }
  }
  if (!settings_.installed) {
    if (!askAgain) settings_.firstTime = false;
    if (!settings_.startMsgShown) {
      ShowMessage("\r\n" + Res(rsStartHint));
      settings_.startMsgShown = true;
    }
  }
  const std::uint64_t free = FreePhysicalMemory();
  if (free < 300'000'000u)
    ShowMessage(Res(rsMemoryHint1) + "\r\n" + Res(rsMemoryHint2) + "\r\n" + Res(rsMemoryHint3) +
                FormatByteSize(free) + Res(rsMemoryHint4) + "\r\n" + Res(rsMemoryHint5));
}

void TMainForm::WriteSettings() {
  SettingsFromSliders();
  batch_->ToSettings();
  settings_.slGrids = cellWidthWanted_;
  store_.WriteAtShutdown(settings_, [this](TMConfig& plain) { SaveFormPlacement(plain, *this); });
}

bool TMainForm::AskSaveMask(bool* discarded) {
  if (discarded) *discarded = false;
  if (!mi2_->MaskModified()) return true;
  Interaction().Beep();
  const int answer =
      Interaction().MsgBox(ApplicationTitle(), Res(rsMaskChanged1) + "\r\n" + Res(rsMaskChanged2),
                           {Res(rsBtnYes), Res(rsBtnNo), Res(rsBtnCancel)}, MsgSound::Question);
  if (answer == 0) return SaveMaskFromMenu(true) || true;
  if (discarded) *discarded = answer == 1;
  return answer == 1;
}

bool TMainForm::LeaveMaskEditing() {
  bool discarded = false;
  if (!AskSaveMask(&discarded)) return false;
  // Edits given up are gone: their undo states would take back what is not there.
  if (discarded) mi2_->ClearUndo();
  if (mi2_->Editing()) mi2_->StopEditing(false);
  ShowStoredImage(mi2_, kMaskImageName);
  mi2_->SetImageName(QString::fromLatin1(kMaskImageName));
  mi2_->SetMaskLayer(TMBitmap());
  return true;
}

void TMainForm::RunEnded() {
  if (!closeAfterRun_) return;
  closeAfterRun_ = false;
  // After the run's end has been handled: the close asks its questions as any close does.
  QTimer::singleShot(0, this, [this] { close(); });
}

void TMainForm::closeEvent(QCloseEvent* e) {
  if (state_ == WindowState::Closing) {
    e->accept();
    return;
  }
  if (Running()) {
    // The run stops at its next report; the window closes once it has ended.
    closeAfterRun_ = true;
    StopRun();
    e->ignore();
    return;
  }
  pageGuard_ = true;
  // An applied but unsaved mask is asked about on every page.
  const bool leave = page_ == WindowPage::Mask ? LeaveMaskEditing() : AskSaveMask();
  pageGuard_ = false;
  if (!leave) {
    e->ignore();
    return;
  }
  SetState(WindowState::Closing);
  timerGeneral_.stop();
  timerGrids_.stop();
  try {
    WriteSettings();
  } catch (const std::exception& ex) {
    ShowException(ex);
  }
  e->accept();
}

}  // namespace velmora
