#pragma once
// The batch page and the errors page: folders, methods, the batch itself (the
// workflow's, the same as velmora-cli batch) and the list of what failed.
#include <QObject>
#include <QPlainTextEdit>
#include <functional>
#include <string>
#include <vector>

#include "app/run_controller.h"
#include "kit/buttons.h"
#include "kit/edit.h"
#include "kit/progress_bar.h"
#include "views/zdimage.h"
#include "workflow/batch.h"
#include "workflow/document.h"
#include "workflow/enhancement_run.h"
#include "workflow/settings.h"

namespace velmora {

class BatchPage : public QObject, public BatchObserver {
  Q_OBJECT
 public:
  // What the page needs of the window.
  class Host {
   public:
    virtual SessionSettings& Settings() = 0;
    // The method pages' sliders as they stand now, written into Settings().
    virtual void SettingsFromSliders() = 0;
    virtual const std::string& ProgramFolder() const = 0;
    virtual Document& Doc() = 0;
    virtual TZDImage* MI2() const = 0;  // the right view, which shows the last result
    virtual void ShowStoredImage(TZDImage* view, const std::string& name) = 0;
    virtual bool ShowPage(WindowPage page) = 0;
    virtual bool Running() const = 0;
    virtual void SetBusy(bool busy) = 0;
    // The batch runs on the window's run controller like every run.
    virtual bool RunGuarded(RunController::Work work, std::function<void(bool ok)> done,
                            WindowState as = WindowState::Running) = 0;
    virtual WindowState State() const = 0;
    virtual RunController& Runs() = 0;
    virtual void ShowException(const std::exception& e) = 0;

   protected:
    ~Host() = default;
  };

  BatchPage(Host& host, QWidget* batchPage, QWidget* errorsPage);

  // The page button: status fields cleared, the errors button off.
  void Entered();
  // What the page shows (typed folders, method boxes) into the settings.
  void ToSettings();
  void ChooseSource();
  void ChooseTarget();
  // "&start batch processing" (also "&start" on this page).
  void Start();
  // The batch is the window's run now going on.
  bool Running() const { return host_.State() == WindowState::Batch; }

  // Folder chooser; tests replace it. Returns "" when cancelled.
  std::function<std::string(const std::string& title, const std::string& start)> ChooseFolder;

  TMEdit* Source() const { return edSource_; }
  TMEdit* Target() const { return edTarget_; }
  TMEdit* Method1() const { return cbM1_; }
  TMEdit* Method2() const { return cbM2_; }
  TMEdit* Status() const { return edBatchStatus_; }
  TMEdit* Errs() const { return edErrs_; }
  TMButton* StartButton() const { return mbStartBatch_; }
  TMButton* ErrorsButton() const { return mbErrors_; }
  QPlainTextEdit* Memo() const { return memo_; }
  const BatchReport& LastReport() const { return report_; }

  // BatchObserver: the batch calls these on the run's worker; what they show is
  // shown on the GUI thread.
  void Status(const std::string& text) override;
  void ErrorSummary(const std::string& text) override;
  void ErrorsAvailable() override;
  void SetBusy(bool busy) override;
  bool Report(const std::string& caption, double fraction) override;
  bool Aborted() override;
  void ShowErrors(const std::vector<std::string>& errors) override;

 private:
  void FromSettings();
  // Now on the GUI thread, or queued there from the worker.
  void OnGuiThread(std::function<void()> call);

  Host& host_;
  TMEdit *edSource_, *edTarget_, *cbM1_, *cbM2_, *edBatchStatus_, *edErrs_;
  TMButton *mbSource_, *mbTarget_, *mbStartBatch_, *mbErrors_, *mbErrorOk_;
  QPlainTextEdit* memo_;
  BatchReport report_;
  Progress progress_;  // the running batch's report, set on the worker
};

}  // namespace velmora
