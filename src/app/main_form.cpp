/*
 * Builds the main window and keeps it laid out: a top strip with page buttons and start buttons,
 * seven hidden page containers, two image views and a status line. The constructor builds the
 * widgets first, then fills the sliders from the settings, restores placement and arms single-shot
 * timers. showEvent reads the last files, shows the method-1 page and starts timer1_, whose
 * timeout runs FinishStartUp. Every resize runs FormResize, which ends in LayoutPage to centre and
 * colour the shown page. ShowPage is the only place here that changes page_, and it refuses during
 * a run. Document-observer calls from another thread only set bits in pendingChanges_; on the GUI
 * thread they update the views directly.
 */
#include "app/main_form.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QResizeEvent>
#include <QScreen>
#include <QThread>
#include <QUrl>
#include <utility>

#include "app/app_strings.h"
#include "app/batch_page.h"
#include "app/file_dialogs.h"
#include "app/install_dialog.h"
#include "app/mask_page.h"
#include "app/options_dialog.h"
#include "app/qt_text.h"
#include "app/regions_page.h"
#include "image/conversions.h"
#include "image/version_info.h"
#include "kit/artwork.h"
#include "kit/colors.h"
#include "kit/controls.h"
#include "kit/image_buttons.h"
#include "kit/kit_font.h"
#include "support/data_files.h"
#include "support/files.h"
#include "support/near.h"
#include "workflow/enhance_method1.h"

namespace velmora {
namespace {

// kTopHeight is the strip's and the start panel's height, and kStartPanelWidth is the part at the
// strip's right kept for the logo and start buttons. kPageTop is the y of every page container
// inside the strip.
constexpr int kTopHeight = 265;
constexpr int kStatusHeight = 24;
constexpr int kStartPanelWidth = 177;
constexpr int kPageTop = 45;
constexpr int kStartButtonWidth = 150;
// FormResize uses this to split the views: left = max(w / 2, width() - 494), so a 1200-pixel
// window gives max(600, 706) = 706.
constexpr int kViewSplitReserve = 494;

// The views' captions in the user's language; the names stay the images' keys.
QString ImageCaption(const QString& name) {
  // The two fixed image keys get translated captions; any other stored image's name is returned
  // unchanged as its caption.
  if (name == QLatin1String(kResultImageName)) return Q(Res(rsResultCaption));
  if (name == QLatin1String(kMaskImageName)) return Q(Res(rsMaskCaption));
  return name;
}

}  // namespace

// BuildWindow must come first: it creates sliders_, cbSlopeCOG_ and the views that
// SlidersFromSettings, SetAutoZoom and the observer callbacks use below.
TMainForm::TMainForm(SettingsStore& store, SessionSettings& settings, QWidget* parent)
    : TMForm(parent), store_(store), settings_(settings) {
  setWindowTitle(Q(Res(rsAppTitle)));
  SetSizeable(true);
  SetMoveable(true);
  setMinimumSize(780, 400);
  resize(813, 609);
  BuildWindow();
  BuildMenus();
  // Registered only after the views exist, since the callbacks write into mi1_ and mi2_; the
  // destructor removes it again.
  doc_.AddObserver(this);
  OpenImageDialog = [this](const std::string& title, const std::string& preset) {
    return AskOpenImageFile(this, title, preset);
  };
  OpenMaskDialog = [this](const std::string& title, const std::string& preset) {
    return AskOpenMaskFile(this, title, preset);
  };
  SaveResultDialog = [this](const std::string& title, const std::string& preset) {
    return AskSaveResultFile(this, title, preset);
  };
  SaveMaskDialog = [this](const std::string& title, const std::string& preset) {
    return AskSaveMaskFile(this, title, preset);
  };
  AskInstallDialog = AskInstall;
  // Through the desktop's URL handler, never a shell command line.
  OpenHelpPage = [](const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
  };
  setAcceptDrops(true);

  // FormCreate: mask commands off, sliders from the settings, views fit.
  EnableMaskControls(false);
  SlidersFromSettings();
  // The stored cell width is kept apart from the slider so FitCellWidthRange can give it back when
  // a larger picture widens the range again.
  cellWidthWanted_ = settings_.slGrids;
  mi1_->SetAutoZoom(true);
  mi2_->SetAutoZoom(true);
  for (TZDImage* v : {mi1_, mi2_}) v->SetCaptionFor(ImageCaption);
  mi1_->SetImageName(Q(Res(rsOriginalName)));
  mi2_->SetImageName(QString());
  // The stored placement comes after resize(813, 609), so it overrides that default size.
  LoadFormPlacement(store_.Plain(), *this);
  RebuildRecentMenu();
  // The sample beside the program or in the installed data folder; when it is
  // missing it is written from the copy built into the program into the user's
  // data folder (the program never writes beside itself).
  samplePath_ = SamplePhotographPath(store_.Paths().programFolder);

  // All four timers are single-shot; a start() while one is pending restarts its interval, so
  // quick repeated slider moves end in a single call.
  timer1_.setSingleShot(true);
  timer1_.setInterval(200);
  connect(&timer1_, &QTimer::timeout, this, &TMainForm::FinishStartUp);
  timerInstall_.setSingleShot(true);
  timerInstall_.setInterval(200);
  connect(&timerInstall_, &QTimer::timeout, this, &TMainForm::InstallTimerFired);
  timerGeneral_.setSingleShot(true);
  timerGeneral_.setInterval(250);
  connect(&timerGeneral_, &QTimer::timeout, this, &TMainForm::GeneralTimerFired);
  timerGrids_.setSingleShot(true);
  timerGrids_.setInterval(400);
  connect(&timerGrids_, &QTimer::timeout, this, &TMainForm::GridsTimerFired);

  // An application-wide filter lets eventFilter see events of every object, not only those it was
  // installed on; the destructor removes it first so no event reaches a window being torn down.
  qApp->installEventFilter(this);
}

TMainForm::~TMainForm() {
  qApp->removeEventFilter(this);
  // The pages call back into the window through their hosts: they go while it is whole.
  delete std::exchange(mask_, nullptr);
  delete std::exchange(regions_, nullptr);
  delete std::exchange(batch_, nullptr);
  doc_.RemoveObserver(this);
}

// find keeps this const and never inserts; pages without a button (About, Errors) or unknown pages
// give null.
TKtImgBtn* TMainForm::PageButton(WindowPage page) const {
  const auto it = pages_.find(page);
  return it == pages_.end() ? nullptr : it->second.button;
}

// Order matters: ipEdit_ must exist to parent the page buttons and containers, the containers
// before the page builders fill them, and the views before the pages that bind them.
void TMainForm::BuildWindow() {
  const qreal dpr = devicePixelRatioF();
  BuildTopStrip(dpr);
  BuildPageButtons(dpr);

  // Page containers: one per page, shown one at a time over the background.
  for (WindowPage p : {WindowPage::Method1, WindowPage::Method2, WindowPage::About, WindowPage::Batch,
                       WindowPage::Errors, WindowPage::Mask, WindowPage::Regions}) {
    // Each container is a hidden child of the strip; ShowPage later makes exactly one visible.
    auto* c = new QWidget(ipEdit_);
    c->hide();
    pages_[p].container = c;
  }
  BuildMethod1Page(pages_[WindowPage::Method1].container);
  BuildMethod2Page(pages_[WindowPage::Method2].container);
  BuildAboutPage(pages_[WindowPage::About].container);
  BuildViews();

  // The pages that bind the views.
  batch_ = new BatchPage(*this, pages_[WindowPage::Batch].container, pages_[WindowPage::Errors].container);
  regions_ = new RegionsPage(*this, pages_[WindowPage::Regions].container);
  mask_ = new MaskPage(*this, pages_[WindowPage::Mask].container);

  BuildStatusLine();
}

// The strip above the pages: the logo and the start buttons.
void TMainForm::BuildTopStrip(qreal dpr) {
  plTop_ = new TMPanel(this);
  plTop_->SetDesign(TMVclDesign::mvNone);
  ipEdit_ = new TKtImgPanel(plTop_);
  ipEdit_->SetPictures(KitArt("STRIPLEFT", dpr), KitArt("STRIPMIDDLE", dpr), KitArt("STRIPRIGHT", dpr));
  ipEdit_->SetAlignedTop(true);
  ipEdit_->installEventFilter(this);  // double-click toggles the window state

  ipstart_ = new QWidget(ipEdit_);
  logo_ = new QLabel(ipstart_);
  logo_->setPixmap(KitArt("LOGO", dpr));
  logo_->setCursor(Qt::PointingHandCursor);
  logo_->installEventFilter(this);  // a click closes the window

  auto startButton = [&](const QString& caption) {
    auto* b = new TMButton(caption, ipEdit_);
    b->SetShape(10);
    b->SetShapeAspect(-10);
    b->SetContrast(0.5);
    b->SetUpColor(ToQColor(12698049));
    b->SetDownColor(ToQColor(clSilver));
    b->setFont(KitFont(12, true));
    b->resize(kStartButtonWidth, 40);
    return b;
  };
  mbTamsi_ = startButton(Q(Res(rsStartButton)));
  mbMask_ = startButton(Q(Res(rsApplyMaskButton)));
  // Only the two visible start buttons get a font shrunk to fit their width less 20 pixels; the
  // test button keeps size 12 and stays hidden.
  for (TMButton* b : {mbTamsi_, mbMask_})
    b->setFont(FittingKitFont(b->text(), kStartButtonWidth - 20, 12, true));
  mbTest_ = startButton(Q(Res(rsTestButton)));
  mbTest_->hide();
  connect(mbTamsi_, &QPushButton::clicked, this, &TMainForm::StartClicked);
  connect(mbMask_, &QPushButton::clicked, this, &TMainForm::ApplyMaskClicked);
}

void TMainForm::BuildPageButtons(qreal dpr) {
  // About and Errors have no entry here, so they have no page button; the on-screen order is set
  // in FormResize, not by this table.
  struct {
    WindowPage page;
    const ResString* caption;
  } const buttons[] = {{WindowPage::Method1, &rsPageMethod1},
                       {WindowPage::Method2, &rsPageMethod2},
                       {WindowPage::Regions, &rsPageRegions},
                       {WindowPage::Mask, &rsPageMask},
                       {WindowPage::Batch, &rsPageBatch}};
  for (const auto& b : buttons) {
    auto* btn = new TKtImgBtn(ipEdit_);
    btn->SetPictureBtnUp(KitArt("PAGEUP", dpr));
    btn->SetPictureBtnUpMove(KitArt("PAGEUPMOVE", dpr));
    btn->SetPictureBtnUpDown(KitArt("PAGEUPDOWN", dpr));
    btn->SetPictureBtnDown(KitArt("PAGEDOWN", dpr));
    btn->SetPictureBtnDownMove(KitArt("PAGEDOWNMOVE", dpr));
    btn->SetPictureBtnDownDown(KitArt("PAGEDOWNDOWN", dpr));
    btn->SetCaption(Q(Res(*b.caption)));
    const WindowPage page = b.page;
    connect(btn, &TKtImgBtn::clicked, this, [this, page] { ChoosePage(page); });
    pages_[page].button = btn;
  }
}

// Regions and Mask run their own checks before showing; other pages go straight to ShowPage, and
// on refusal the clicked button is released again. The batch page is told it was entered only when
// the switch succeeded.
void TMainForm::ChoosePage(WindowPage page) {
  if (page == WindowPage::Regions)
    OpenRegionsPage();
  else if (page == WindowPage::Mask)
    OpenMaskPage();
  else if (!ShowPage(page))
    SyncPageButtons();  // refused: the page shown keeps its button, alone
  else if (page == WindowPage::Batch)
    batch_->Entered();
}

// Ctrl+1 … Ctrl+5 map by this table; for example 3 gives Regions. Numbers outside 1..5 return
// false so the key is not treated as handled.
bool TMainForm::ChoosePageByKey(int number) {
  static constexpr WindowPage kByNumber[] = {WindowPage::Method1, WindowPage::Method2, WindowPage::Regions,
                                             WindowPage::Mask, WindowPage::Batch};
  if (number < 1 || number > 5) return false;
  const WindowPage page = kByNumber[number - 1];
  TKtImgBtn* b = PageButton(page);
  // As the button: only while it is there to be clicked.
  if (!b || !b->isVisible() || !b->isEnabled()) return false;
  ChoosePage(page);
  return true;
}

void TMainForm::BuildViews() {
  plParent_ = new TMPanel(this);
  plParent_->SetDesign(TMVclDesign::mvNone);
  mi1_ = new TZDImage(plParent_);
  mi2_ = new TZDImage(plParent_);
  mi1_->setObjectName("MI1");
  mi2_->setObjectName("MI2");
  for (TZDImage* v : {mi1_, mi2_}) {
    v->setToolTip(Q(Res(rsViewHint)));
    v->installEventFilter(this);  // right button: the context menu
  }
  // Only the left view reports status to the info line; both views forward ViewMoved to LinkView
  // in opposite directions.
  connect(mi1_, &TMImage::OnStatus, this, [this] { WriteImageInfo(mi1_); });
  connect(mi1_, &TMImage::ViewMoved, this, [this] { LinkView(*mi1_, *mi2_); });
  connect(mi2_, &TMImage::ViewMoved, this, [this] { LinkView(*mi2_, *mi1_); });
}

void TMainForm::BuildStatusLine() {
  statusPanel_ = new TMPanel(this);
  statusPanel_->SetShape(-2);
  edStat_ = new TMEdit(statusPanel_);
  edStat_->SetDisplayOnly(true);
  edStat_->SetDesign(TMVclDesign::mvNone);
  edStat_->SetTitle(QString());
  edStat_->setText(Q(Res(rsStatusInitial)));
  edImgInfo_ = new TMEdit(statusPanel_);
  edImgInfo_->SetDisplayOnly(true);
  edImgInfo_->SetDesign(TMVclDesign::mvNone);
  edImgInfo_->SetTitle(QString());
  edImgInfo_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  edImgInfo_->setText(Q(Res(rsImgInfoInitial)));
  progress_ = new TMProgressBar(statusPanel_);
  progress_->SetColorPBar(ToQColor(16752800));
  // A flatter frame than the bar's own: in the status line its text needs the height.
  progress_->SetShape(-4);
  progress_->hide();
  // Progress from the run controller's worker reaches RunProgress through this signal connection.
  connect(&runs_, &RunController::ProgressReported, this, &TMainForm::RunProgress);
  // Long texts show their beginning.
  for (TMEdit* e : {edStat_, edImgInfo_})
    connect(e, &QLineEdit::textChanged, e, [e] { e->setCursorPosition(0); });
}

// Params with a Real unit get fixed-point slider and editor, others integer ones. sliders_[p]
// inserts the entry, and std::map keeps the returned reference valid as more sliders are added.
// The slider's object name is the param's settings key.
BoundSlider& TMainForm::AddSlider(QWidget* page, MethodParam p, const QString& title, int y) {
  const ParamDef& def = ParamDefOf(p);
  const bool fixed = def.unit == ParamUnit::Real;
  BoundSlider& b = sliders_[p];
  b.slider = new TMSlider(page);
  b.slider->setGeometry(170, y, 230, 20);
  b.slider->SetSliderType(TMSliderType::slMiddle);
  b.slider->SetDataSpec(fixed ? TMSliderDataSpec::slFixed : TMSliderDataSpec::slInteger);
  b.slider->SetMin(def.low);
  b.slider->SetMax(def.high);
  b.edit = new TMEdit(page);
  b.edit->setGeometry(410, y - 1, 60, 20);
  b.edit->SetDataSpec(fixed ? TDataSpec::dsFixed : TDataSpec::dsInteger);
  b.edit->SetOffsets(-410, 0);
  b.edit->SetTitle(title);
  b.edit->SetInitialText(QString::number(def.defaultValue));
  b.slider->SetEdit(b.edit);
  // A middle mark is set only when the definition gives one above zero.
  if (def.mid > 0) b.slider->SetMid(def.mid);
  b.slider->SetValue(def.defaultValue);
  // The fixed-point editor also gets the default as a real value.
  if (fixed) b.edit->SetDatR(def.defaultValue);
  b.slider->setObjectName(Q(std::string(def.settingsKey)));
  return b;
}

void TMainForm::BuildMethod1Page(QWidget* page) {
  page->resize(480, 200);
  // Rows sit 30 pixels apart, from y 8 to 98; the check box and the defaults button go below them.
  AddSlider(page, MethodParam::ContrastLimit, Q(Res(rsTitleContrastLimit)), 8);
  AddSlider(page, MethodParam::CellWidth, Q(Res(rsTitleCellWidth)), 38);
  AddSlider(page, MethodParam::Method1HighShift, Q(Res(rsTitleHighShift)), 68);
  AddSlider(page, MethodParam::Method1LowShift, Q(Res(rsTitleLowShift)), 98);
  cbSlopeCOG_ = new TMEdit(page);
  cbSlopeCOG_->SetDataSpec(TDataSpec::dsCheck);
  cbSlopeCOG_->move(410, 131);
  cbSlopeCOG_->SetOffsets(-410, 0);
  cbSlopeCOG_->SetTitle(Q(Res(rsTitle48Bit)));
  auto* defaults = new TMButton(Q(Res(rsDefaultsButton)), page);
  defaults->setGeometry(390, 164, 80, 26);
  connect(defaults, &QPushButton::clicked, this, &TMainForm::Method1Defaults);
  // On this page only the cell-width slider reacts to moves, through GridsChanged.
  connect(sliders_[MethodParam::CellWidth].slider, &TMSlider::Changed, this, &TMainForm::GridsChanged);
}

void TMainForm::BuildMethod2Page(QWidget* page) {
  page->resize(480, 200);
  AddSlider(page, MethodParam::Regions, Q(Res(rsTitleRegions)), 8);
  AddSlider(page, MethodParam::Distance, Q(Res(rsTitleDistance)), 38);
  AddSlider(page, MethodParam::Method2HighShift, Q(Res(rsTitleHighShift)), 68);
  AddSlider(page, MethodParam::Method2LowShift, Q(Res(rsTitleLowShift)), 98);
  const std::pair<MethodParam, RegionalControl> live[] = {
      {MethodParam::Regions, RegionalControl::Regions},
      {MethodParam::Distance, RegionalControl::Distance},
      {MethodParam::Method2HighShift, RegionalControl::HiShift},
      {MethodParam::Method2LowShift, RegionalControl::LoShift}};
  // Copying the binding into a plain variable lets the lambda capture it by value, as C++17
  // lambdas cannot capture structured bindings.
  for (const auto& [key, control] : live) {
    const RegionalControl c = control;
    connect(sliders_[key].slider, &TMSlider::Changed, this, [this, c] { Method2SliderChanged(c); });
  }
  auto* defaults = new TMButton(Q(Res(rsDefaultsButton)), page);
  defaults->setGeometry(390, 164, 80, 26);
  connect(defaults, &QPushButton::clicked, this, &TMainForm::Method2Defaults);
}

void TMainForm::BuildAboutPage(QWidget* page) {
  page->resize(480, 200);
  const TVersionInfo& v = ProgramVersion();
  // Every label spans the page's full 480-pixel width and is right-aligned.
  auto label = [&](int y, int size, bool bold) {
    auto* l = new QLabel(page);
    l->setFont(KitFont(size, bold));
    l->setGeometry(0, y, 480, 24);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
  };
  lbModule_ = label(10, 14, true);
  lbModule_->setText(Q(v.FileDescription()));
  lbVersion_ = label(44, 10, false);
  std::string version = Res(rsAboutVersion) + v.VersionText();
  // The date code part is added only when the version info has one, and the closing bracket is
  // appended here.
  if (!v.DateCode().empty()) version += Res(rsAboutDatecode) + v.DateCode() + ")";
  lbVersion_->setText(Q(version));
  lbCopyright_ = label(70, 9, false);
  lbCopyright_->setText(Q(v.Copyright() + ", " + v.Company()));
  auto* credit = label(100, 8, false);
  credit->setText(Q(Res(rsSampleCredit)));
  credit->setObjectName("credit");
  auto* ok = new TMButton(Q(Res(rsOkButton)), page);
  ok->setGeometry(400, 160, 80, 26);
  connect(ok, &QPushButton::clicked, this, [this] { ShowPage(WindowPage::Method1); });
}

// defaultsGuard_ is raised only while the values are written, so handlers that check it can tell
// these writes from the user's moves.
void TMainForm::SlidersFromSettings() {
  defaultsGuard_ = true;
  for (auto& [p, b] : sliders_) b.slider->SetValue(ParamSetting(settings_, p));
  cbSlopeCOG_->SetDatB(settings_.cbSlopeCOG);
  defaultsGuard_ = false;
}

// The reverse of SlidersFromSettings: each slider's Position() goes back into its settings field.
void TMainForm::SettingsFromSliders() {
  for (const auto& [p, b] : sliders_) SetParamSetting(settings_, p, b.slider->Position());
  settings_.cbSlopeCOG = cbSlopeCOG_->DatB();
}

void TMainForm::FormResize() {
  const QRect client = contentsRect();
  const int w = client.width();
  plTop_->setGeometry(client.left(), client.top(), w, kTopHeight);
  ipEdit_->setGeometry(0, 0, w, kTopHeight);
  ipEdit_->BuildStrip();
  // The status line sits on the client area's bottom edge, and the views' panel takes what remains
  // between strip and status line, never below zero height.
  statusPanel_->setGeometry(client.left(), client.bottom() + 1 - kStatusHeight, w, kStatusHeight);
  plParent_->setGeometry(client.left(), client.top() + kTopHeight, w,
                         std::max(0, client.height() - kTopHeight - kStatusHeight));
  // The left view gets half the width, or all but 494 pixels on a wide window.
  const int left = std::max(w / 2, width() - kViewSplitReserve);
  mi1_->setGeometry(0, 0, left, plParent_->height());
  mi2_->setGeometry(left, 0, std::max(0, w - left), plParent_->height());

  const int sw = statusPanel_->width();
  // The progress bar covers the middle only while it runs.
  const int bar = std::min(350, sw / 3);
  const int side = sw / 2 - 6;
  edStat_->setGeometry(4, 2, side, kStatusHeight - 4);
  edImgInfo_->setGeometry(sw - side - 4, 2, side, kStatusHeight - 4);
  progress_->setGeometry((sw - bar) / 2, 1, bar, kStatusHeight - 2);

  // The start panel is flush with the strip's right edge.
  ipstart_->setGeometry(w - kStartPanelWidth, 0, kStartPanelWidth, kTopHeight);
  const QSize logo = logo_->pixmap().deviceIndependentSize().toSize();
  // Below the strip of page buttons, which may reach into the start panel.
  logo_->setGeometry((kStartPanelWidth - logo.width()) / 2, 44, logo.width(), logo.height());
  // The start buttons are children of ipEdit_, not ipstart_, so they are offset from the panel's
  // x: (177 - 150 - 8) / 2 = 9 pixels in.
  const int startLeft = ipstart_->x() + (kStartPanelWidth - kStartButtonWidth - 8) / 2;
  mbTamsi_->move(startLeft, 132);
  mbMask_->move(startLeft, 182);
  mbTest_->move(startLeft, 226);

  // Menu bar at the left, page buttons after it.
  int barWidth = 0;
  // The menu bar is made exactly as wide as its buttons together.
  for (const TMToolButton* b : menuBar_->Buttons()) barWidth += b->width();
  menuBar_->setGeometry(8, 4, barWidth, menuBar_->height());
  int x = 8 + barWidth + 24;
  for (WindowPage p :
       {WindowPage::Method1, WindowPage::Method2, WindowPage::Regions, WindowPage::Mask, WindowPage::Batch}) {
    TKtImgBtn* b = pages_[p].button;
    const QSize s = b->sizeHint();
    b->setGeometry(x, 4, s.width(), s.height());
    // Hidden buttons are still positioned but take no space, so the shown ones close up.
    if (!b->isHidden()) x += s.width() + 6;
  }
  // Last, because it reads the strip that BuildStrip has just rebuilt.
  LayoutPage();
}

// The container is centred in the strip's width less the start panel: with a strip 813 wide, free
// is 636, so a 480-wide page lands at x 78 and y 45.
void TMainForm::LayoutPage() {
  if (page_ == WindowPage::None) return;
  QWidget* c = pages_[page_].container;
  const int free = ipEdit_->width() - kStartPanelWidth;
  c->move(std::max(0, (free - c->width()) / 2), kPageTop);
  // Sliders, editors and toolbars take the background's colour at their height.
  const QImage strip = ipEdit_->Strip().toImage();
  if (strip.isNull()) return;
  const qreal dpr = strip.devicePixelRatio();
  for (QWidget* w : c->findChildren<QWidget*>()) {
    const int y = static_cast<int>((kPageTop + w->y() + 1) * dpr);
    // Children below the strip's picture keep their colour.
    if (y >= strip.height()) continue;
    const QColor colour = strip.pixelColor(static_cast<int>(16 * dpr), y);
    if (auto* s = qobject_cast<TMSlider*>(w)) s->SetColor(colour);
    if (auto* e = qobject_cast<TMEdit*>(w)) e->SetColorShape(colour);
  }
}

void TMainForm::resizeEvent(QResizeEvent* e) {
  TMForm::resizeEvent(e);
  FormResize();
}

void TMainForm::showEvent(QShowEvent* e) {
  TMForm::showEvent(e);
  // Runs only once: later show events find the start-up timer pending or the window ready.
  if (timer1_.isActive() || ready_) return;
  // FormShow: the method-1 page, the last files, then Timer1 finishes the start-up.
  store_.ReadAtWindowShow(settings_);
  maskFile_ = settings_.lastMaskFName;
  FormResize();
  mbTamsi_->setFocus();
  ShowPage(WindowPage::Method1);
  edStat_->setText(" ");
  timer1_.start();
}

// ---- pages ----------------------------------------------------------------------------

bool TMainForm::Running() const { return state_ == WindowState::Running || state_ == WindowState::Batch; }

// During a run only Batch and Errors may swap with each other, so a batch can show its errors. The
// Guard clears pageGuard_ on every return after it is raised; choosing the shown page again just
// presses its button. Leaving the mask page can be cancelled, and then page_ stays as it was.
bool TMainForm::ShowPage(WindowPage page) {
  // A run reads the page's controls and views; only the batch's own two pages
  // may be swapped while it goes on.
  const bool batchPages = (page == WindowPage::Batch || page == WindowPage::Errors) &&
                          (page_ == WindowPage::Batch || page_ == WindowPage::Errors);
  if (Running() && page != page_ && !batchPages) {
    SyncPageButtons();
    return false;
  }
  pageGuard_ = true;
  openedFromMenu_ = false;
  struct Guard {
    bool& flag;
    ~Guard() { flag = false; }
  } guard{pageGuard_};
  if (page == page_) {
    if (TKtImgBtn* b = PageButton(page)) b->SetDown(true);
    return true;
  }
  if (page_ == WindowPage::Mask) {
    if (!LeaveMaskEditing()) return false;
    mask_->Leave();
  }
  if (page_ == WindowPage::Regions) regions_->Leave(true);
  if (page_ == WindowPage::Batch) batch_->ToSettings();  // typed folders are kept
  // The start button is enabled only in the Idle state, on every page change.
  mbTamsi_->setEnabled(state_ == WindowState::Idle);
  // The errors page belongs to the batch page's button.
  const WindowPage pressed = page == WindowPage::Errors ? WindowPage::Batch : page;
  // Every container is shown or hidden, so exactly the new page is visible.
  for (auto& [p, info] : pages_) {
    if (info.button) info.button->SetDown(p == pressed);
    if (info.container) info.container->setVisible(p == page);
  }
  page_ = page;
  LayoutPage();
  return true;
}

// With Errors shown, the Batch button is the one pressed.
void TMainForm::SyncPageButtons() {
  const WindowPage pressed = page_ == WindowPage::Errors ? WindowPage::Batch : page_;
  for (auto& [p, info] : pages_)
    if (info.button) info.button->SetDown(p == pressed);
}

void TMainForm::OpenRegionsPage() {
  if (page_ == WindowPage::Regions) {
    ShowPage(page_);
    return;
  }
  // The page is opened before it is shown; a refusal or a thrown error leaves page_ unchanged and
  // re-presses the shown page's button.
  try {
    if (!regions_->Open()) {
      SyncPageButtons();
      return;
    }
  } catch (const std::exception& e) {
    // The button pressed before stays pressed.
    SyncPageButtons();
    ShowException(e);
    return;
  }
  // When the switch is refused after a successful open, Leave(false) undoes the open.
  if (!ShowPage(WindowPage::Regions)) {
    regions_->Leave(false);
    SyncPageButtons();
  }
}

void TMainForm::OpenMaskPage() {
  if (page_ == WindowPage::Mask) {
    ShowPage(page_);
    return;
  }
  // Open's outcome is not checked here; SyncPageButtons afterwards presses whichever page is shown
  // by then.
  try {
    mask_->Open();
  } catch (const std::exception& e) {
    SyncPageButtons();
    ShowException(e);
    return;
  }
  // Opening may have been refused on the way (the question about a changed mask).
  SyncPageButtons();
}

// ---- the document's changes follow into the views -------------------------------------------

void TMainForm::SourceChanged() {
  // Calls from the worker only record a bit in pendingChanges_; the views are touched only on the
  // window's own thread.
  if (QThread::currentThread() != thread()) {
    pendingChanges_ |= kSourcePending;
    return;
  }
  // A new original resets the right view, forgets the mask's edits, disables mask commands and
  // refits the cell-width range to the picture's size.
  mi1_->ShowShared(doc_.SharedSource());
  mi1_->SetImageName(Q(Res(rsOriginalName)));
  mi1_->SetLabels({});
  mi2_->ClearNamedImages();
  mi2_->SetPicture(TMBitmap());
  mi2_->SetImageName(QString());
  ForgetMaskEdits();
  EnableMaskControls(false);
  FitCellWidthRange();
  WriteImageInfo(mi1_);
}

// Views whose pictures differ in width or height are never linked, nor is anything done when the
// source view is empty or linking is off.
void TMainForm::LinkView(const TZDImage& from, TZDImage& to) {
  // Only pictures of one size are compared place by place.
  if (!settings_.linkViews || !from.HasPicture() || from.PictureWidth() != to.PictureWidth() ||
      from.PictureHeight() != to.PictureHeight())
    return;
  to.FollowView(from);
}

void TMainForm::SetLinkViews(bool on) {
  settings_.linkViews = on;
  if (items_.linkViews) items_.linkViews->setChecked(on);
  // With no context view the left view leads; when the context menu came from the right view, the
  // right view leads.
  if (on) LinkView(contextView_ ? *contextView_ : *mi1_, contextView_ == mi2_ ? *mi1_ : *mi2_);
}

// Without a source the range stays as it is. Max becomes largest clamped between the slider's
// minimum and kMaxCellWidth, and the value becomes min(wanted, Max): wanted 100 with largest 60
// gives 60, while cellWidthWanted_ keeps 100. fittingRange_ marks these writes for the slider's
// handlers.
void TMainForm::FitCellWidthRange() {
  if (!doc_.HasSource()) return;
  BoundSlider& b = sliders_[MethodParam::CellWidth];
  const int largest = LargestMethod1CellWidth(doc_.Source().Width(), doc_.Source().Height());
  fittingRange_ = true;
  b.slider->SetMax(std::clamp(largest, static_cast<int>(b.slider->Min()), kMaxCellWidth));
  b.slider->SetValue(std::min<double>(cellWidthWanted_, b.slider->Max()));
  fittingRange_ = false;
}

void TMainForm::ResultChanged() {
  if (QThread::currentThread() != thread()) {
    pendingChanges_ |= kResultPending;
    return;
  }
  // Without a result the stored result entry goes, but the view is blanked only if it was showing
  // the result, so another named image stays on screen.
  if (!doc_.HasResult()) {
    mi2_->RemoveNamedImage(kResultImageName);
    if (mi2_->ImageName() == kResultImageName) {
      mi2_->SetPicture(TMBitmap());
      mi2_->SetImageName(QString());
    }
    return;
  }
  // The document keeps the result; the view shows it without a copy.
  mi2_->RemoveNamedImage(kResultImageName);
  mi2_->ShowShared(doc_.SharedResult());
  mi2_->SetImageName(kResultImageName);
}

void TMainForm::MaskChanged() {
  if (QThread::currentThread() != thread()) {
    pendingChanges_ |= kMaskPending;
    return;
  }
  // The document keeps the mask; the result view copies it only to show it.
  if (doc_.Mask()) EnableMaskControls(true);
}

}  // namespace velmora
