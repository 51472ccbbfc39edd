/*
 * Holds method 2's state between runs. Named images live in shared pointers, and writes copy an
 * image first when another holder such as a view or a put-aside set shares it, so that holder
 * keeps its picture. PutAside moves out what a run replaces and Restore puts it back, letting a
 * stopped run be undone; the region work moves only when asked for.
 */
#include "workflow/region_session.h"

#include "regional_mapping/mask_model.h"

namespace velmora {

void RegionSession::SetSource(TMBitmap source, bool unchangedCopy) {
  // Converted before the size is read and either copy is made, so both pictures are 24-bit.
  if (source.PixelFormat() != TPixelFormat::pf24bit) source.SetPixelFormat(TPixelFormat::pf24bit);
  width_ = source.Width();
  height_ = source.Height();
  if (unchangedCopy) {
    Picture = source;
    source_ = std::move(source);
  } else {
    Picture = std::move(source);
    source_ = TMBitmap();
  }
  ClearRegions();
  FreeDistanceMap();
  // Multiplied in 64 bits: 50000 by 50000 is 2.5 billion, past a 32-bit int.
  ImagePixels = static_cast<std::int64_t>(width_) * height_;
}

const TMBitmap* RegionSession::NamedImage(const std::string& name) const {
  const auto it = named_.find(name);
  return it == named_.end() ? nullptr : it->second.get();
}

TMBitmap* RegionSession::NamedImage(const std::string& name) {
  const auto it = named_.find(name);
  if (it == named_.end()) return nullptr;
  // A use count above one means someone else shares the image; the map takes a private copy and
  // the others keep the old one.
  if (it->second.use_count() > 1) it->second = std::make_shared<TMBitmap>(*it->second);
  return it->second.get();
}

std::shared_ptr<const TMBitmap> RegionSession::SharedNamedImage(const std::string& name) const {
  const auto it = named_.find(name);
  return it == named_.end() ? nullptr : it->second;
}

void RegionSession::StoreNamedImage(const std::string& name, const TMBitmap& image) {
  auto& slot = named_[name];
  // A sole owner is overwritten in place; otherwise a new image replaces the pointer. A new name
  // starts as an empty pointer and takes the else branch.
  if (slot && slot.use_count() == 1)
    *slot = image;
  else
    slot = std::make_shared<TMBitmap>(image);
}

void RegionSession::StoreNamedImage(const std::string& name, TMBitmap&& image) {
  auto& slot = named_[name];
  if (slot && slot.use_count() == 1)
    *slot = std::move(image);
  else
    slot = std::make_shared<TMBitmap>(std::move(image));
}

void RegionSession::RemoveNamedImage(const std::string& name) { named_.erase(name); }

// Qualified so it calls the free function, not this member again.
void RegionSession::ClearRegions() { velmora::ClearRegions(Regions, SelectedRegion); }

void RegionSession::FreeWork() {
  ClearRegions();
  FreeDistanceMap();
  source_ = TMBitmap();
  width_ = height_ = 0;
  Picture = TMBitmap();
  MaskLayer = TMBitmap();
  ResultPicture = TMBitmap();
}

RegionSession::Kept RegionSession::PutAside(bool work) {
  Kept k;
  k.work = work;
  // Shared: a run that writes a named image copies it first.
  k.named = named_;
  // Each moved-from member is reset explicitly, so the session is left empty rather than in
  // whatever state the move left.
  k.resultPicture = std::move(ResultPicture);
  ResultPicture = TMBitmap();
  k.resultImageName = ResultImageName;
  k.maskChanged = MaskChanged;
  k.status = Status;
  k.params = Params;
  if (work) {
    k.regions = std::move(Regions);
    Regions.clear();
    k.selectedRegion = SelectedRegion;
    SelectedRegion = -1;
    k.imagePixels = ImagePixels;
    k.maskColours = MaskColours;
    k.distanceMap = std::move(DistanceMap);
    k.hasDistanceMap = HasDistanceMap;
    FreeDistanceMap();
    k.maskLayer = std::move(MaskLayer);
    MaskLayer = TMBitmap();
  }
  return k;
}

void RegionSession::Restore(Kept&& k) {
  // The whole map is replaced, so images the stopped run stored are dropped.
  named_ = std::move(k.named);
  ResultPicture = std::move(k.resultPicture);
  ResultImageName = std::move(k.resultImageName);
  MaskChanged = k.maskChanged;
  Status = std::move(k.status);
  Params = k.params;
  if (!k.work) return;
  // The run's regions are released before the kept ones move back in; without work they stay, as a
  // re-run keeps them.
  ClearRegions();
  Regions = std::move(k.regions);
  SelectedRegion = k.selectedRegion;
  ImagePixels = k.imagePixels;
  MaskColours = std::move(k.maskColours);
  DistanceMap = std::move(k.distanceMap);
  HasDistanceMap = k.hasDistanceMap;
  MaskLayer = std::move(k.maskLayer);
}

void RegionSession::FreeDistanceMap() {
  DistanceMap = TMBitmap();
  HasDistanceMap = false;
}

}  // namespace velmora
