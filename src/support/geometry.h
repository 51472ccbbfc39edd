#pragma once
// Plain integer points shared by the layers that know nothing of a window system.
#include <cstdint>

namespace velmora {

struct TPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

}  // namespace velmora
