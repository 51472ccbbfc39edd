#pragma once
// What method 2 keeps between runs, free of any window: the unchanged source,
// the working picture and mask layer of the source view, the picture and named
// images of the result view, the region table with its selection, the border
// distance map and the method's parameters. The window binds its views and
// sliders to these fields; the command-line tool and the tests use them as they
// are.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "image/mbitmap.h"
#include "regional_mapping/region_types.h"
#include "regional_mapping/segmentation.h"
#include "support/progress.h"
#include "workflow/method_params.h"

namespace velmora {

// Names of the result view's images.
inline constexpr const char* kMaskImageName = "mask";
inline constexpr const char* kResultImageName = "result";

// The method's parameters as the sliders hold them (kMethodParams).
struct RegionalParams {
  int Regions = DefaultOf(MethodParam::Regions);
  int HiShift = DefaultOf(MethodParam::Method2HighShift);  // tenths of a percent
  int LoShift = DefaultOf(MethodParam::Method2LowShift);   // tenths of a percent
  int Distance = DefaultOf(MethodParam::Distance);         // blending radius
  int IP = 5;                                              // interpolation factor x 1000, 1..150
  bool LinPol = false;                                     // linear weight curve

  float DarkPercentage() const { return PercentOfTenths(LoShift); }
  float BrightPercentage() const { return PercentOfTenths(HiShift); }
  float Interpolation() const { return static_cast<float>(IP) / 1000.0f; }
};

using RunClock = std::chrono::steady_clock;

class RegionSession {
 public:
  // A new image: the unchanged copy and the working picture (both 24-bit); the
  // region table and the distance map of the previous image are dropped, the
  // named images stay. A moved-in source becomes the unchanged copy itself;
  // without unchangedCopy (a run that keeps no work) it becomes the working
  // picture and there is no other copy.
  void SetSource(TMBitmap source, bool unchangedCopy = true);
  const TMBitmap& Source() const { return source_; }
  // The original's size, also once a run that keeps no work has dropped the copy.
  int SourceWidth() const { return width_; }
  int SourceHeight() const { return height_; }
  // For a run that keeps no work: the working picture is the only copy.
  void DropUnchangedCopy() { source_ = TMBitmap(); }

  // Source view: the working picture (holds the source between runs) and the
  // mask layer a run paints the regions into.
  TMBitmap Picture;
  TMBitmap MaskLayer;
  TColor MaskFillColour = RGBColor(0, 0, 255);

  // Result view: its picture, the name of what it shows, its named images.
  TMBitmap ResultPicture;
  std::string ResultImageName;
  const TMBitmap* NamedImage(const std::string& name) const;
  // For writing: an image a view shares is copied first, so views never see
  // it change under them.
  TMBitmap* NamedImage(const std::string& name);
  // For a view that shows the image without a copy.
  std::shared_ptr<const TMBitmap> SharedNamedImage(const std::string& name) const;
  void StoreNamedImage(const std::string& name, const TMBitmap& image);
  void StoreNamedImage(const std::string& name, TMBitmap&& image);
  void RemoveNamedImage(const std::string& name);
  void ClearNamedImages() { named_.clear(); }
  bool MaskChanged = false;  // the result view's "mask changed" mark

  // Region table.
  RegionList Regions;
  int SelectedRegion = -1;
  std::int64_t ImagePixels = 0;
  std::vector<TColor> MaskColours;  // colours of the last counted mask, first appearance first
  void ClearRegions();

  // Border distance map; valid only while HasDistanceMap.
  TMBitmap DistanceMap;
  bool HasDistanceMap = false;
  void FreeDistanceMap();

  RegionalParams Params;

  // False when nothing but the result and the mask is read after a run (no
  // re-run, no region panel): the run then frees its work as it ends, before
  // the result is stored, and the mask takes the layer itself.
  bool KeepWork = true;
  // Frees what only the re-runs read: the unchanged copy, the working
  // pictures, the region table and the distance map. The named images stay.
  void FreeWork();

  // The progress bar: the window's report operation behind a stop flag that
  // sticks for the length of a run.
  void SetProgress(Progress progress) { Bar = RunProgress(std::move(progress)); }
  RunProgress Bar;

  // Status field text of the last run.
  std::string Status;

  // What a run replaces, put aside so that a stopped or refused run leaves the
  // session as it was. A start also puts aside its regions, distance map and
  // mask layer (it makes new ones); a re-run works on those and keeps them.
  struct Kept {
    bool work = false;
    std::map<std::string, std::shared_ptr<TMBitmap>> named;
    TMBitmap resultPicture;
    std::string resultImageName;
    bool maskChanged = false;
    std::string status;
    RegionalParams params;
    RegionList regions;
    int selectedRegion = -1;
    std::int64_t imagePixels = 0;
    std::vector<TColor> maskColours;
    TMBitmap distanceMap;
    bool hasDistanceMap = false;
    TMBitmap maskLayer;
  };
  Kept PutAside(bool work);
  void Restore(Kept&& kept);

 private:
  TMBitmap source_;
  int width_ = 0, height_ = 0;
  std::map<std::string, std::shared_ptr<TMBitmap>> named_;
};

}  // namespace velmora
