#pragma once
// TMainForm: the program's one working window. It binds the kit's controls and
// the two views to the UI-free document and settings; the image work happens in
// the workflow. The code is split by concern: this file's .cpp builds the
// window and its pages, run_commands.cpp the "start" button and the live
// re-runs, file_commands.cpp opening and saving, menus.cpp the menus and keys,
// life_cycle.cpp start-up and shutdown.
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/batch_page.h"
#include "app/mask_page.h"
#include "app/regions_page.h"
#include "app/run_controller.h"
#include "kit/buttons.h"
#include "kit/edit.h"
#include "kit/form.h"
#include "kit/image_buttons.h"
#include "kit/menus.h"
#include "kit/progress_bar.h"
#include "kit/slider.h"
#include "views/zdimage.h"
#include "workflow/desktop_entries.h"
#include "workflow/document.h"
#include "workflow/enhancement_run.h"
#include "workflow/method_params.h"
#include "workflow/settings.h"

class QLabel;

namespace velmora {

class TMPanel;
class TKtImgPanel;
class TOptionsDlg;

// A page of the top panel: its container and its page button (may be null).
struct WindowPageInfo {
  QWidget* container = nullptr;
  TKtImgBtn* button = nullptr;
};

// A slider with its value editor, bound to one settings field.
struct BoundSlider {
  TMSlider* slider = nullptr;
  TMEdit* edit = nullptr;
};

class TMainForm : public TMForm,
                  public DocumentObserver,
                  public MaskPage::Host,
                  public RegionsPage::Host,
                  public BatchPage::Host {
  Q_OBJECT
 public:
  // The settings store and the settings it read at start-up; both outlive the window.
  TMainForm(SettingsStore& store, SessionSettings& settings, QWidget* parent = nullptr);
  ~TMainForm() override;

  // ---- for the program entry and the tests --------------------------------------
  Document& Doc() override { return doc_; }
  SessionSettings& Settings() override { return settings_; }
  TZDImage* MI1() const override { return mi1_; }
  TZDImage* MI2() const override { return mi2_; }
  TMEdit* EdStat() const override { return edStat_; }
  TMEdit* EdImgInfo() const { return edImgInfo_; }
  TMProgressBar* ProgressBar() const { return progress_; }
  TMButton* StartButton() const { return mbTamsi_; }
  TMButton* MaskButton() const { return mbMask_; }
  TKtImgBtn* PageButton(WindowPage page) const;
  WindowPage CurrentPage() const override { return page_; }
  bool Ready() const { return ready_; }
  // A run, a re-run or the batch is going on: nothing may change what it reads.
  bool Running() const override;
  const BoundSlider& Slider(MethodParam p) const { return sliders_.at(p); }
  TMEdit* CheckBox48() const { return cbSlopeCOG_; }
  QTimer& TimerGeneral() { return timerGeneral_; }
  QTimer& TimerGrids() { return timerGrids_; }
  // Full runs started by "start" (and the re-runs that go through it).
  int StartsRun() const { return startsRun_; }
  // The sample photograph's path (program folder + "winter.jpg").
  const std::string& SampleImagePath() const { return samplePath_; }

  // The window's own dialogs, set when it is built; tests may replace them. Each
  // file dialog returns the chosen path or "" when cancelled.
  std::function<std::string(const std::string& title, const std::string& preset)> OpenImageDialog;
  std::function<std::string(const std::string& title, const std::string& preset)> OpenMaskDialog;
  std::function<std::string(const std::string& title, const std::string& preset)> SaveResultDialog;
  std::function<std::string(const std::string& title, const std::string& preset)> SaveMaskDialog;
  // The installation question of a first start.
  std::function<InstallAnswer(bool& desktop, bool& menu)> AskInstallDialog;
  // Opens a help page with the desktop's URL handler; false when nothing could show it.
  std::function<bool(const std::string& path)> OpenHelpPage;
  // A photograph (and its mask) from the command line, opened at start instead of
  // the last photograph.
  void SetStartFiles(const std::string& photo, const std::string& mask);

  // ---- pages (main_form.cpp) ----------------------------------------------
  // Returns false when leaving the mask page was cancelled.
  bool ShowPage(WindowPage page) override;
  // Exactly the shown page's button down.
  void SyncPageButtons();
  void LayoutPage();

  // ---- runs (run_commands.cpp) -------------------------------------------------
  // Everything that runs an engine goes through here: `work` on the run
  // controller's worker, then `done` on the GUI thread, told whether the work
  // ended without throwing (what it threw has been shown). False when another
  // run is going on.
  bool RunGuarded(RunController::Work work, std::function<void(bool ok)> done = {},
                  WindowState as = WindowState::Running) override;
  WindowState State() const override { return state_; }
  // Esc: the run stops at its next progress report.
  void StopRun();
  RunController& Runs() override { return runs_; }
  void StartClicked();
  void ApplyMaskClicked();
  // A method-2 slider moved (live re-run after 250 ms).
  void Method2SliderChanged(RegionalControl control);
  void GeneralTimerFired();
  void GridsChanged();
  void GridsTimerFired();
  void Method1Defaults();
  void Method2Defaults();

  // ---- files (file_commands.cpp) -------------------------------------------------
  // Opens an image as the new original; false when it could not be read (the
  // message was shown; the previous original stays).
  bool OpenImage(const std::string& path, bool remember);
  void OpenImageFromMenu();
  // Opens a file the user chose (menu, dialog or a drop) as the new original.
  void OpenImageChosen(const std::string& path);
  void OpenRecent(const std::string& imagePath, const std::string& maskPath);
  void OpenRecentEntry(int index);
  void OpenMaskFromMenu();
  bool OpenMask(const std::string& path);
  // The save dialog loop; true when written. Failures are shown and keep the result.
  bool SaveResultFromMenu();
  bool SaveResultAs(const std::string& path);
  bool SaveMaskFromMenu(bool fromPrompt = false);
  void AddRecent(const std::string& image, const std::string& mask);
  const std::vector<std::string>& Recent() const { return settings_.recent; }
  std::string ProposedResultName() const;
  bool PasteImage(TZDImage* view);
  void CopyImage(TZDImage* view);
  void WriteImageInfo(TZDImage* view);
  void EnableMaskControls(bool on);
  // A new language takes effect at the next start: the window closes and asks the
  // program to start again.
  void SetLanguage(const std::string& code);
  bool RestartRequested() const { return restart_; }
  void ShowHelp();
  // The context menu acts on this view (set when a menu opens).
  TZDImage* ContextView() const { return contextView_; }
  void SetContextView(TZDImage* v) { contextView_ = v; }
  enum class ViewAction { Copy, Paste, Center, AutoZoom, Zoom1, ZoomIn, ZoomOut, FixedZoom };
  // `zoom` for FixedZoom only.
  void ViewCommand(ViewAction action, double zoom = 1);
  void ShowAbout();
  void ClearMask();
  // Undo on the mask page: the last fill or brush stroke.
  bool CanUndoMaskEdit() const;
  void UndoMaskEdit();
  void ShowStoredImage(TZDImage* view, const std::string& name) override;
  // What the view's "images" menu offers: its named images, and for the result
  // view the document's result.
  std::vector<std::string> StoredImageNames(TZDImage* view) const;
  // The context menu's "link views", kept in the settings.
  void SetLinkViews(bool on);
  bool LinkViews() const { return settings_.linkViews; }

  void ShowOptions();
  TOptionsDlg* OptionsDialog() const { return options_.get(); }
  BatchPage* Batch() const { return batch_; }
  RegionsPage* Regions() const { return regions_; }
  MaskPage* Mask() const { return mask_; }
  // The mask page button: the checks, then editing.
  void OpenMaskPage();
  // The regions page button: the checks, then the page.
  void OpenRegionsPage();
  void SetBusy(bool busy) override { busy_ = busy; }
  const std::string& ProgramFolder() const override { return store_.Paths().programFolder; }
  void ShowException(const std::exception& e) override;
  void ShowMessage(const std::string& text);

  // ---- life cycle (life_cycle.cpp) -----------------------------------------------
  // What Timer1 does 200 ms after the window was shown.
  void FinishStartUp();
  void InstallTimerFired();
  // The settings from the controls into the session settings and both files.
  void WriteSettings();
  // The mask-changed question; false on "cancel". `discarded` tells whether
  // the user answered "no".
  bool AskSaveMask(bool* discarded = nullptr);
  bool LeaveMaskEditing();

  // DocumentObserver
  void SourceChanged() override;
  void ResultChanged() override;
  void MaskChanged() override;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildWindow();
  void BuildTopStrip(qreal dpr);
  void BuildPageButtons(qreal dpr);
  void BuildViews();
  void BuildStatusLine();
  void BuildMenus();
  void BuildMethod1Page(QWidget* page);
  void BuildMethod2Page(QWidget* page);
  void BuildAboutPage(QWidget* page);
  BoundSlider& AddSlider(QWidget* page, MethodParam p, const QString& title, int y);
  void SlidersFromSettings();
  void SettingsFromSliders() override;
  // A page button's click; by key Ctrl+1 … Ctrl+5 (method 1, method 2, regions,
  // mask, batch) when that button is shown and enabled.
  void ChoosePage(WindowPage page);
  bool ChoosePageByKey(int number);
  // Every run and the batch end here: a close asked for during it goes on now.
  void RunEnded();
  void FormResize();
  void RunStart(StartAction action);
  void RunProgress(const QString& caption, float fraction);
  void SetState(WindowState state);
  // Enables what the state allows.
  void UpdateCommands();
  // The document's changes made on the worker, told to the window once the run has ended.
  void DeliverDocumentChanges();
  // Leaves the mask and regions pages and asks about a changed mask before the
  // original or the mask is replaced; false when the user stayed.
  bool ReadyToReplaceMask(WindowPage leaveTo);
  // After a new original, run or loaded mask: the mask's undo states and its
  // changed mark belong to the mask that is gone.
  void ForgetMaskEdits();
  // The cell-width slider's range follows the picture's largest cell width.
  void FitCellWidthRange();
  // With "link views" on, `to` shows the same place as `from` at the same zoom.
  void LinkView(const TZDImage& from, TZDImage& to);
  void RebuildRecentMenu();
  void RebuildImagesMenu(TZDImage* view);
  void UpdateImageMenu();
  void UpdateEditMenu();
  void UpdateContextMenu();
  bool HandleKey(QKeyEvent* e);

  SettingsStore& store_;
  SessionSettings& settings_;
  Document doc_;
  RunController runs_;
  enum : int { kSourcePending = 1, kMaskPending = 2, kResultPending = 4 };
  int pendingChanges_ = 0;  // written by the worker, read after it has ended

  // Window
  TMPanel* plTop_ = nullptr;
  TKtImgPanel* ipEdit_ = nullptr;
  QWidget* ipstart_ = nullptr;
  QLabel* logo_ = nullptr;
  TMToolBar* menuBar_ = nullptr;
  TMPanel* plParent_ = nullptr;
  TZDImage* mi1_ = nullptr;
  TZDImage* mi2_ = nullptr;
  TMPanel* statusPanel_ = nullptr;
  TMEdit* edStat_ = nullptr;
  TMEdit* edImgInfo_ = nullptr;
  TMProgressBar* progress_ = nullptr;
  TMButton* mbTamsi_ = nullptr;
  TMButton* mbMask_ = nullptr;
  TMButton* mbTest_ = nullptr;
  TMEdit* cbSlopeCOG_ = nullptr;
  QLabel* lbModule_ = nullptr;
  QLabel* lbVersion_ = nullptr;
  QLabel* lbCopyright_ = nullptr;
  std::map<WindowPage, WindowPageInfo> pages_;
  std::map<MethodParam, BoundSlider> sliders_;
  BatchPage* batch_ = nullptr;
  RegionsPage* regions_ = nullptr;
  MaskPage* mask_ = nullptr;
  std::unique_ptr<TOptionsDlg> options_;

  // Menus
  TMContextmenu* puImage_ = nullptr;
  TMContextmenu* puEdit_ = nullptr;
  TMContextmenu* vqInfo_ = nullptr;
  TMContextmenu* puContext_ = nullptr;
  QMenu* recentMenu_ = nullptr;
  QMenu* imagesMenu_ = nullptr;
  // The items whose state follows the window's.
  struct MenuItems {
    QAction* open = nullptr;
    QAction* saveResult = nullptr;
    QAction* saveMask = nullptr;
    QAction* openMask = nullptr;
    QAction* showMask = nullptr;
    QAction* clearMask = nullptr;
    QAction* undo = nullptr;
    QAction* paste = nullptr;
    QAction* options = nullptr;
    QAction* undo2 = nullptr;
    QAction* paste2 = nullptr;
    QAction* linkViews = nullptr;
    std::vector<std::pair<WindowPage, QAction*>> pages;
  } items_;
  QPointer<TZDImage> contextView_;

  // The window's own state
  WindowPage page_ = WindowPage::None;
  bool ready_ = false;
  bool defaultsGuard_ = false;
  bool pageGuard_ = false;
  bool openedFromMenu_ = false;
  bool busy_ = false;
  bool liveRun_ = false;        // the run going on is a re-run after a slider moved
  bool nextRunIsLive_ = false;  // the next RunGuarded starts one
  WindowState state_ = WindowState::Idle;
  bool closeAfterRun_ = false;  // a close came during a run: it closes once the run has stopped
  bool restart_ = false;
  RegionalControl changed_ = RegionalControl::HiShift;
  int startsRun_ = 0;
  int cellWidthWanted_ = 100;  // the user's cell width, kept while a small picture limits the slider
  bool fittingRange_ = false;
  std::string samplePath_;
  std::string maskFile_;
  std::string startPhoto_, startMask_;
  QTimer timer1_, timerInstall_, timerGeneral_, timerGrids_;
};

}  // namespace velmora
