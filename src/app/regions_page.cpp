/*
 * Binds a RegionPanel's values to the regions page's controls: a histogram with a count label, a
 * region menu button, three sliders, three channel toggles and two reset buttons. Open creates the
 * panel for the document's method-2 session, wires its callbacks and fills both image views; Leave
 * stops the timer and drops the panel, and the handlers do nothing while there is no panel. Slider
 * moves reach the panel except while Sync writes the panel's values back, which syncing_ marks.
 * Re-application waits for the single-shot timer and then goes through the host's guarded run,
 * retrying while another run is active.
 */
#include "app/regions_page.h"

#include "app/qt_text.h"
#include "image/conversions.h"
#include "kit/colors.h"
#include "kit/kit_font.h"
#include "support/message_box.h"

namespace velmora {
namespace {
constexpr int kTitleLeft = 280;  // where the slider titles begin
}  // namespace

RegionsPage::RegionsPage(Host& host, QWidget* page) : QObject(page), host_(host) {
  page->resize(600, 200);
  count_ = new QLabel(Q(Res(rsRegionHistogramLabel)), page);
  count_->setFont(KitFont(8, false));
  count_->setGeometry(0, 0, TRegionHistogramView::kWidth, 18);
  histo_ = new TRegionHistogramView(page);
  histo_->setGeometry(0, 20, TRegionHistogramView::kWidth, TRegionHistogramView::kHeight);

  auto* selected = new QLabel(Q(Res(rsRegionLabelSelected)), page);
  selected->setFont(KitFont(8, false));
  selected->setGeometry(280, 0, 110, 22);
  bar_ = new TMToolBar(page);
  menu_ = new TMContextmenu(page);
  // The button opens the region menu; the bar is sized to exactly that one button.
  rgn_ = bar_->AddButton(Q(Res(rsRegionButton)), menu_);
  rgn_->setToolTip(Q(Res(rsRegionButtonHint)));
  bar_->setGeometry(390, 0, rgn_->width(), rgn_->height());

  // The two shift sliders run from -255 to 255 and start at 0; the percent slider runs from 0 to
  // 100 and starts at 100.
  hi_ = AddSlider(page, Q(Res(rsRegionHiShift)), 30, -255, 255, 0);
  lo_ = AddSlider(page, Q(Res(rsRegionLoShift)), 66, -255, 255, 0);
  perc_ = AddSlider(page, Q(Res(rsRegionPercent)), 102, 0, 100, 100);
  // The sliders start after the widest title, whatever the language makes of it.
  int titlesEnd = 0;
  for (TMSlider* s : {hi_, lo_, perc_}) {
    const QLabel* title = s->Edit()->TitleLabel();
    titlesEnd = std::max(titlesEnd, title->x() + title->sizeHint().width());
  }
  // E.g. a title at 280 with a natural width of 90 ends at 370, so sliderLeft = max(350, 378) =
  // 378 and the width 530 - 378 = 152 keeps every slider's right edge at 530.
  const int sliderLeft = std::max(350, titlesEnd + 8);
  for (TMSlider* s : {hi_, lo_, perc_}) s->setGeometry(sliderLeft, s->y(), 530 - sliderLeft, s->height());
  // Under the shift sliders: which point each one moves, and that to the right
  // the channels get lighter.
  const std::pair<TMSlider*, const ResString*> ends[] = {{hi_, &rsRegionLabelHi}, {lo_, &rsRegionLabelLo}};
  for (const auto& [slider, name] : ends) {
    auto* point = new QLabel(Q(Res(*name)), page);
    auto* lighter = new QLabel(Q(Res(rsRegionLabelLighter)) + QStringLiteral(" \u25B8"), page);
    for (QLabel* l : {point, lighter}) {
      l->setFont(KitFont(7, false));
      // Both labels share one strip under the slider, the point name at its left and the lighter
      // label right-aligned below.
      l->setGeometry(slider->x() + 4, slider->y() + slider->height(), slider->width() - 8, 14);
    }
    lighter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
  connect(hi_, &TMSlider::Changed, this, [this] {
    // Without the syncing_ check, Sync's SetValue would send the panel's own values back to it as
    // a user change.
    if (!syncing_ && panel_) panel_->SetHiShift(hi_->Position());
  });
  connect(lo_, &TMSlider::Changed, this, [this] {
    if (!syncing_ && panel_) panel_->SetLoShift(lo_->Position());
  });
  connect(perc_, &TMSlider::Changed, this, [this] {
    if (!syncing_ && panel_) panel_->SetPercent(perc_->Position());
  });

  auto* channels = new QLabel(Q(Res(rsRegionLabelChannels)), page);
  channels->setFont(KitFont(8, false));
  channels->setGeometry(280, 136, 70, 22);
  const ResString* names[3] = {&rsRegionRed, &rsRegionGreen, &rsRegionBlue};
  for (int c = 0; c < 3; ++c) {
    auto* b = new TMButton(Q(Res(*names[c])), page);
    b->SetToggle(true);
    b->setChecked(true);
    b->setGeometry(350 + c * 64, 134, 60, 24);
    connect(b, &QPushButton::clicked, this, [this, c] {
      // Sync runs after every click, so the toggles show whatever channel state the panel actually
      // chose, not just the clicked button's state.
      if (!syncing_ && panel_) panel_->ClickChannel(c);
      Sync();
    });
    channels_[c] = b;
  }
  reset_ = new TMButton(Q(Res(rsRegionReset)), page);
  reset_->setGeometry(350, 168, 90, 26);
  resetAll_ = new TMButton(Q(Res(rsRegionResetAll)), page);
  // reset_ is widened to its text before resetAll_ is placed after it, e.g. a hint of 110 puts
  // resetAll_ at 350 + 110 + 6 = 466.
  reset_->resize(std::max(90, reset_->sizeHint().width()), 26);
  resetAll_->setGeometry(reset_->x() + reset_->width() + 6, 168, std::max(96, resetAll_->sizeHint().width()),
                         26);
  connect(reset_, &QPushButton::clicked, this, [this] {
    if (panel_) panel_->Reset();
  });
  connect(resetAll_, &QPushButton::clicked, this, [this] {
    if (panel_) panel_->ResetAll();
  });

  // Quick changes are collected into one re-application; a running timer is not restarted.
  timer_.setSingleShot(true);
  timer_.setInterval(RegionPanel::kTimerMilliseconds);
  connect(&timer_, &QTimer::timeout, this, [this] {
    // The timer can still fire with no panel; then nothing happens.
    if (!panel_) return;
    // The re-application is a run: it waits for one going on.
    if (host_.Running()) {
      // Retries after another full interval instead of starting a second run.
      timer_.start();
      return;
    }
    host_.RunGuarded(
        [this](const Progress& progress, UserInteraction&) {
          // The session gets the run's progress before TimerFired so the re-application reports
          // into this run's bar.
          host_.Doc().Method2Session().SetProgress(progress);
          panel_->TimerFired();
        },
        {});
  });
}

RegionsPage::~RegionsPage() = default;

TMSlider* RegionsPage::AddSlider(QWidget* page, const QString& title, int y, double min, double max,
                                 double value) {
  auto* s = new TMSlider(page);
  s->setGeometry(350, y, 180, 20);
  s->SetMin(min);
  s->SetMax(max);
  auto* e = new TMEdit(page);
  e->SetDataSpec(TDataSpec::dsInteger);
  e->setGeometry(540, y - 1, 50, 20);
  // The editor sits at 540, so the offset kTitleLeft - 540 = -260 places its title at 280.
  e->SetOffsets(kTitleLeft - 540, 0);
  e->SetTitle(title);
  e->SetInitialText(QString::number(value));
  s->SetEdit(e);
  s->SetValue(value);
  return s;
}

bool RegionsPage::Open() {
  RegionSession& session = host_.Doc().Method2Session();
  // The panel's beep may come from a re-application on the run's worker.
  panel_ = std::make_unique<RegionPanel>(session, host_.Runs().WorkerInteraction());
  panel_->StartTimer = [this] { timer_.start(); };
  panel_->ViewChanged = [this] { Redraw(); };
  // A changed result is handed to the document under the document's current tag.
  panel_->ResultChanged = [this] { host_.Doc().TakeMethod2Result(host_.Doc().Tag()); };
  if (!panel_->Open()) {
    // A panel that failed to open is dropped, so the page stays inert and the views are left
    // untouched.
    panel_.reset();
    return false;
  }
  // The mask with the region numbers on the left, the result on the right.
  TZDImage* mi1 = host_.MI1();
  // The mask is shown where the session keeps it.
  if (auto mask = session.SharedNamedImage(kMaskImageName)) mi1->ShowShared(std::move(mask));
  // The name is set even when the session has no mask to show; MaskDoubleClicked checks this name.
  mi1->SetImageName(QString::fromLatin1(kMaskImageName));
  std::vector<TKtLabel> labels;
  for (const RegionEntry& r : panel_->Labels())
    labels.push_back(TKtLabel{static_cast<std::int16_t>(r.Centre.x), static_cast<std::int16_t>(r.Centre.y), 0,
                              0, QString::number(r.Index)});
  mi1->SetLabels(std::move(labels));
  host_.ShowStoredImage(host_.MI2(), kResultImageName);
  RebuildMenu();
  Redraw();
  return true;
}

void RegionsPage::Leave(bool pageShowing) {
  // Stopped before the panel goes, so no pending re-application fires after Leave.
  timer_.stop();
  host_.MI1()->SetLabels({});
  if (pageShowing) {
    // The document's original comes back, shown as it is.
    host_.MI1()->ShowShared(host_.Doc().SharedSource());
    host_.MI1()->SetImageName(Q(Res(rsOriginalName)));
  }
  if (panel_) panel_->Leave();
  panel_.reset();
}

void RegionsPage::MaskDoubleClicked(TPoint p) {
  // Only acts while the left view still shows the mask; Leave renames the view when it restores
  // the original.
  if (!panel_ || host_.MI1()->ImageName() != kMaskImageName) return;
  const TMBitmap* mask = host_.Doc().Mask();
  // Rejects a missing mask and any point outside it before reading the pixel.
  if (!mask || p.x < 0 || p.y < 0 || p.x >= mask->Width() || p.y >= mask->Height()) return;
  // The region is found by the mask's colour at the clicked pixel.
  panel_->SelectRegionByColour(mask->GetPixel(p.x, p.y));
}

void RegionsPage::RebuildMenu() {
  menu_->clear();
  for (const RegionEntry& r : panel_->MenuEntries()) {
    QAction* a = AddColorItem(menu_, QString::number(r.Index), r.Colour);
    const int index = r.Index;
    // The index is captured by value and panel_ is checked when the item is triggered, since the
    // panel can be gone by then.
    connect(a, &QAction::triggered, this, [this, index] {
      if (panel_) panel_->SelectRegion(index);
    });
  }
}

void RegionsPage::Sync() {
  if (!panel_) return;
  // SetValue emits Changed; the flag keeps those signals from reaching the panel.
  syncing_ = true;
  hi_->SetValue(panel_->HiShift());
  lo_->SetValue(panel_->LoShift());
  perc_->SetValue(panel_->Percent());
  syncing_ = false;
  const bool enabled = panel_->SlidersEnabled();
  for (TMSlider* s : {hi_, lo_, perc_}) {
    s->setEnabled(enabled);
    if (s->Edit()) s->Edit()->setEnabled(enabled);
  }
  for (int c = 0; c < 3; ++c) {
    channels_[c]->setChecked(panel_->ChannelDown(c));
    channels_[c]->SetFontColor(ToQColor(panel_->ChannelFont(c)));
  }
  const RegionButtonLook look = panel_->Button();
  rgn_->setText(Q(look.Caption));
  bar_->Look().up = ToQColor(look.Up);
  bar_->Look().select = ToQColor(look.Selected);
  // The pressed look uses the selected colour too.
  bar_->Look().down = ToQColor(look.Selected);
  bar_->Look().text = ToQColor(look.Font);  // white on a dark region colour
  rgn_->update();
}

void RegionsPage::Redraw() {
  if (!panel_) return;
  RegionSession& session = host_.Doc().Method2Session();
  const int selected = panel_->Selected();
  // With no valid selection the histogram and curve keep what they last showed; only the count and
  // the controls update.
  if (selected >= 0 && selected < static_cast<int>(session.Regions.size())) {
    ChannelFlags flags = panel_->Histogram().Shown;
    histo_->ShowHistogram(session.Regions[static_cast<std::size_t>(selected)]->Histogram.Get(), flags);
    histo_->ShowCurve(panel_->AdjustedTable(), panel_->CurveChannels());
  }
  count_->setText(Q(panel_->CountText()));
  Sync();
}

}  // namespace velmora
