#pragma once
// The options dialog: JPEG quality of saved results and the batch's naming and
// format rules. It edits a copy and hands it back only on OK.
#include <QPointer>

#include "kit/buttons.h"
#include "kit/edit.h"
#include "kit/form.h"
#include "kit/slider.h"
#include "workflow/settings.h"

class QEventLoop;
class QLabel;

namespace velmora {

class TOptionsDlg : public TMForm {
  Q_OBJECT
 public:
  TOptionsDlg();
  ~TOptionsDlg() override;

  // Centred over the main window's rectangle; OK copies the controls into
  // `options`. Returns mrOk or mrCancel.
  int ShowOptions(const QRect& mainWindow, BatchOptions& options);
  // Ends the dialog as OK or Cancel (the buttons, Esc and the logo call it).
  void Finish(int result);

  TMSlider* Quality() const { return slQuality_; }
  TMEdit* QualityEdit() const { return edC_; }
  TMEdit* Method1Suffix() const { return edM1_; }
  TMEdit* Method2Suffix() const { return edM2_; }
  TMEdit* SubFolder() const { return cbSubFolder_; }
  TMEdit* SubFolderName() const { return edSubFolderName_; }
  TMEdit* TargetFormat() const { return edTrgtFormat_; }
  TMButton* OkButton() const { return ok_; }
  TMButton* CancelButton() const { return cancel_; }
  QLabel* Logo() const { return logo_; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  TMSlider* slQuality_;
  TMEdit *edC_, *edM1_, *edM2_, *cbSubFolder_, *edSubFolderName_, *edTrgtFormat_;
  TMButton *ok_, *cancel_;
  QLabel* logo_;
  QEventLoop* loop_ = nullptr;
  int result_ = 0;
};

}  // namespace velmora
