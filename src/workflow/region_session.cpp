#include "workflow/region_session.h"

#include "regional_mapping/mask_model.h"

namespace velmora {

void RegionSession::SetSource(const TMBitmap& source) {
  TMBitmap copy(source);
  if (copy.PixelFormat() != TPixelFormat::pf24bit) copy.SetPixelFormat(TPixelFormat::pf24bit);
  Picture = copy;
  source_ = std::move(copy);
  ClearRegions();
  FreeDistanceMap();
  ImagePixels = static_cast<std::int64_t>(source_.Width()) * source_.Height();
}

const TMBitmap* RegionSession::NamedImage(const std::string& name) const {
  const auto it = named_.find(name);
  return it == named_.end() ? nullptr : it->second.get();
}

TMBitmap* RegionSession::NamedImage(const std::string& name) {
  const auto it = named_.find(name);
  return it == named_.end() ? nullptr : it->second.get();
}

void RegionSession::StoreNamedImage(const std::string& name, const TMBitmap& image) {
  auto& slot = named_[name];
  if (slot)
    *slot = image;
  else
    slot = std::make_unique<TMBitmap>(image);
}

void RegionSession::RemoveNamedImage(const std::string& name) { named_.erase(name); }

void RegionSession::ClearRegions() { velmora::ClearRegions(Regions, SelectedRegion); }

void RegionSession::FreeDistanceMap() {
  DistanceMap = TMBitmap();
  HasDistanceMap = false;
}

}  // namespace velmora
