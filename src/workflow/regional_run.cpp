/*
 * Runs method 2 on a RegionSession: a fresh segmentation or the colours of a user mask yield the
 * region list, and RunRegionalMapping then merges, paints the mask, computes level tables, traces
 * borders, builds the distance map and normalises the picture. StartRegionalMapping and ApplyMask
 * both feed that shared tail, while ReapplyParameter and ReapplyRegionEdit repeat only the
 * affected steps on the regions and distance map already present. Stop requests travel through the
 * session's Bar and are checked between steps. The mask stored under kMaskImageName is written by
 * MapRegions and read back by FetchMask. Finished runs write Status and end the bar through
 * ShowRunResult or ShowRunStatus.
 */
#include "workflow/regional_run.h"

#include <algorithm>
#include <cstdio>

#include "image/bitmap_stats.h"
#include "regional_mapping/contours.h"
#include "regional_mapping/distance_map.h"
#include "regional_mapping/mask_model.h"
#include "regional_mapping/normalize.h"
#include "regional_mapping/region_levels.h"
#include "regional_mapping/segmentation.h"
#include "support/exception.h"
#include "support/files.h"
#include "support/message_box.h"
#include "support/near.h"

namespace velmora {

namespace {

// How often the screen hears of the normalisation and of the distance map.
constexpr double kNormalizeReportSeconds = 0.5;
constexpr double kAnalyzeReportSeconds = 0.05;

// Compares the three bytes at p with the low, middle and high byte of v; for v 0x00C08040 it
// matches the bytes 0x40, 0x80, 0xC0 in that order.
inline bool PixelIs(const std::uint8_t* p, std::uint32_t v) {
  return p[0] == (v & 0xFF) && p[1] == ((v >> 8) & 0xFF) && p[2] == ((v >> 16) & 0xFF);
}

double Seconds(RunClock::time_point start, RunClock::time_point end) {
  return std::chrono::duration<double>(end - start).count();
}

// Walks the list from its last region to its first, reading the dark and bright percentages once
// for all regions.
void ComputeLevels(RegionSession& s) {
  const float dark = s.Params.DarkPercentage(), bright = s.Params.BrightPercentage();
  for (auto it = s.Regions.rbegin(); it != s.Regions.rend(); ++it)
    RegionLevels(s.Picture, **it, dark, bright);
}

// Without a distance map it passes a null map and radius -1. True only when Normalize ran to Done,
// so a stopped mapping reports false.
bool NormalizePicture(RegionSession& s, TMBitmap& picture, int radius) {
  const TMBitmap* map = s.HasDistanceMap ? &s.DistanceMap : nullptr;
  const NormalizeParams params{
      .interpolation = s.Params.Interpolation(), .linear = s.Params.LinPol, .radius = map ? radius : -1};
  return Normalize(picture, map, s.Regions, params,
                   ThrottleProgress(s.Bar.AsProgress(), kNormalizeReportSeconds)) == RunOutcome::Done;
}

// Region borders and their distance map; false at a stop request.
bool MapBorders(RegionSession& s) {
  // Checking before and after tracing means a stop during tracing skips the distance map entirely.
  if (s.Bar.Stopped()) return false;
  TraceBorders(s.Picture.Width(), s.Picture.Height(), s.Regions, s.Bar.AsProgress());
  if (s.Bar.Stopped()) return false;
  BuildDistanceMap(s.MaskLayer, s.Regions, s.Params.Distance, s.DistanceMap,
                   ThrottleProgress(s.Bar.AsProgress(), kAnalyzeReportSeconds));
  // Set even when the build was stopped; RunRegionalMapping frees the map when it sees the stop.
  s.HasDistanceMap = true;
  return !s.Bar.Stopped();
}

// Steps of a run after the regions exist; returns at a stop request.
void MapRegions(RegionSession& s, int regionsToKeep) {
  const int w = s.Picture.Width(), h = s.Picture.Height();
  // Merging happens only for a positive regionsToKeep; ApplyMask passes 0, so the mask's own
  // regions survive. Sorting by pixel count comes after merging, so it sees the final counts.
  ColourRegionsByRank(s.MaskLayer, w, h, s.MaskFillColour, s.Regions);
  if (regionsToKeep > 0) MergeRegions(s.MaskLayer, s.Regions, s.ImagePixels, regionsToKeep);
  SortRegionsByCount(s.Regions);

  // A true answer from Report ends the remaining steps here, leaving the caller to read Stopped.
  if (s.Bar.Report(Res(rsMaskCaption), 0.8)) return;
  PaintRegionsByRank(s.MaskLayer, s.Regions);

  if (s.Bar.Report(Res(rsMaskCaption), 0.9)) return;
  ComputeLevels(s);

  if (s.Bar.Report(Res(rsMaskCaption), 0.95)) return;
  // The result view gets the run's result when the run ends, however it ends.
  if (s.KeepWork) s.StoreNamedImage(kMaskImageName, s.MaskLayer);
  const bool mapped = MapBorders(s);
  // The distance map was the layer's last reader.
  if (!s.KeepWork) s.StoreNamedImage(kMaskImageName, std::move(s.MaskLayer));
  // Normalisation runs only when borders and the distance map were completed; its result is
  // ignored because the caller reads the stop state itself.
  if (mapped) NormalizePicture(s, s.Picture, s.Params.Distance);
}

void FinishRun(RegionSession& s, RunClock::time_point start) { ShowRunResult(s, start); }

void RequireSource(const RegionSession& s) {
  // Thrown before the bar is reset or any session state changes.
  if (s.Picture.Empty()) throw Exception(Res(rsRegionalNoSource));
}

// Scans the working mask for pixels of one colour in reading order and grows
// a component from each (tolerance 2, 8-connected), restoring its border.
// `visit` receives each component while its pixels still carry the fill marker.
template <typename Visit>
void ForEachComponent(TMBitmap& work, TColor colour, GrowLists& lists, Visit&& visit) {
  const std::uint32_t value = PixelValue(colour);
  const int w = work.Width(), h = work.Height();
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = work.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      // Grown pixels carry the fill marker rather than colour, so each component is found only
      // once in the scan.
      if (!PixelIs(row + 3 * x, value)) continue;
      GrowRegion(work, MakePoint(x, y), kApplyMaskTolerance, true, kFillMarker, kBorderMarker, kVisitedMarker,
                 lists);
      RestorePoints(work, lists.Border.data(), lists.BorderCount);
      visit();
    }
  }
}

// Keeps the first occurrence of each colour in its original order: {A, B, A} becomes {A, B}.
void RemoveDuplicates(std::vector<TColor>& colours) {
  std::vector<TColor> unique;
  for (const TColor c : colours)
    if (std::find(unique.begin(), unique.end(), c) == unique.end()) unique.push_back(c);
  colours = std::move(unique);
}

}  // namespace

std::string MaskDimensionsText(int maskWidth, int maskHeight, int width, int height) {
  return Res(rsMaskDimensions) + Res(rsMaskSizeOf) + std::to_string(maskWidth) + " x " +
         std::to_string(maskHeight) + Res(rsOriginalSizeOf) + std::to_string(width) + " x " +
         std::to_string(height) + ")";
}

std::string ManyRegionsQuestion(int colours) {
  return Res(rsMaskManyRegions1) + std::to_string(colours) + Res(rsMaskManyRegions2) + "\n" +
         Res(rsMaskManyRegions3);
}

TMBitmap* FetchMask(RegionSession& s, std::string& error, bool show, bool releaseColours, bool count,
                    UserInteraction* ui) {
  error.clear();
  TMBitmap* mask = s.NamedImage(kMaskImageName);
  if (mask) {
    if (mask->Width() == s.SourceWidth() && mask->Height() == s.SourceHeight()) {
      if (show && s.ResultImageName != kMaskImageName) {
        s.ResultPicture = *mask;
        s.ResultImageName = kMaskImageName;
      }
    } else {
      error = MaskDimensionsText(mask->Width(), mask->Height(), s.SourceWidth(), s.SourceHeight());
    }
  } else {
    error = Res(rsNoMaskAvailable);
  }
  // The mask is returned together with an error, so callers must check error before using it; a
  // missing mask gives null plus the 313 text.
  if (!error.empty() || !count) return mask;

  std::vector<TColor> colours;
  const int n = CountColours(*mask, 0, 0, 0, 0, colours);
  if (!releaseColours) s.MaskColours = std::move(colours);
  // Ten colours pass without a question; eleven lead to the question.
  if (n <= kMaskColourLimit) return mask;
  // Without ui, a mask of many colours is refused just like a "no".
  if (!ui) return nullptr;
  const int answer = ui->MsgBox(ApplicationTitle(), ManyRegionsQuestion(n),
                                {Res(rsMaskAnswerYes), Res(rsMaskAnswerNo)}, MsgSound::Question);
  // Button 0 is "yes"; any other answer, including a closed box, refuses the mask.
  return answer == 0 ? mask : nullptr;
}

RunOutcome RunRegionalMapping(RegionSession& s, int regionsToKeep) {
  RequireSource(s);
  const RunClock::time_point start = RunClock::now();
  s.Bar.Reset();
  try {
    // The old map would not match the regions about to be built or kept.
    s.FreeDistanceMap();
    // A list already built by ApplyMask is kept; only an empty list triggers segmentation, which
    // also sets ImagePixels from the picture.
    if (s.Regions.empty()) {
      s.ImagePixels = static_cast<std::int64_t>(s.Picture.Width()) * s.Picture.Height();
      BuildRegions(s.Picture, s.Regions, s.Bar.AsProgress());
    }
    // Also skipped when segmentation found no region at all.
    if (!s.Bar.Stopped() && !s.Regions.empty()) MapRegions(s, regionsToKeep);
  } catch (...) {
    // The result is still shown and the bar ended before the exception passes on.
    FinishRun(s, start);
    throw;
  }
  // Read once so that the cleanup and the returned outcome agree.
  const bool stopped = s.Bar.Stopped();
  // A stopped segmentation leaves regions and a map of part of the picture.
  if (stopped) {
    s.ClearRegions();
    s.FreeDistanceMap();
  }
  FinishRun(s, start);
  return stopped ? RunOutcome::Stopped : RunOutcome::Done;
}

RunOutcome StartRegionalMapping(RegionSession& s) {
  // Emptying the list is what makes RunRegionalMapping segment afresh.
  s.ClearRegions();
  return RunRegionalMapping(s, s.Params.Regions);
}

RunOutcome ApplyMask(RegionSession& s, UserInteraction& ui, const TMBitmap* editedMask) {
  RequireSource(s);
  // Stored before FetchMask so that the edited mask is the one fetched and checked.
  if (editedMask) s.StoreNamedImage(kMaskImageName, *editedMask);
  s.Status.clear();
  s.Bar.Reset();
  s.Bar.Report(Res(rsAdjustCaption), 0.01);

  std::string error;
  // Only the window's result view shows the mask it applies.
  TMBitmap* mask = FetchMask(s, error, s.KeepWork, false, true, &ui);
  // A size or availability error wins over a null mask and becomes an exception.
  if (!error.empty()) {
    s.Bar.End();
    throw Exception(error);
  }
  // A null mask without an error means the many-colours question was declined.
  if (!mask) {
    s.Bar.End();
    return RunOutcome::Refused;
  }

  s.Bar.Report(Res(rsAdjustCaption), 0.1);
  SubstituteReservedColours(*mask);
  SubstituteReservedColours(s.MaskColours);
  // Done after the substitution so that each listed colour is scanned in only one pass.
  RemoveDuplicates(s.MaskColours);
  // The old map's region indices would not fit the new list.
  s.ClearRegions();
  s.FreeDistanceMap();
  // ImagePixels drives the significance test of each speck and the size of the grow lists.
  s.ImagePixels = static_cast<std::int64_t>(mask->Width()) * mask->Height();
  TMBitmap work(*mask);
  GrowLists lists;
  // Sized to the whole image, so even a component covering every pixel fits.
  lists.Pixels.resize(static_cast<std::size_t>(s.ImagePixels));
  const std::uint32_t yellow = PixelValue(kBorderMarker);

  // A stop during either pass drops the partial region list and ends the bar before returning
  // Stopped.
  auto stopped = [&] {
    if (!s.Bar.Stopped()) return false;
    s.ClearRegions();
    s.Bar.End();
    return true;
  };

  // Despeckle: a component of at most 0.1 % of the image takes the colour of its
  // first rejected neighbour; larger ones wait in yellow until the colour is done.
  const std::vector<TColor> colours = s.MaskColours;
  const int n = static_cast<int>(colours.size());
  for (int v = 0; v < n; ++v) {
    const TColor c = colours[static_cast<std::size_t>(v)];
    ForEachComponent(work, c, lists, [&] {
      std::uint32_t paint = yellow;
      if (!IsSignificantRegion(lists.PixelCount, s.ImagePixels)) {
        // A speck without any neighbour of another colour keeps its own.
        paint = lists.BorderCount > 0 ? PixelValue(lists.Border[0].Color) : PixelValue(c);
        s.MaskChanged = true;
      }
      PaintPoints(work, lists.Pixels.data(), lists.PixelCount, paint);
    });
    ReplaceColour(work, PixelValue(c), yellow);
    // The first pass fills progress from 0.01 to 0.51: with n = 4, colour 0 reports 0.25 * 0.5 +
    // 0.01 = 0.135.
    if (s.Bar.Report(Res(rsAdjustCaption), (v + 1.0) / n * 0.5 + 0.01) && stopped())
      return RunOutcome::Stopped;
  }

  std::vector<TColor> regionColours;
  // Counted again because despeckling repainted specks in their neighbours' colours.
  const int m = CountColours(work, 0, 0, 0, 0, regionColours);

  // One region per colour; colours within the tolerance of an earlier one have
  // joined it, and a colour left without pixels makes no region.
  for (int v = 0; v < m; ++v) {
    const TColor c = regionColours[static_cast<std::size_t>(v)];
    // All components of one colour are appended to a single region, so a region can be split; Seed
    // and Border are overwritten per component and keep those of the last one found.
    auto region = std::make_unique<TRDsc>();
    region->Color = c;
    ForEachComponent(work, c, lists, [&] {
      // Yellow hides the component from the rest of this colour's scan.
      PaintPoints(work, lists.Pixels.data(), lists.PixelCount, yellow);
      region->Pixels.insert(region->Pixels.end(), lists.Pixels.begin(),
                            lists.Pixels.begin() + lists.PixelCount);
      region->Seed = TISBPoint{lists.Pixels[0].x, lists.Pixels[0].y};
      region->Border.resize(static_cast<std::size_t>(lists.BorderCount));
      for (int i = 0; i < lists.BorderCount; ++i)
        region->Border[static_cast<std::size_t>(i)] = lists.Border[static_cast<std::size_t>(i)].Point;
    });
    region->Count = static_cast<std::int32_t>(region->Pixels.size());
    // Restoring the colour leaves work as a mask for the later colours.
    PaintPoints(work, region->Pixels.data(), region->Count, PixelValue(c));
    if (region->Count > 0) s.Regions.push_back(std::move(region));
    // The second pass fills progress from 0.5 to 1.0: with m = 2, colour 0 reports 0.75.
    if (s.Bar.Report(Res(rsAdjustCaption), (v + 1.0) / m * 0.5 + 0.5) && stopped())
      return RunOutcome::Stopped;
  }

  // The work bitmap and grow lists are freed before the full run needs its memory.
  work = TMBitmap();
  lists = GrowLists();
  s.Bar.Report(Res(rsAdjustCaption), 1.0);
  // Regions already exist, so no segmentation runs; regionsToKeep 0 keeps every mask region
  // unmerged.
  return RunRegionalMapping(s, 0);
}

void RecomputeBorders(RegionSession& s, const TMBitmap& mask, int radius) {
  s.FreeDistanceMap();
  const bool done =
      BuildDistanceMap(mask, s.Regions, radius, s.DistanceMap,
                       ThrottleProgress(s.Bar.AsProgress(), kAnalyzeReportSeconds)) == RunOutcome::Done;
  // Marked present even after a stopped build; ReapplyParameter frees such a map afterwards.
  s.HasDistanceMap = true;
  // Mapping runs only on a distance map whose build finished.
  if (done && !s.Bar.Stopped()) NormalizePicture(s, s.Picture, radius);
}

// Regions outranks everything; a shift moved together with the distance gives LevelsAndDistance,
// as in {Distance, Method2LowShift}. A shift alone gives HiShift, and any other set, the empty one
// included, gives Distance.
RegionalControl ReRunAfter(const std::vector<MethodParam>& moved) {
  auto has = [&](MethodParam p) { return std::find(moved.begin(), moved.end(), p) != moved.end(); };
  if (has(MethodParam::Regions)) return RegionalControl::Regions;
  const bool levels = has(MethodParam::Method2HighShift) || has(MethodParam::Method2LowShift);
  if (levels && has(MethodParam::Distance)) return RegionalControl::LevelsAndDistance;
  return levels ? RegionalControl::HiShift : RegionalControl::Distance;
}

bool ReapplyNeedsStart(RegionSession& s, RegionalControl changed) {
  if (changed == RegionalControl::Regions) return true;
  std::string error;
  // Without show or count, the fetch only checks existence and size, leaving the result view and
  // MaskColours untouched.
  const TMBitmap* mask = FetchMask(s, error, false, true, false);
  // A mask that does not fit the image cannot carry a partial re-run.
  return !mask || !error.empty() || s.Regions.empty() || !s.HasDistanceMap;
}

void ReapplyParameter(RegionSession& s, RegionalControl changed) {
  if (ReapplyNeedsStart(s, changed)) {
    StartRegionalMapping(s);
    return;
  }
  std::string error;
  // ReapplyNeedsStart has just confirmed a fitting mask, so the pointer is non-null here.
  TMBitmap* mask = FetchMask(s, error, false, true, false);
  const RunClock::time_point start = RunClock::now();
  s.Bar.Reset();
  try {
    const int radius = s.Params.Distance;
    // Distance rebuilds the map; a shift recomputes levels; every remaining value, IP and LinPol
    // among them, only maps again.
    switch (changed) {
      case RegionalControl::Distance:
        RecomputeBorders(s, *mask, radius);
        break;
      case RegionalControl::LevelsAndDistance:
        ComputeLevels(s);
        RecomputeBorders(s, *mask, radius);
        break;
      case RegionalControl::HiShift:
      case RegionalControl::LoShift:
        ComputeLevels(s);
        NormalizePicture(s, s.Picture, radius);
        break;
      default:
        NormalizePicture(s, s.Picture, radius);
        break;
    }
  } catch (...) {
    // Shown before rethrowing, so the bar is ended on this path too.
    ShowRunResult(s, start);
    throw;
  }
  // The regions stay whole; a distance map stopped half-built must be built again.
  if (s.Bar.Stopped() &&
      (changed == RegionalControl::Distance || changed == RegionalControl::LevelsAndDistance))
    s.FreeDistanceMap();
  ShowRunResult(s, start);
}

bool ReapplyRegionEdit(RegionSession& s, const LevelTable& adjustedTable, double percent) {
  // An index outside the list, -1 included, leaves everything untouched and the bar is never
  // reset.
  if (s.SelectedRegion < 0 || s.SelectedRegion >= static_cast<int>(s.Regions.size())) return false;
  s.Bar.Reset();
  // Ends the bar on every way out after the reset, exceptions included.
  struct Finally {
    RegionSession& s;
    ~Finally() { s.Bar.End(); }
  } finally{s};

  const RunClock::time_point start = RunClock::now();
  TRDsc& region = *s.Regions[static_cast<std::size_t>(s.SelectedRegion)];
  // The slider's 0..100 scale becomes 0..1024: 50 gives 512.
  region.Percent = Near32(percent / 100.0 * 1024.0);
  // Mapping starts from a fresh copy of the source, so earlier results are not mapped twice and
  // s.Picture stays unchanged.
  TMBitmap work(s.Source());
  region.Table = adjustedTable;
  NormalizePicture(s, work, s.Params.Distance);
  s.ResultPicture = std::move(work);
  ShowRunStatus(s, static_cast<int>(s.Regions.size()), start, RunClock::now());
  return true;
}

std::string WithDecimalMark(std::string number) {
  const std::string& sample = Res(rsOneAndAHalf);
  // Only a three-character sample supplies a mark, namely its middle character: with "1,5",
  // "12.34" becomes "12,34". Only the first point is replaced.
  if (const auto dot = number.find('.'); dot != std::string::npos && sample.size() == 3)
    number.replace(dot, 1, sample.substr(1, 1));
  return number;
}

std::string RunStatusText(double seconds, int regions, std::uint64_t freeMemory, bool aborted) {
  // Rounding to hundredths first and then splitting lets a carry reach the seconds: 9.999 s
  // becomes 1000 hundredths and prints "10.00"; %02lld pads 5 hundredths as "05".
  const std::int64_t hundredths = Near(seconds * 100.0);
  char number[32];
  std::snprintf(number, sizeof number, "%lld.%02lld", static_cast<long long>(hundredths / 100),
                static_cast<long long>(hundredths % 100));
  std::string text = WithDecimalMark(number) + Res(rsStatusSecRegions) + std::to_string(regions) +
                     Res(rsStatusFreeMemory) + FormatByteSize(freeMemory);
  if (aborted) text += Res(rsStatusAborted);
  return text;
}

void ShowRunStatus(RegionSession& s, int regions, RunClock::time_point start, RunClock::time_point end) {
  // A stop request still pending on the bar adds the aborted note.
  s.Status = RunStatusText(Seconds(start, end), regions, FreePhysicalMemory(), s.Bar.Stopped());
}

void ShowRunResult(RegionSession& s, RunClock::time_point start) {
  ShowRunStatus(s, static_cast<int>(s.Regions.size()), start, RunClock::now());
  // With KeepWork, "result" gets a copy, the view takes the picture, and the picture is reset to
  // the source for the next run.
  if (s.KeepWork) {
    s.StoreNamedImage(kResultImageName, s.Picture);
    s.ResultPicture = std::move(s.Picture);
    s.Picture = s.Source();
  } else {
    // The picture is moved out before FreeWork so that the result survives it.
    TMBitmap result = std::move(s.Picture);
    s.FreeWork();
    s.StoreNamedImage(kResultImageName, std::move(result));
  }
  s.ResultImageName = kResultImageName;
  // Ended last, after the status and the images are in place.
  s.Bar.End();
}

}  // namespace velmora
