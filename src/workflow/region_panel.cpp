/*
 * Keeps the region page's state apart from any widget. SelectRegion loads the chosen record's
 * saved table into base_, a point-free copy into reference_ and its values into the sliders. Each
 * slider move or channel click recomputes adjusted_ from base_ and arms a single-shot timer.
 * TimerFired hands adjusted_ and the percent to ReapplyRegionEdit and then makes adjusted_ the new
 * base_. The guard_ flag stops a recomputation or re-application from starting inside another, and
 * ApplyRegionCorrection drives the same calls for the command line.
 */
#include "workflow/region_panel.h"

#include <utility>

#include "image/bitmap_utils.h"
#include "regional_mapping/mask_model.h"
#include "support/exception.h"
#include "support/near.h"
#include "workflow/regional_run.h"

namespace velmora {

namespace {

// Sets a flag for the length of a scope.
class GuardScope {
 public:
  // The destructor clears the flag even when the scope ends by an exception, so guard_ is not left
  // set after a throw.
  explicit GuardScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~GuardScope() { flag_ = false; }
  GuardScope(const GuardScope&) = delete;
  GuardScope& operator=(const GuardScope&) = delete;

 private:
  bool& flag_;
};

// The record without its point lists: the panel needs its tables and values,
// and a large region's pixels would double the memory for nothing.
TRDsc RecordWithoutPoints(const TRDsc& r) {
  // Fields not copied, the point lists among them, keep their default-constructed values.
  TRDsc copy;
  copy.Seed = r.Seed;
  copy.Count = r.Count;
  copy.Color = r.Color;
  copy.LoShift = r.LoShift;
  copy.HiShift = r.HiShift;
  copy.Percent = r.Percent;
  copy.Histogram = r.Histogram;
  copy.SavedTable = r.SavedTable;
  copy.Table = r.Table;
  return copy;
}

void Notify(const std::function<void()>& f) {
  // Calling an empty std::function throws, so callbacks nobody bound are skipped.
  if (f) f();
}

}  // namespace

// ---- histogram view and region button ------------------------------------------

std::string PixelCountText(std::int64_t total) {
  // The resource text ends in "(# of pixels: ", so 1234 gives "...: 1234)".
  return Res(rsRegionalHistogram) + std::to_string(total) + ")";
}

RegionButtonLook RegionButtonFor(int index, TColor colour) {
  RegionButtonLook look;
  look.Caption = std::to_string(index);
  look.Up = colour;
  look.Selected = ShiftColour(colour, 50);
  // Integer mean of the three channels: (200, 60, 60) gives 106 and black text, while (200, 40,
  // 40) gives 93 and white.
  const int mean = (GetRValue(colour) + GetGValue(colour) + GetBValue(colour)) / 3;
  look.Font = mean >= 100 ? RGBColor(0, 0, 0) : RGBColor(255, 255, 255);
  return look;
}

// ---- the panel ----------------------------------------------------------------

RegionPanel::RegionPanel(RegionSession& session, UserInteraction& ui) : session_(session), ui_(ui) {}

bool RegionPanel::Open() {
  std::string error;
  const TMBitmap* mask = FetchMask(session_, error, false, true, true, &ui_);
  // An error from FetchMask is reported ahead of an empty region list when both hold.
  if (!error.empty() || session_.Regions.empty()) {
    // The error box that shows the reason sounds for it.
    if (!error.empty())
      throw Exception(error + "\n" + Res(rsPanelLoadValidMask) + "\n" + Res(rsPanelUseStart));
    throw Exception(Res(rsPanelProcessFirst) + "\n" + Res(rsPanelPressStart));
  }
  // No error but no mask: nothing opens and false comes back.
  if (!mask) return false;
  return OpenUnchecked();
}

bool RegionPanel::OpenUnchecked() {
  if (session_.Regions.empty() || !session_.NamedImage(kMaskImageName)) return false;
  open_ = true;
  // std::as_const selects the const NamedImage, which never copies a shared image, for what is
  // only a presence test.
  if (std::as_const(session_).NamedImage(kResultImageName)) {
    // The stored result is what is shown; a correction makes the next picture.
    session_.ResultPicture = TMBitmap();
    session_.ResultImageName = kResultImageName;
  }
  SelectRegion(static_cast<int>(session_.Regions.size()) - 1);
  return true;
}

std::vector<RegionEntry> RegionPanel::MenuEntries() const {
  std::vector<RegionEntry> entries;
  for (int i = static_cast<int>(session_.Regions.size()) - 1; i >= 0; --i)
    entries.push_back(RegionEntry{i, session_.Regions[static_cast<std::size_t>(i)]->Color, {0, 0}});
  return entries;
}

std::vector<RegionEntry> RegionPanel::Labels() const {
  std::vector<RegionEntry> labels;
  for (std::size_t i = 0; i < session_.Regions.size(); ++i) {
    const TRDsc& r = *session_.Regions[i];
    const PackedPoint c = RegionCentroid(r.Pixels.data(), static_cast<int>(PixelsInUse(r)));
    // A centroid with x or y at 0 or below gets no label.
    if (c.x > 0 && c.y > 0) labels.push_back(RegionEntry{static_cast<int>(i), r.Color, c});
  }
  return labels;
}

bool RegionPanel::ValidSelection() const {
  return session_.SelectedRegion >= 0 && session_.SelectedRegion < static_cast<int>(session_.Regions.size());
}

TRDsc& RegionPanel::SelectedRecord() {
  return *session_.Regions[static_cast<std::size_t>(session_.SelectedRegion)];
}

void RegionPanel::SelectRegion(int index) {
  // With no regions the selection stays as it was; an out-of-range index is stored but loads
  // nothing.
  if (session_.Regions.empty()) return;
  session_.SelectedRegion = index;
  if (!ValidSelection()) return;
  TRDsc& region = SelectedRecord();
  // The record's table, base_ and reference_ all start again from the saved table.
  region.Table = region.SavedTable.Get();
  base_ = region.SavedTable;
  reference_ = RecordWithoutPoints(region);
  ShowHistogram();
  {
    // The sliders follow the region; their change events only arm the timer.
    GuardScope guard(guard_);
    // Percent is stored out of 1024: 512 shows as 50, 1024 as 100.
    MoveSlider(PanelSender::Percent, static_cast<double>(Near(region.Percent / 1024.0 * 100.0)));
    MoveSlider(PanelSender::LoShift, region.LoShift);
    MoveSlider(PanelSender::HiShift, region.HiShift);
  }
  // One recomputation with all three new values instead of one per slider.
  Recompute(PanelSender::None);
}

void RegionPanel::SelectRegionByColour(TColor colour) {
  if (!open_) return;
  if (session_.Regions.empty()) throw Exception(Res(rsNoRegionsAvailable));
  for (int i = static_cast<int>(session_.Regions.size()) - 1; i >= 0; --i)
    if (SameColour(session_.Regions[static_cast<std::size_t>(i)]->Color, colour)) {
      SelectRegion(i);
      return;
    }
}

std::string RegionPanel::CountText() const {
  if (!ValidSelection()) return PixelCountText(0);
  return PixelCountText(session_.Regions[static_cast<std::size_t>(session_.SelectedRegion)]->Count);
}

void RegionPanel::ShowHistogram() {
  const TRDsc& region = SelectedRecord();
  histogram_ =
      ScaleRegionHistogram(region.Histogram, ChannelFlags{down_[kChR], down_[kChG], down_[kChB], false});
  Notify(ViewChanged);
}

void RegionPanel::MoveSlider(PanelSender sender, double value) {
  // Any sender other than the two shifts moves the percent slider.
  double& slider = sender == PanelSender::HiShift ? hi_ : sender == PanelSender::LoShift ? lo_ : percent_;
  if (slider == value) return;
  slider = value;
  SliderChanged(sender);
}

void RegionPanel::SliderChanged(PanelSender sender) {
  Recompute(sender);
  ArmTimer(sender);
}

void RegionPanel::ArmTimer(PanelSender sender) {
  timerSender_ = sender;
  // A running timer is not restarted; only the latest sender is recorded, so a burst of moves ends
  // in one re-application.
  if (timerActive_) return;
  timerActive_ = true;
  Notify(StartTimer);
}

void RegionPanel::Recompute(PanelSender sender) {
  // The guard makes slider moves made inside SelectRegion, ResetControls or another recomputation
  // return here at once.
  if (guard_ || !ValidSelection()) return;
  GuardScope guard(guard_);
  TRDsc& region = SelectedRecord();
  region.LoShift = static_cast<std::int32_t>(Near(lo_));
  region.HiShift = static_cast<std::int32_t>(Near(hi_));

  // Each recomputation starts from base_, so shifts do not pile onto an earlier adjusted table
  // that was never applied.
  adjusted_ = base_;
  int overlap = 0, bright = 0, dark = 0;
  // Only channels whose button is down are shifted; overlap, bright and dark add up over them.
  for (const int channel : {kChB, kChG, kChR})
    if (down_[channel])
      ShiftLevelChannel(reference_.SavedTable, adjusted_, channel, sender == PanelSender::LoShift, true,
                        region.LoShift, region.HiShift, overlap, bright, dark);
  // Crossed points: the stored shift is what the step actually needed; the
  // slider itself stays where the user put it.
  if (overlap != 0) {
    // Example: hi_ at 40 with an overlap of 6 stores a hi shift of 34.
    if (sender == PanelSender::HiShift) region.HiShift = static_cast<std::int32_t>(Near(hi_ - overlap));
    if (sender == PanelSender::LoShift) region.LoShift = static_cast<std::int32_t>(Near(lo_ + overlap));
  }
  // Percent is not written to the record here; TimerFired passes percent_ itself.
  curve_ = ChannelFlags{down_[kChR], down_[kChG], down_[kChB], false};
  Notify(ViewChanged);
}

void RegionPanel::ClickChannel(int channel) {
  if (channel != kChR && channel != kChG && channel != kChB) return;
  down_[channel] = !down_[channel];
  // Reselecting resets the tables and redraws the histogram for the new buttons before the change
  // is recomputed and the timer armed.
  SelectRegion(session_.SelectedRegion);
  SliderChanged(PanelSender::Channel);
}

bool RegionPanel::ChannelDown(int channel) const {
  return (channel == kChR || channel == kChG || channel == kChB) && down_[channel];
}

TColor RegionPanel::ChannelFont(int channel) const {
  if (!ChannelDown(channel)) return RGBColor(0, 0, 0);
  return channel == kChR ? RGBColor(255, 0, 0) : channel == kChG ? RGBColor(0, 128, 0) : RGBColor(0, 0, 255);
}

RegionButtonLook RegionPanel::Button() const {
  if (!ValidSelection()) return RegionButtonLook{};
  return RegionButtonFor(session_.SelectedRegion,
                         session_.Regions[static_cast<std::size_t>(session_.SelectedRegion)]->Color);
}

void RegionPanel::ResetRecord(TRDsc& region) {
  region.Table = region.SavedTable.Get();
  region.Percent = 1024;
  region.LoShift = 0;
  region.HiShift = 0;
}

void RegionPanel::ResetControls() {
  // Under the guard the moves do not recompute, though a changed value still arms the timer.
  GuardScope guard(guard_);
  MoveSlider(PanelSender::LoShift, 0);
  MoveSlider(PanelSender::HiShift, 0);
  MoveSlider(PanelSender::Percent, 100);
  down_[kChR] = down_[kChG] = down_[kChB] = true;
}

void RegionPanel::Reset() {
  if (!ValidSelection()) return;
  TRDsc& region = SelectedRecord();
  ResetRecord(region);
  base_ = region.SavedTable;
  ResetControls();
  ShowHistogram();  // with all channels again
  // HiShift as sender makes any overlap come off the hi shift.
  Recompute(PanelSender::HiShift);
  // Re-applied even when the sliders were already at rest: the table changed.
  ArmTimer(PanelSender::HiShift);
}

void RegionPanel::ResetAll() {
  if (session_.Regions.empty()) return;
  for (auto it = session_.Regions.rbegin(); it != session_.Regions.rend(); ++it) ResetRecord(**it);
  ResetControls();
  // The panel's tables must be the selected region's again before the timer
  // copies the adjusted one into it.
  SelectRegion(session_.SelectedRegion);
  Recompute(PanelSender::HiShift);
  ArmTimer(PanelSender::HiShift);
}

void RegionPanel::TimerFired() {
  // Cleared first, so the next change can start the timer again whatever happens below.
  timerActive_ = false;
  if (guard_) return;
  GuardScope guard(guard_);
  // On failure base_ keeps its old table and the user hears a beep.
  if (!ReapplyRegionEdit(session_, adjusted_, percent_)) {
    ui_.Beep();
    return;
  }
  // The applied table becomes the base the next slider move builds on.
  base_ = adjusted_;
  Notify(ResultChanged);
}

// ---- corrections by number ------------------------------------------------------

void CheckRegionNumber(const RegionSession& session, int region) {
  const int n = static_cast<int>(session.Regions.size());
  // Example: region 7 in a session of 5 gives "there is no region 7; the regions are numbered 0 to
  // 4".
  if (region < 0 || region >= n)
    throw Exception(Res(rsNoSuchRegion) + std::to_string(region) + Res(rsRegionsNumbered) +
                    std::to_string(n - 1));
}

void ApplyRegionCorrection(RegionPanel& panel, const RegionSession& session, const RegionCorrection& c) {
  // Checked first because SelectRegion does not raise for an out-of-range number.
  CheckRegionNumber(session, c.Region);
  panel.SelectRegion(c.Region);
  const bool wanted[3] = {c.Red, c.Green, c.Blue};  // by kChR, kChG, kChB
  for (const int channel : {kChR, kChG, kChB})
    if (panel.ChannelDown(channel) != wanted[channel]) panel.ClickChannel(channel);
  // Hi, lo, then percent, each a separate move with its own sender, as a user would set them.
  panel.SetHiShift(c.HiShift);
  panel.SetLoShift(c.LoShift);
  panel.SetPercent(c.Percent);
  // No event loop fires the timer here, so it is fired at once; if no move armed it, nothing is
  // re-applied.
  if (panel.TimerActive()) panel.TimerFired();
}

// ---- the mask editor's check ------------------------------------------------------

void CheckMaskEditorMask(const RegionSession& session) {
  const TMBitmap* mask = session.NamedImage(kMaskImageName);
  if (!mask)
    throw KtException(Res(rsMaskEditorNoMask) + Res(rsPanelLoadValidMask) + "\n" + Res(rsPanelUseStart));
  // SourceWidth and SourceHeight stay set after the unchanged copy is dropped, so this check works
  // without it.
  if (mask->Width() != session.SourceWidth() || mask->Height() != session.SourceHeight())
    throw KtException(Res(rsMaskEditorDimensions) + "\n" + Res(rsMaskEditorGenerateValid));
}

}  // namespace velmora
