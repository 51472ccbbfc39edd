#pragma once
// The batch page and the errors page: folders, methods, the batch itself (the
// workflow's, the same as velmora-cli batch) and the list of what failed.
#include <QObject>
#include <QPlainTextEdit>
#include <functional>
#include <string>
#include <vector>

#include "kit/buttons.h"
#include "kit/edit.h"
#include "workflow/batch.h"

namespace velmora {

class TMainForm;

class BatchPage : public QObject, public BatchObserver {
  Q_OBJECT
 public:
  BatchPage(TMainForm& form, QWidget* batchPage, QWidget* errorsPage);

  // The page button: status fields cleared, the errors button off.
  void Entered();
  // What the page shows (typed folders, method boxes) into the settings.
  void ToSettings();
  void ChooseSource();
  void ChooseTarget();
  // "&start batch processing" (also "&start" on this page).
  void Start();
  bool Running() const { return running_; }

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

  // BatchObserver
  void Status(const std::string& text) override;
  void ErrorSummary(const std::string& text) override;
  void ErrorsAvailable() override;
  void SetBusy(bool busy) override;
  bool Report(const std::string& caption, double fraction) override;
  bool Aborted() override;
  void ShowErrors(const std::vector<std::string>& errors) override;

 private:
  void FromSettings();

  TMainForm& form_;
  TMEdit *edSource_, *edTarget_, *cbM1_, *cbM2_, *edBatchStatus_, *edErrs_;
  TMButton *mbSource_, *mbTarget_, *mbStartBatch_, *mbErrors_, *mbErrorOk_;
  QPlainTextEdit* memo_;
  BatchReport report_;
  bool running_ = false;
};

}  // namespace velmora
