/*
 * Blends, averages and brightens TColor values one channel at a time: each channel is unpacked
 * with RedOf, GreenOf and BlueOf, then repacked with MakeTColor. The QColor overload converts to
 * TColor and back, so alpha is not kept.
 */
#include "kit/colors.h"

#include <algorithm>

#include "support/near.h"

namespace velmora {

TColor BlendColor(TColor a, TColor b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  const auto mix = [t](int x, int y) { return static_cast<int>(Near((1.0 - t) * x + t * y)); };
  return MakeTColor(mix(RedOf(a), RedOf(b)), mix(GreenOf(a), GreenOf(b)), mix(BlueOf(a), BlueOf(b)));
}

QColor BlendColor(const QColor& a, const QColor& b, double t) {
  return ToQColor(BlendColor(FromQColor(a), FromQColor(b), t));
}

TColor MixColor(TColor a, TColor b) {
  const auto mix = [](int x, int y) { return static_cast<int>(Near((x + y) / 2.0)); };
  return MakeTColor(mix(RedOf(a), RedOf(b)), mix(GreenOf(a), GreenOf(b)), mix(BlueOf(a), BlueOf(b)));
}

TColor BrightenColor(TColor c) {
  // Example: 200 becomes 250, while 230 becomes 280, which mirrors back to 230.
  const auto up = [](int x) { return x + 50 > 255 ? 510 - (x + 50) : x + 50; };
  return MakeTColor(up(RedOf(c)), up(GreenOf(c)), up(BlueOf(c)));
}

}  // namespace velmora
