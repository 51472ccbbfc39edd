#pragma once
// The region panel without its widgets: the selected region, its three tables
// (base, adjusted, reference), the sliders and channel buttons as values, the
// histogram's scale and the level curve as numbers, and the delayed
// re-application. A widget page binds its controls to the event functions
// (slider moved, button clicked, timer fired) and draws what the getters say;
// velmora-cli drives the same functions, so both make the same bytes.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/levels.h"
#include "image/mbitmap.h"
#include "regional_mapping/region_histogram_view.h"
#include "regional_mapping/region_types.h"
#include "support/geometry.h"
#include "support/message_box.h"
#include "support/resource_strings.h"
#include "workflow/region_session.h"

namespace velmora {

// Opening the page.
VELMORA_RESOURCE_STRING(rsPanelLoadValidMask, "please generate or load a valid mask image first.");
VELMORA_RESOURCE_STRING(rsPanelUseStart, "(use the \"start\" button to generate one).");
VELMORA_RESOURCE_STRING(rsPanelProcessFirst, "mask needs to be processed first,");
VELMORA_RESOURCE_STRING(rsPanelPressStart, "press \"start or \"apply mask\".");
VELMORA_RESOURCE_STRING(rsNoRegionsAvailable, "no regions avaible");
// The page's texts.
VELMORA_RESOURCE_STRING(rsRegionPageCaption, "regional correction parameters of the mask");
VELMORA_RESOURCE_STRING(rsRegionalHistogram, "regional histogram (# of pixels: ");
VELMORA_RESOURCE_STRING(rsRegionHistogramLabel, "histogram");
VELMORA_RESOURCE_STRING(rsRegionHiShift, "hi shift");
VELMORA_RESOURCE_STRING(rsRegionLoShift, "lo shift");
VELMORA_RESOURCE_STRING(rsRegionPercent, "percent");
VELMORA_RESOURCE_STRING(rsRegionRed, "red");
VELMORA_RESOURCE_STRING(rsRegionGreen, "green");
VELMORA_RESOURCE_STRING(rsRegionBlue, "blue");
VELMORA_RESOURCE_STRING(rsRegionReset, "rese&t");
VELMORA_RESOURCE_STRING(rsRegionResetAll, "reset &all");
VELMORA_RESOURCE_STRING(rsRegionButton, "rgn");
VELMORA_RESOURCE_STRING(rsRegionButtonHint, "click to select another region or dblclick in the mask");
VELMORA_RESOURCE_STRING(rsRegionLabelHi, "Hi:");
VELMORA_RESOURCE_STRING(rsRegionLabelLo, "Lo:");
VELMORA_RESOURCE_STRING(rsRegionLabelLighter, "lighter");
VELMORA_RESOURCE_STRING(rsRegionLabelChannels, "channels:");
VELMORA_RESOURCE_STRING(rsRegionLabelSelected, "selected region:");
VELMORA_RESOURCE_STRING(rsRegionResultCaption, "result");
// Corrections asked for by number (command line).
VELMORA_RESOURCE_STRING(rsNoSuchRegion, "there is no region ");
VELMORA_RESOURCE_STRING(rsRegionsNumbered, "; the regions are numbered 0 to ");

// ---- what the histogram view shows -----------------------------------------

// "regional histogram (# of pixels: 1234)".
std::string PixelCountText(std::int64_t total);

// The region button: caption, colours and a font that stays readable on them.
struct RegionButtonLook {
  std::string Caption;
  TColor Up = 0;
  TColor Selected = 0;  // also the pressed colour
  TColor Font = 0;
};
RegionButtonLook RegionButtonFor(int index, TColor colour);

// ---- the panel ----------------------------------------------------------------

// Who caused a recomputation: one of the sliders, a channel button, or the
// panel itself.
enum class PanelSender { None, HiShift, LoShift, Percent, Channel };

// A region number and its colour: a menu entry or a label in the mask.
struct RegionEntry {
  int Index = 0;
  TColor Colour = 0;
  PackedPoint Centre{0, 0};
};

class RegionPanel {
 public:
  // The re-application waits this long after a change.
  static constexpr int kTimerMilliseconds = 150;

  RegionPanel(RegionSession& session, UserInteraction& ui);

  // ---- opening and leaving ------------------------------------------------------
  // Checks the mask and the regions and opens. Beeps and raises the reason when
  // there is no usable mask or no region list; returns false (and opens
  // nothing) when the user declined a mask with many colours.
  bool Open();
  // Opens without the checks; with no mask or no regions nothing happens (false).
  bool OpenUnchecked();
  void Leave() { open_ = false; }
  bool IsOpen() const { return open_; }

  // Region menu entries, last region first, and the labels at the regions'
  // centres (only where both coordinates are above 0).
  std::vector<RegionEntry> MenuEntries() const;
  std::vector<RegionEntry> Labels() const;

  // ---- selection -------------------------------------------------------------------
  void SelectRegion(int index);
  int Selected() const { return session_.SelectedRegion; }
  // A double-click on the mask: selects the region of that colour (the last one
  // with it); a colour no region has selects nothing. Raises "no regions avaible"
  // without regions. Ignored while the panel is closed.
  void SelectRegionByColour(TColor colour);

  // ---- the controls' events ------------------------------------------------------
  // A slider moved (by the user or its editor); the same value is no change.
  void SetHiShift(double value) { MoveSlider(PanelSender::HiShift, value); }
  void SetLoShift(double value) { MoveSlider(PanelSender::LoShift, value); }
  void SetPercent(double value) { MoveSlider(PanelSender::Percent, value); }
  // A channel button clicked (kChR, kChG or kChB): it goes up or down.
  void ClickChannel(int channel);
  void Reset();
  void ResetAll();
  // The panel's timer fired.
  void TimerFired();

  // ---- what the widgets show -------------------------------------------------------
  double HiShift() const { return hi_; }
  double LoShift() const { return lo_; }
  double Percent() const { return percent_; }
  bool ChannelDown(int channel) const;
  // Sliders and editors are usable only while some channel button is down.
  bool SlidersEnabled() const { return down_[kChR] || down_[kChG] || down_[kChB]; }
  // The button's font: its own colour when down, black when up.
  TColor ChannelFont(int channel) const;

  const LevelTable& BaseTable() const { return base_; }
  const LevelTable& AdjustedTable() const { return adjusted_; }
  const LevelTable& ReferenceTable() const { return reference_.SavedTable; }
  const RegionHistogramScale& Histogram() const { return histogram_; }
  // The channels the level curve is drawn with (the buttons, L off).
  ChannelFlags CurveChannels() const { return curve_; }
  // Every pixel of the selected region, black and white ones too (the
  // histogram's scale leaves those rows out).
  std::string CountText() const;
  RegionButtonLook Button() const;

  // ---- the timer ---------------------------------------------------------------------
  bool TimerActive() const { return timerActive_; }
  PanelSender TimerSender() const { return timerSender_; }
  // Called when the timer goes from off to on (the widget starts its single-shot
  // timer; a running one is never restarted).
  std::function<void()> StartTimer;
  // Called after a re-application changed the session's result picture, and
  // after the histogram or curve changed.
  std::function<void()> ResultChanged;
  std::function<void()> ViewChanged;

 private:
  bool ValidSelection() const;
  TRDsc& SelectedRecord();
  void MoveSlider(PanelSender sender, double value);
  void SliderChanged(PanelSender sender);
  void Recompute(PanelSender sender);
  void ShowHistogram();
  void ResetRecord(TRDsc& region);
  void ResetControls();
  void ArmTimer(PanelSender sender);

  RegionSession& session_;
  UserInteraction& ui_;
  bool open_ = false;
  bool guard_ = false;

  double hi_ = 0, lo_ = 0, percent_ = 100;
  bool down_[3] = {true, true, true};  // by kChR, kChG, kChB

  LevelTable base_;
  LevelTable adjusted_;
  TRDsc reference_;  // the selected record as it was selected, without its point lists
  RegionHistogramScale histogram_;
  ChannelFlags curve_{true, true, true, false};

  bool timerActive_ = false;
  PanelSender timerSender_ = PanelSender::None;
};

// One region's correction as the command line gives it.
struct RegionCorrection {
  int Region = 0;
  int HiShift = 0;
  int LoShift = 0;
  int Percent = 100;
  bool Red = true, Green = true, Blue = true;
};

// Raises rsNoSuchRegion unless the session has a region with that number.
void CheckRegionNumber(const RegionSession& session, int region);

// Selects the region, sets the channel buttons by clicking them, moves "hi
// shift", "lo shift" and "percent" and lets the timer fire once: what a user
// does on the page. Raises as CheckRegionNumber.
void ApplyRegionCorrection(RegionPanel& panel, const RegionSession& session, const RegionCorrection& c);

// Opening the mask editor: raises " no mask image available, ..." or "678
// invalid mask and original dimensions, ..." (as notices) unless a mask of the
// source's size is stored.
VELMORA_RESOURCE_STRING(rsMaskEditorNoMask, " no mask image available, ");
VELMORA_RESOURCE_STRING(rsMaskEditorDimensions, "678 invalid mask and original dimensions, ");
VELMORA_RESOURCE_STRING(rsMaskEditorGenerateValid, "please generate a valid mask first.");
void CheckMaskEditorMask(const RegionSession& session);

}  // namespace velmora
