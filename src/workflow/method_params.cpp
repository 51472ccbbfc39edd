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

std::string OptionRangeText(const ParamDef& def) {
  // Tenths are divided by 10 for display. Low and high are always printed whole, and the default
  // gets one decimal unless the unit is Whole: contrast limit gives "1..99 (default 5.0)".
  const bool tenths = def.unit == ParamUnit::Tenths;
  const double scale = tenths ? 10 : 1;
  return Number(def.low / scale, false) + ".." + Number(def.high / scale, false) +
         (tenths ? " in steps of 0.1" : "") + " (default " +
         Number(def.defaultValue / scale, def.unit != ParamUnit::Whole) + ")";
}

}  // namespace velmora
