/*
 * Turns option text into checked numbers and one region correction, raising UsageError with the
 * option's name and allowed range on any bad input. ParseParamValue picks the whole or real parser
 * by the parameter's unit. ParseRegionCorrection runs the region number and every key's value
 * through ParseIntOption, so all messages share one form.
 */
#include "workflow/option_values.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "support/near.h"

namespace velmora {

int ParseIntOption(const std::string& option, const std::string& value, int low, int high) {
  const std::string range = " (allowed: " + std::to_string(low) + ".." + std::to_string(high) + ")";
  // strtol sets errno only on failure, so a leftover ERANGE from an earlier call would reject a
  // good value.
  errno = 0;
  char* end = nullptr;
  // An empty value skips strtol and leaves end null; the test below checks emptiness first, so end
  // is read only after a call. A trailing character leaves end short of the terminator, so "12x"
  // and "12 " fail.
  const long v = value.empty() ? 0 : std::strtol(value.c_str(), &end, 10);
  if (value.empty() || *end != '\0' || errno == ERANGE)
    throw UsageError(option + ": \"" + value + "\" is not a whole number" + range);
  // The range test runs on the long, so the cast below cannot truncate: "300" against -255..255 is
  // out of range.
  if (v < low || v > high) throw UsageError(option + ": " + value + " is out of range" + range);
  return static_cast<int>(v);
}

double ParseRealOption(const std::string& option, const std::string& value, double low, double high) {
  std::ostringstream r;
  r << " (allowed: " << low << ".." << high << ")";
  errno = 0;
  char* end = nullptr;
  const double v = value.empty() ? 0 : std::strtod(value.c_str(), &end);
  // strtod also reads "inf" and "nan"; isfinite turns them away as not a number.
  if (value.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(v))
    throw UsageError(option + ": \"" + value + "\" is not a number" + r.str());
  if (v < low || v > high) throw UsageError(option + ": " + value + " is out of range" + r.str());
  return v;
}

double ParseParamValue(const ParamDef& def, const std::string& option, const std::string& value) {
  switch (def.unit) {
    case ParamUnit::Whole:
      return ParseIntOption(option, value, static_cast<int>(def.low), static_cast<int>(def.high));
    case ParamUnit::Real:
      return ParseRealOption(option, value, def.low, def.high);
    // The limits are divided by 10 so the user types percent: with 0..100 tenths, "1.5" passes
    // within 0..10 and comes back as 15.
    case ParamUnit::Tenths:
      // the window's steps, so that the same value gives the window's result
      return static_cast<double>(Near(ParseRealOption(option, value, def.low / 10, def.high / 10) * 10));
  }
  return def.defaultValue;
}

RegionCorrection ParseRegionCorrection(const std::string& option, const std::string& text) {
  const std::string shown = option + " " + text;
  const std::size_t colon = text.find(':');
  RegionCorrection c;
  // Without a colon, substr(0, npos) is the whole text, so "4" alone is the region number; only
  // CheckRegionNumber tests it against the session.
  c.Region = ParseIntOption(option, text.substr(0, colon), 0, INT_MAX);
  if (colon == std::string::npos) return c;
  std::vector<std::string> seen;
  std::size_t start = colon + 1;
  // A colon at the very end, as in "3:", leaves start at the text's size, so no key is read and
  // the defaults stay.
  while (start < text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos)
      throw UsageError(shown + ": \"" + item + "\" is not KEY=VALUE (keys: hi, lo, percent, channels)");
    const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
    // Duplicates are caught before the value is parsed, so "hi=1,hi=x" reports the repeated key.
    for (const std::string& k : seen)
      if (k == key) throw UsageError(shown + ": " + key + " is given twice");
    seen.push_back(key);
    if (key == "hi") {
      c.HiShift = ParseIntOption(option + " hi", value, -255, 255);
    } else if (key == "lo") {
      c.LoShift = ParseIntOption(option + " lo", value, -255, 255);
    } else if (key == "percent") {
      c.Percent = ParseIntOption(option + " percent", value, 0, 100);
    } else if (key == "channels") {
      // With every channel button up the page's sliders cannot be moved.
      if (value.empty()) throw UsageError(shown + ": channels needs at least one of r, g, b");
      // The letters turn channels on from all off: "channels=rg" gives red and green with blue
      // off.
      c.Red = c.Green = c.Blue = false;
      for (const char ch : value) {
        bool* flag = ch == 'r' ? &c.Red : ch == 'g' ? &c.Green : ch == 'b' ? &c.Blue : nullptr;
        if (!flag || *flag)
          throw UsageError(shown + ": channels takes the letters r, g and b, each at most once, not \"" +
                           value + "\"");
        *flag = true;
      }
    } else {
      throw UsageError(shown + ": unknown key \"" + key + "\" (keys: hi, lo, percent, channels)");
    }
    if (end == text.size()) break;
    start = end + 1;
    // A trailing comma, as in "2:hi=5,", fails here instead of ending the list.
    if (start == text.size()) throw UsageError(shown + ": a key is missing after the last comma");
  }
  return c;
}

}  // namespace velmora
