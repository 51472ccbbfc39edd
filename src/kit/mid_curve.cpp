/*
 * Builds a MidCurve from Min, Mid and Max and maps slider positions to values and back.
 * BuildMidCurve first fits one parabola through (Min, Min), (middle, Mid) and (Max, Max). It then
 * samples that parabola at whole positions. If the parabola strays outside the range, it keeps a
 * straight line on one side of the middle and refits the other side with ParabolaWithSlope.
 * ValueFromPos and PosFromValue read the fields it leaves, so both agree on which side is
 * straight.
 */
#include "kit/mid_curve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kit/kit_strings.h"
#include "support/exception.h"
#include "support/near.h"

namespace velmora {
namespace {

std::string OneDecimal(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

[[noreturn]] void BadRanges(double minV, double mid, double maxV) {
  throw Exception(Res(rsBadSliderRanges) + "\r\nMin: " + OneDecimal(minV) + "\r\nMid: " + OneDecimal(mid) +
                  "\r\nMax: " + OneDecimal(maxV) + "\r\n");
}

// The parabola through `at` with slope `s` there that reaches `end`.
void ParabolaWithSlope(MidCurve& m, float atX, float atY, float s, float endX, float endY) {
  // Solves 2a·atX + b = s together with the end point. With d = endX − atX, a = (rise − d·s)/d².
  // Example: at (50, 90) with s 0.2 and end (0, 0), d is −50, a is −0.032, b is 3.4 and c is 0.
  const float d = endX - atX;
  m.a = ((endY - atY) - d * s) / (d * d);
  m.b = s - 2 * m.a * atX;
  m.c = atY - m.a * atX * atX - m.b * atX;
}

}  // namespace

MidCurve BuildMidCurve(double minV, double mid, double maxV) {
  MidCurve m;
  m.minV = float(minV);
  m.mid = float(mid);
  m.maxV = float(maxV);
  m.pmx = m.minV + (m.maxV - m.minV) / 2;
  // A middle equal to either end catches ranges too narrow for single precision.
  if (m.minV >= m.maxV || m.pmx == m.minV || m.pmx == m.maxV || m.mid > m.maxV || m.mid < m.minV)
    BadRanges(minV, mid, maxV);
  const float x0 = m.minV, y0 = m.minV, x1 = m.maxV, y1 = m.maxV;
  const float s20 = (m.mid - y0) / (m.pmx - x0);
  // Newton form: a is the second divided difference. Example: Min 0, Mid 25, Max 100 give pmx 50,
  // s20 0.5, a 0.01, b 0 and c 0, so position 50 gives 25.
  m.a = ((y1 - y0) - (x1 - x0) * s20) / ((x1 - m.pmx) * (x1 - x0));
  m.b = s20 - m.a * (m.pmx + x0);
  m.c = y0 - m.a * x0 * x0 - m.b * x0;

  // A parabola that leaves the range is not monotonic there. The end points hit
  // Min and Max only up to rounding; a tiny tolerance keeps them from counting.
  const float tolerance = (m.maxV - m.minV) * 1e-5f;
  for (auto x = Near(minV); x <= Near(maxV); ++x) {
    const float fx = float(x);
    const float y = m.a * fx * fx + m.b * fx + m.c;
    if (y > m.maxV + tolerance) {
      m.split = true;
      m.straightLower = false;
      break;
    }
    if (y < m.minV - tolerance) {
      m.split = true;
      m.straightLower = true;
      break;
    }
  }
  // Example: Min 0, Mid 90, Max 100 give 105.6 at position 80. The upper side becomes the line
  // with s 0.2, and the lower side the parabola traced above ParabolaWithSlope.
  if (m.split) {
    if (m.straightLower) {
      m.s = (m.mid - m.minV) / (m.pmx - m.minV);
      if (x1 == m.pmx) BadRanges(minV, mid, maxV);
      ParabolaWithSlope(m, m.pmx, m.mid, m.s, x1, y1);
    } else {
      m.s = (m.maxV - m.mid) / (m.maxV - m.pmx);
      if (x0 == m.pmx) BadRanges(minV, mid, maxV);
      ParabolaWithSlope(m, m.pmx, m.mid, m.s, x0, y0);
    }
  }
  return m;
}

float MidCurve::ValueFromPos(float x) const {
  if (split && (straightLower ? x < pmx : x > pmx)) return mid + s * (x - pmx);
  return a * x * x + b * x + c;
}

float MidCurve::PosFromValue(float v) const {
  // The + root of the quadratic inverts the parabola, and a negative discriminant from rounding
  // counts as zero. a is 0 when Mid is the exact middle (b 1, c 0), so the value is the position.
  if (split && (straightLower ? v < mid : v > mid)) return s == 0 ? v : pmx + (v - mid) / s;
  if (a == 0) return v;
  const float disc = b * b - 4 * a * (c - v);
  return (std::sqrt(std::max(disc, 0.0f)) - b) / (2 * a);
}

}  // namespace velmora
