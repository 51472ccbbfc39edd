/*
 * Defines the weighting kernels used in resampling as plain functions of the distance x, and a
 * fixed table that pairs each kernel with its name and support radius. FilterByNumber looks
 * entries up by their 1-based number.
 */
#include "grid_mapping/filters.h"

#include <cmath>
#include <numbers>
#include <string>

#include "support/exception.h"

namespace velmora {
namespace {

double Triangle(double x) {
  const double a = std::fabs(x);
  return a < 1.0 ? 1.0 - a : 0.0;
}

double Hermite(double x) {
  const double a = std::fabs(x);
  return a < 1.0 ? (2.0 * a - 3.0) * a * a + 1.0 : 0.0;
}

double Bell(double x) {
  const double a = std::fabs(x);
  // Two quadratic pieces that meet at a = 0.5, where both give 0.5.
  if (a < 0.5) return 0.75 - a * a;
  if (a < 1.5) {
    const double t = a - 1.5;
    return 0.5 * t * t;
  }
  return 0.0;
}

double Spline(double x) {
  const double a = std::fabs(x);
  // Cubic pieces that meet at a = 1, where both give 1/6.
  if (a < 1.0) return 0.5 * a * a * a - a * a + 2.0 / 3.0;
  if (a < 2.0) {
    const double t = 2.0 - a;
    return t * t * t / 6.0;
  }
  return 0.0;
}

double Sinc(double t) {
  // Guards the 0/0 at the origin, where the limit is 1.
  if (t == 0.0) return 1.0;
  const double p = std::numbers::pi * t;
  return std::sin(p) / p;
}

double Lanczos3(double x) {
  const double a = std::fabs(x);
  return a < 3.0 ? Sinc(a) * Sinc(a / 3.0) : 0.0;
}

double Mitchell(double x) {
  const double a = std::fabs(x);
  // Both pieces give 1/18 at a = 1.
  if (a < 1.0) return (7.0 * a * a * a - 12.0 * a * a + 16.0 / 3.0) / 6.0;
  if (a < 2.0) return (-(7.0 / 3.0) * a * a * a + 12.0 * a * a - 20.0 * a + 32.0 / 3.0) / 6.0;
  return 0.0;
}

// The interval is half-open, so x = 0.5 weighs 1 and x = -0.5 weighs 0.
double Nearest(double x) { return x > -0.5 && x <= 0.5 ? 1.0 : 0.0; }

double Linear(double x) { return x >= -1.0 && x < 1.0 ? 1.0 - std::fabs(x) : 0.0; }

// Each number n maps to entry n − 1, so the order fixes the filter numbers.
constexpr ResamplingFilter kFilters[kFilterCount] = {
    {Triangle, "Triangle", 1.0}, {Hermite, "Hermite", 1.0},   {Bell, "Bell", 1.5},
    {Spline, "Spline", 2.0},     {Lanczos3, "Lanczos3", 3.0}, {Mitchell, "Mitchell", 2.0},
    {Nearest, "Nearest", 1.0},   {Linear, "Linear", 1.0},
};

}  // namespace

const ResamplingFilter& FilterByNumber(int number) {
  if (number < 1 || number > kFilterCount) throw Exception("unknown filter number " + std::to_string(number));
  return kFilters[number - 1];
}

}  // namespace velmora
