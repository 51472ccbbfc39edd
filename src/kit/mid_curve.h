#pragma once
// The slider's mid-point mapping: positions Min..Max map onto values so that Min and
// Max keep their values and the bar's middle stands for Mid. A parabola through the
// three points; where that parabola would leave the range, a straight part on one
// side of the middle and a parabola with the same slope at the middle on the other.
// Computed in single precision.
#include <string>

namespace velmora {

struct MidCurve {
  float minV = 0, mid = 0, maxV = 0;
  float pmx = 0;  // the bar's middle position
  float a = 0, b = 0, c = 0;
  bool split = false;
  bool straightLower = true;  // which side of the middle is straight
  float s = 0;                // slope of the straight part

  float ValueFromPos(float x) const;
  float PosFromValue(float v) const;
};

// Raises Exception("bad ranges for Slider:\r\nMin: ...") for an empty or inverted
// range or a Mid outside it.
MidCurve BuildMidCurve(double minV, double mid, double maxV);

}  // namespace velmora
