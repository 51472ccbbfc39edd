// Area-averaging resampler over buffer descriptors: separable, 10-bit fixed point.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "image/isb.h"
#include "support/exception.h"
#include "support/near.h"

namespace velmora {
namespace {

constexpr int kOne = 1024;  // 1.0 in the line resampler's fixed point

// Resamples m input samples into n output samples. `unit` is the weight one
// input carries in output units (1024 = one output), `first` the weight left of
// the first input. The last input repeats for as long as outputs remain.
void ResampleLine(const std::uint8_t* in, std::ptrdiff_t inStep, int m, std::uint8_t* out,
                  std::ptrdiff_t outStep, int n, int unit, int first) {
  int r = first;
  int cap = kOne;
  int sum = 0;
  int left = m - 1;  // inputs after the current one
  int v = *in;
  while (n > 0) {
    if (cap > r) {
      cap -= r;
      sum += r * v;
      r = unit;
      if (left > 0) {
        in += inStep;
        v = *in;
        --left;
      }
    } else {
      *out = static_cast<std::uint8_t>((sum + cap * v) >> 10);
      out += outStep;
      --n;
      r -= cap;
      cap = kOne;
      sum = 0;
    }
  }
}

struct Axis {
  int srcPos, srcLen, dstPos, dstLen;
};

// Cuts one direction of the two regions to what lies inside both images.
void Clip(Axis& a, int srcSize, int dstSize, double s) {
  if (a.srcPos < 0) {
    const int d = static_cast<int>(std::trunc(a.srcPos * s));
    a.srcLen = std::max(a.srcLen + a.srcPos, 0);
    a.dstPos -= d;
    a.dstLen = std::max(a.dstLen + d, 0);
    a.srcPos = 0;
  }
  if (a.dstPos < 0) {
    const int d = static_cast<int>(std::trunc(a.dstPos / s));
    a.dstLen = std::max(a.dstLen + a.dstPos, 0);
    a.srcPos -= d;
    a.srcLen = std::max(a.srcLen + d, 0);
    a.dstPos = 0;
  }
  if (srcSize - a.srcPos < a.srcLen) {
    const int cut = a.srcLen - std::max(srcSize - a.srcPos, 0);
    a.srcLen -= cut;
    a.dstLen = std::max(a.dstLen - static_cast<int>(std::trunc(cut * s)), 0);
  }
  if (dstSize - a.dstPos < a.dstLen) {
    const int cut = a.dstLen - std::max(dstSize - a.dstPos, 0);
    a.dstLen -= cut;
    a.srcLen = std::max(a.srcLen - static_cast<int>(std::trunc(cut / s)), 0);
  }
}

double StartPhase(int targetPos, double s) {
  if (targetPos >= 0) return 1.0;
  double whole;
  return std::modf(targetPos / s, &whole) + 1.0;
}

int Unit(double s) {
  // Below 1/1024 the weight would truncate to zero and the line would never
  // advance; one is the smallest weight that still moves through the inputs.
  return std::max(static_cast<int>(std::trunc(s * kOne)), 1);
}

}  // namespace

void ScaleISB(const TISB& source, TISBRegion sourceRegion, const TISB& target, TISBRegion targetRegion) {
  if (source.Empty() || target.Empty()) return;
  for (const TISB* d : {&source, &target})
    if (d->ColorsPerPixel != 1 && d->ColorsPerPixel != 3 && d->ColorsPerPixel != 4)
      throw Exception("ScaleISB: illegal no. of colors per pixel.");
  if (source.BitsPerColor != 8 || target.BitsPerColor != 8)
    throw Exception("ScaleISB: only 8 Bits per color are supported.");
  if (source.ColorsPerPixel != target.ColorsPerPixel)
    throw Exception("ScaleISB: target format differs from source format");

  auto extent = [](int len, int size) { return len <= 0 || len > size ? size : len; };
  Axis ax{sourceRegion.x, extent(sourceRegion.w, source.Width), targetRegion.x,
          extent(targetRegion.w, target.Width)};
  Axis ay{sourceRegion.y, extent(sourceRegion.h, source.Height), targetRegion.y,
          extent(targetRegion.h, target.Height)};
  const double sx = static_cast<double>(ax.dstLen) / ax.srcLen;
  const double sy = static_cast<double>(ay.dstLen) / ay.srcLen;
  const double phaseX = StartPhase(ax.dstPos, sx);
  const double phaseY = StartPhase(ay.dstPos, sy);
  Clip(ax, source.Width, target.Width, sx);
  Clip(ay, source.Height, target.Height, sy);
  if (ax.srcLen <= 0 || ax.dstLen <= 0 || ay.srcLen <= 0 || ay.dstLen <= 0) return;

  const int unitX = Unit(sx), unitY = Unit(sy);
  const int firstX = static_cast<int>(Near(unitX * phaseX));
  const int firstY = static_cast<int>(Near(unitY * phaseY));

  ScopedISB mid;
  CreateISB(1, ax.dstLen, ay.srcLen, mid.get());
  const TISB& m = mid.get();
  for (int p = 0; p < source.ColorsPerPixel; ++p) {
    for (int y = 0; y < ay.srcLen; ++y)
      ResampleLine(ISBPixelAddr(source, ax.srcPos, ay.srcPos + y, p), source.XStep, ax.srcLen,
                   ISBPixelAddr(m, 0, y, 0), m.XStep, ax.dstLen, unitX, firstX);
    for (int x = 0; x < ax.dstLen; ++x)
      ResampleLine(ISBPixelAddr(m, x, 0, 0), m.YStep, ay.srcLen,
                   ISBPixelAddr(target, ax.dstPos + x, ay.dstPos, p), target.YStep, ay.dstLen, unitY, firstY);
  }
}

}  // namespace velmora
