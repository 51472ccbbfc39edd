#include "workflow/method_params.h"

#include <cstdio>

namespace velmora {
namespace {

std::string Number(double v, bool oneDecimal) {
  char text[32];
  std::snprintf(text, sizeof text, oneDecimal ? "%.1f" : "%.0f", v);
  return text;
}

}  // namespace

std::string OptionRangeText(const ParamSpec& spec) {
  const bool tenths = spec.unit == ParamUnit::Tenths;
  const double scale = tenths ? 10 : 1;
  return Number(spec.low / scale, false) + ".." + Number(spec.high / scale, false) +
         (tenths ? " in steps of 0.1" : "") + " (default " +
         Number(spec.defaultValue / scale, spec.unit != ParamUnit::Whole) + ")";
}

}  // namespace velmora
