// "start", "apply mask", the live re-runs after a slider moved and the defaults
// buttons.
#include <QApplication>
#include <memory>
#include <utility>

#include "app/app_strings.h"
#include "app/batch_page.h"
#include "app/main_form.h"
#include "image/pixel_memory.h"
#include "support/exception.h"
#include "support/near.h"
#include "workflow/result_naming.h"

namespace velmora {

void TMainForm::StartClicked() {
  if (Running()) return;
  const StartAction action = DecideStart(page_, openedFromMenu_);
  if (action == StartAction::Batch) {
    batch_->Start();
    return;
  }
  RunStart(action);
}

// Everything that runs an engine goes through here: one run at a time on the
// run controller's worker, the busy cursor, and the progress bar ended on every
// way out. The document's observers hear of the run's changes once it has ended.
bool TMainForm::RunGuarded(RunController::Work work, std::function<void(bool ok)> done, WindowState as) {
  if (state_ != WindowState::Idle) return false;
  liveRun_ = std::exchange(nextRunIsLive_, false);
  SetState(as);
  QApplication::setOverrideCursor(Qt::BusyCursor);
  progress_->ResetAbort();
  // What earlier work left for reuse would only add to this run's peak.
  ReleaseKeptPixelMemory();
  runs_.Start(std::move(work), [this, done = std::move(done)](std::exception_ptr error) {
    DeliverDocumentChanges();
    if (error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        ShowException(e);
      }
    }
    if (done) done(!error);
    progress_->Progress(std::string(), -1);
    ReleaseKeptPixelMemory();  // the run's scratch pictures go back to the system
    QApplication::restoreOverrideCursor();
    liveRun_ = false;
    busy_ = false;
    SetState(WindowState::Idle);
    RunEnded();
  });
  return true;
}

void TMainForm::SetState(WindowState state) {
  state_ = state;
  UpdateCommands();
}

void TMainForm::UpdateCommands() {
  const bool idle = state_ == WindowState::Idle;
  mbTamsi_->setEnabled(idle);
  EnableMaskControls(idle && doc_.Mask() != nullptr);
  batch_->StartButton()->setEnabled(idle);
  // The region panel and the mask editor change what a run reads.
  for (const WindowPage page : {WindowPage::Regions, WindowPage::Mask})
    if (const auto it = pages_.find(page); it != pages_.end() && it->second.container)
      it->second.container->setEnabled(idle);
}

void TMainForm::StopRun() {
  if (runs_.Running()) runs_.Stop();
}

void TMainForm::RunProgress(const QString& caption, float fraction) {
  // The bar reads Esc; a stop reaches the work at its next report.
  if (progress_->Progress(caption.toStdString(), fraction)) runs_.Stop();
}

void TMainForm::DeliverDocumentChanges() {
  const int changes = std::exchange(pendingChanges_, 0);
  if (changes & kSourcePending) SourceChanged();
  if (changes & kMaskPending) MaskChanged();
  if (changes & kResultPending) ResultChanged();
}

void TMainForm::RunStart(StartAction action) {
  SettingsFromSliders();
  if (page_ != WindowPage::Regions) mi1_->SetLabels({});
  if (action == StartAction::LeaveRegions) {
    ShowPage(WindowPage::Method2);
    return;
  }
  if (!doc_.HasSource()) {
    ShowException(Exception(Res(rsRegionalNoSource)));
    return;
  }
  if (action == StartAction::Nothing) return;
  const bool method2 = action == StartAction::Method2;
  // This run reads the sliders as they are now: a re-run they had asked for is done by it.
  (method2 ? timerGeneral_ : timerGrids_).stop();
  if (method2 && page_ != WindowPage::Method2 && !ShowPage(WindowPage::Method2)) return;
  // A new segmentation makes a new mask: ask about the edited one first.
  if (method2 && !AskSaveMask()) return;
  ++startsRun_;
  // The previous result, its status and information stay until the new result
  // is there; a refused run leaves them as they were.
  busy_ = method2;
  auto report = std::make_shared<StartReport>();
  RunGuarded(
      [this, method2, report, settings = settings_](const Progress& progress, UserInteraction& ui) {
        *report = RunEnhancement(doc_, method2, settings, progress, &ui);
      },
      [this, method2, report](bool) {
        // A stopped run leaves the mask and its edits as they were.
        if (method2 && report->outcome == RunOutcome::Done) ForgetMaskEdits();
        if (!report->status.empty()) {
          edStat_->setText(QString::fromStdString(report->status));
          WriteImageInfo(mi1_);
        }
      });
}

void TMainForm::ApplyMaskClicked() {
  if (Running() || !doc_.HasSource()) return;
  SettingsFromSliders();
  // The edited mask is the one applied; it stays marked as changed until saved.
  bool changed = false;
  if (page_ == WindowPage::Mask && mi2_->Editing()) {
    changed = mi2_->MaskModified();
    doc_.SetMask(std::as_const(*mi2_).MaskLayer());
    mi2_->StopEditing(false);
  }
  // The regions page is rebuilt for the new region list: it is left first.
  if (page_ != WindowPage::Method2 && !ShowPage(WindowPage::Method2)) return;
  if (changed) mi2_->SetMaskModified(true);
  edStat_->clear();
  busy_ = true;
  RunGuarded([this, params = RegionalParamsFrom(settings_)](
                 const Progress& progress, UserInteraction& ui) { doc_.ApplyMask(params, progress, ui); },
             [this](bool ok) {
               if (!ok) return;
               edStat_->setText(QString::fromStdString(doc_.Method2Session().Status));
               WriteImageInfo(mi1_);
             });
}

void TMainForm::Method2SliderChanged(RegionalControl control) {
  if (!ready_ || defaultsGuard_ || !doc_.Mask()) return;
  changed_ = control;
  timerGeneral_.start();  // a burst of moves gives one re-run after the last
}

void TMainForm::GeneralTimerFired() {
  if (Running()) {
    // A newer move outdates a live re-run going on: it stops, and this one follows.
    if (liveRun_) StopRun();
    timerGeneral_.start();
    return;
  }
  if (!ready_ || defaultsGuard_ || !doc_.HasSource()) return;
  SettingsFromSliders();
  nextRunIsLive_ = true;
  if (ReapplyNeedsStart(doc_.Method2Session(), changed_)) {
    RunStart(StartAction::Method2);
  } else {
    busy_ = true;
    RunGuarded(
        [this, changed = changed_, params = RegionalParamsFrom(settings_),
         tag = Method2Tag(settings_.range, settings_.regions)](const Progress& progress, UserInteraction&) {
          doc_.ReapplyMethod2(changed, params, progress, tag);
        },
        [this](bool ok) {
          if (ok) edStat_->setText(QString::fromStdString(doc_.Method2Session().Status));
        });
  }
  nextRunIsLive_ = false;
}

// A new cell width re-runs method 1 after 400 ms when a result is shown on its page.
void TMainForm::GridsChanged() {
  if (!fittingRange_)
    cellWidthWanted_ = static_cast<int>(Near(sliders_[MethodParam::CellWidth].slider->Position()));
  if (!ready_ || defaultsGuard_ || fittingRange_) return;
  timerGrids_.start();
}

void TMainForm::GridsTimerFired() {
  if (Running()) {
    if (liveRun_) StopRun();
    timerGrids_.start();
    return;
  }
  if (!doc_.HasResult() || (page_ != WindowPage::Method1 && page_ != WindowPage::About)) return;
  nextRunIsLive_ = true;
  RunStart(StartAction::Method1);
  nextRunIsLive_ = false;
}

void TMainForm::Method1Defaults() {
  defaultsGuard_ = true;
  for (const MethodParam p : kMethod1Params) sliders_[p].slider->SetValue(ParamDefOf(p).defaultValue);
  defaultsGuard_ = false;
  SettingsFromSliders();
}

void TMainForm::Method2Defaults() {
  defaultsGuard_ = true;
  std::vector<MethodParam> changed;
  for (const MethodParam p : kMethod2Params) {
    BoundSlider& b = sliders_[p];
    if (b.slider->Position() != ParamDefOf(p).defaultValue) changed.push_back(p);
    b.slider->SetValue(ParamDefOf(p).defaultValue);
  }
  defaultsGuard_ = false;
  if (changed.empty() || !ready_ || !doc_.HasSource()) return;
  changed_ = ReRunAfter(changed);
  GeneralTimerFired();
}

}  // namespace velmora
