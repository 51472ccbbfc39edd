/*
 * Shows a DataValue as text according to its kind and parses text back strictly, reporting the
 * first offending character as a 1-based position. ParseData copies text as it is and reads
 * booleans from fixed words. Text of blanks only gives zero. Float kinds go to ParseFloat. Integer
 * kinds have every character checked, leading characters that cannot start a number skipped, and
 * the rest read as range-checked decimal or accumulated as bits or hex.
 */
#include "kit/data_format.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace velmora {
namespace {

// Padding goes before the sign: "42" with len 5, negative, gives "-00042".
std::string Padded(std::string digits, int len, bool negative) {
  if (len > 0 && int(digits.size()) < len) digits.insert(0, std::size_t(len) - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Spaces pass in every kind. Bits and hex later ignore them, while ParseDecimal rejects them.
bool Accepted(TDataSpec kind, char c) {
  if (c == ' ') return true;
  switch (kind) {
    case TDataSpec::dsInteger:
      return c == '-' || IsDigit(c);
    case TDataSpec::dsWord:
      return IsDigit(c);
    case TDataSpec::dsBits:
      return c == '0' || c == '1';
    case TDataSpec::dsHex:
      return HexDigit(c) >= 0;
    default:
      return true;
  }
}

// Leading characters that fail here are skipped: spaces for the decimal kinds, and also zeros for
// bits and hex.
bool CanStart(TDataSpec kind, char c) {
  switch (kind) {
    case TDataSpec::dsInteger:
      return c == '-' || IsDigit(c);
    case TDataSpec::dsWord:
      return IsDigit(c);
    case TDataSpec::dsBits:
      return c == '1';
    case TDataSpec::dsHex:
      return (c >= '1' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    default:
      return true;
  }
}

ParseResult Failed(int pos, std::size_t length) {
  ParseResult r;
  r.errorPos = pos;
  // For example, "-" of length 1 fails at position 2, which is past the end and so counts as
  // unfinished.
  r.unfinished = pos > int(length);
  return r;
}

// Strict decimal integer: optional "-" (when allowed) and digits.
ParseResult ParseDecimal(std::string_view s, int offset, bool allowSign, std::size_t fullLength) {
  std::size_t at = 0;
  bool negative = false;
  if (allowSign && at < s.size() && s[at] == '-') negative = true, ++at;
  if (at == s.size()) return Failed(offset + int(at) + 1, fullLength);
  std::int64_t v = 0;
  // Signed values may reach 2147483647, or 2147483648 when negative; words may reach 4294967295.
  // The check runs after every digit, so v stays well inside int64.
  const std::int64_t limit = allowSign
                                 ? std::int64_t(std::numeric_limits<std::int32_t>::max()) + (negative ? 1 : 0)
                                 : std::int64_t(std::numeric_limits<std::uint32_t>::max());
  for (; at < s.size(); ++at) {
    if (!IsDigit(s[at])) return Failed(offset + int(at) + 1, fullLength);
    v = v * 10 + (s[at] - '0');
    if (v > limit) return Failed(offset + int(at) + 1, fullLength);
  }
  ParseResult r;
  // Going through uint32 makes -2147483648 land on the int32 minimum, and stores word 4294967295
  // as -1.
  r.value.i = static_cast<std::int32_t>(static_cast<std::uint32_t>(negative ? -v : v));
  return r;
}

// Strict decimal number with "." and an optional exponent.
ParseResult ParseFloat(std::string_view s) {
  std::size_t at = 0;
  const auto fail = [&](std::size_t pos) { return Failed(int(pos) + 1, s.size()); };
  if (at < s.size() && (s[at] == '-' || s[at] == '+')) ++at;
  std::size_t digits = 0;
  while (at < s.size() && IsDigit(s[at])) ++at, ++digits;
  if (at < s.size() && s[at] == '.') {
    ++at;
    while (at < s.size() && IsDigit(s[at])) ++at, ++digits;
  }
  // A lone "-" or "." fails here. For "-", at is 1, so errorPos is 2 and the result is unfinished.
  if (digits == 0) return fail(at);
  if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
    ++at;
    if (at < s.size() && (s[at] == '-' || s[at] == '+')) ++at;
    std::size_t expDigits = 0;
    while (at < s.size() && IsDigit(s[at])) ++at, ++expDigits;
    if (expDigits == 0) return fail(at);
  }
  if (at != s.size()) return fail(at);
  ParseResult r;
  r.value.r = std::strtod(std::string(s).c_str(), nullptr);
  // An overflow such as "1e999" gives infinity and is reported at the last character.
  if (!std::isfinite(r.value.r)) return fail(s.size() - 1);
  return r;
}

}  // namespace

std::string FormatEng3(double x) {
  if (x == 0) return "0.000e+00";
  const double a = std::fabs(x);
  // Example: for 12345, log10 ≈ 4.09, /3 ≈ 1.36, truncated to 1, so e is 3 and the result is
  // "12.345e+03". For 0.05, the truncation gives 0, then the a<1 step makes e = -3, giving
  // "50.000e-03". The 1.000001 factor pushes exact powers of ten upward into their own group. The
  // added 0.0001 keeps the floor from cutting a digit off values stored just below it.
  int e = 3 * static_cast<int>(std::trunc(std::log10(a * 1.000001) / 3));
  if (a < 1) e -= 3;
  const double m = a / std::pow(10.0, e) + 0.0001;
  const auto milli = static_cast<long long>(std::floor(m * 1000));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%lld.%03lld", x < 0 ? "-" : "", milli / 1000, milli % 1000);
  char expBuf[16];
  std::snprintf(expBuf, sizeof expBuf, "e%c%02d", e < 0 ? '-' : '+', std::abs(e));
  return std::string(buf) + expBuf;
}

std::string FormatData(const DataValue& value, TDataSpec kind, int dataLen) {
  char buf[64];
  switch (kind) {
    case TDataSpec::dsText:
      return value.text;
    case TDataSpec::dsTrueFalse:
      return value.b ? "true" : "false";
    case TDataSpec::dsYesNo:
      return value.b ? "yes" : "no";
    case TDataSpec::dsCheck:
      return value.b ? "X" : "";
    case TDataSpec::dsInteger: {
      const std::int64_t v = value.i;
      // Taking the magnitude in int64 lets the int32 minimum be negated.
      return Padded(std::to_string(v < 0 ? -v : v), dataLen, v < 0);
    }
    case TDataSpec::dsWord:
      return Padded(std::to_string(static_cast<std::uint32_t>(value.i)), dataLen, false);
    case TDataSpec::dsBits: {
      std::string s;
      const auto u = static_cast<std::uint32_t>(value.i);
      // The most significant bit comes first. Bits 32 and up print as 0, and a dataLen of 0 gives
      // an empty string.
      for (int bit = dataLen - 1; bit >= 0; --bit) s.push_back(bit < 32 && (u >> bit) & 1u ? '1' : '0');
      return s;
    }
    case TDataSpec::dsHex:
      std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(value.i));
      return Padded(buf, dataLen, false);
    case TDataSpec::dsEng3:
      return FormatEng3(value.r);
    case TDataSpec::dsFloat:
      std::snprintf(buf, sizeof buf, "%.15g", value.r);
      return buf;
    case TDataSpec::dsFixed:
      // A zero or negative dataLen gives two decimals.
      std::snprintf(buf, sizeof buf, "%.*f", dataLen > 0 ? dataLen : 2, value.r);
      return buf;
  }
  return {};
}

ParseResult ParseData(std::string_view text, TDataSpec kind) {
  ParseResult r;
  if (kind == TDataSpec::dsText) {
    r.value.text = std::string(text);
    return r;
  }
  if (IsBooleanKind(kind)) {
    // The words are matched case-sensitively, and "X" means true for every boolean kind.
    if (text.empty() || text == "no" || text == "false") return r;
    if (text == "yes" || text == "true" || text == "X") {
      r.value.b = true;
      return r;
    }
    r.errorPos = 1;
    return r;
  }
  if (text.find_first_not_of(' ') == std::string_view::npos) return r;  // blanks only: 0
  if (IsFloatKind(kind)) return ParseFloat(text);

  for (std::size_t i = 0; i < text.size(); ++i)
    if (!Accepted(kind, text[i])) return Failed(int(i) + 1, text.size());
  std::size_t skip = 0;
  while (skip + 1 < text.size() && !CanStart(kind, text[skip])) ++skip;
  const std::string_view rest = text.substr(skip);
  if (kind == TDataSpec::dsInteger || kind == TDataSpec::dsWord)
    return ParseDecimal(rest, int(skip), kind == TDataSpec::dsInteger, text.size());
  std::uint32_t v = 0;
  for (const char c : rest) {
    if (c == ' ') continue;
    // Bits shift in one at a time and hex four at a time, skipping spaces. Only the last 32 bits,
    // or 8 hex digits, are kept.
    v = kind == TDataSpec::dsBits ? (v << 1) | std::uint32_t(c - '0') : (v << 4) | std::uint32_t(HexDigit(c));
  }
  r.value.i = static_cast<std::int32_t>(v);
  return r;
}

}  // namespace velmora
