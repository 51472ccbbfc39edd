// "start", "apply mask", the live re-runs after a slider moved and the defaults
// buttons.
#include <QApplication>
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

// Everything that runs an engine goes through here: one run at a time, the
// hourglass, and the progress bar ended on every way out.
void TMainForm::RunGuarded(const std::function<void()>& run) {
  running_ = true;
  mbTamsi_->setEnabled(false);
  mbMask_->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  struct CleanUp {
    TMainForm& f;
    ~CleanUp() {
      f.progress_->Progress(std::string(), -1);
      ReleaseKeptPixelMemory();  // the run's scratch pictures go back to the system
      QApplication::restoreOverrideCursor();
      f.running_ = false;
      f.busy_ = false;
      f.mbTamsi_->setEnabled(true);
      f.EnableMaskControls(f.doc_.Mask() != nullptr);
      f.RunEnded();
    }
  } cleanUp{*this};
  // What earlier work left for reuse would only add to this run's peak.
  ReleaseKeptPixelMemory();
  try {
    run();
  } catch (const std::exception& e) {
    ShowException(e);
  }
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
  if (method2 && page_ != WindowPage::Method2 && !ShowPage(WindowPage::Method2)) return;
  // A new segmentation makes a new mask: ask about the edited one first.
  if (method2 && !AskSaveMask()) return;
  ++startsRun_;
  // The previous result, its status and information stay until the new result
  // is there; a refused run leaves them as they were.
  RunGuarded([&] {
    busy_ = method2;
    const StartReport report =
        RunEnhancement(doc_, method2, settings_, progress_->Reporter(), &Interaction());
    // A stopped run leaves the mask and its edits as they were.
    if (method2 && report.outcome == RunOutcome::Done) ForgetMaskEdits();
    if (!report.status.empty()) {
      edStat_->setText(QString::fromStdString(report.status));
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
  RunGuarded([&] {
    busy_ = true;
    doc_.ApplyMask(RegionalParamsFrom(settings_), progress_->Reporter(), Interaction());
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
    timerGeneral_.start();  // the run in progress finishes first
    return;
  }
  if (!ready_ || defaultsGuard_ || !doc_.HasSource()) return;
  SettingsFromSliders();
  if (ReapplyNeedsStart(doc_.Method2Session(), changed_)) {
    RunStart(StartAction::Method2);
    return;
  }
  RunGuarded([&] {
    busy_ = true;
    doc_.ReapplyMethod2(changed_, RegionalParamsFrom(settings_), progress_->Reporter(),
                        Method2Tag(settings_.range, settings_.regions));
    edStat_->setText(QString::fromStdString(doc_.Method2Session().Status));
  });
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
    timerGrids_.start();
    return;
  }
  if (!doc_.HasResult() || (page_ != WindowPage::Method1 && page_ != WindowPage::About)) return;
  RunStart(StartAction::Method1);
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
