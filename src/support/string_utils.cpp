/*
 * Text helpers for the rest of the program: strict number parsing and formatting that use the
 * program's decimal separator rather than the locale, insertion of message arguments, ASCII-only
 * case handling, a recent-files list whose entries are a path optionally followed by "?" and extra
 * data, and small timing and clipping helpers. Failed conversions throw EConvertError, with the
 * user's text quoted in the message.
 */
#include "support/string_utils.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "support/exception.h"

namespace velmora {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Length of the UTF-8 sequence that starts with `lead` (1 for anything malformed).
std::size_t SequenceLength(unsigned char lead) {
  // Leads 0xF5 and above, 0xC0, 0xC1 and continuation bytes count as one-byte characters, so
  // malformed input still advances.
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

// The part before the first "?", or the whole entry when there is none.
std::string_view EntryPath(std::string_view entry) { return entry.substr(0, entry.find('?')); }

// Conversion messages quote the text even when it is empty.
EConvertError ConvertError(const ResString& message, std::string_view text) {
  std::string m = Res(message);
  const std::size_t tilde = m.find('~');
  const std::string quoted = "\"" + std::string(text) + "\"";
  // The text replaces the first "~" in quotes, so the message "~ is not a number" with an empty
  // text gives "" is not a number, quotes included. Without a "~" the quoted text is appended
  // after a space.
  if (tilde == std::string::npos) return EConvertError(m + " " + quoted);
  return EConvertError(m.replace(tilde, 1, quoted));
}

}  // namespace

std::string InsertArgument(std::string_view message, std::string_view argument) {
  std::string text(message);
  // An empty argument leaves any "~" in place; without a "~" the argument is appended unquoted.
  if (argument.empty()) return text;
  const std::size_t tilde = text.find('~');
  if (tilde == std::string::npos) return text.append(argument);
  std::string quoted;
  quoted.reserve(argument.size() + 2);
  quoted.append("\"").append(argument).append("\"");
  return text.replace(tilde, 1, quoted);
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Only ASCII letters compare case-insensitively; all other bytes must match exactly.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

std::string NormalizeDecimal(std::string_view text, char separator) {
  // Split into characters first so that a multi-byte separator is one character.
  std::vector<std::string_view> chars;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = SequenceLength(static_cast<unsigned char>(text[i]));
    n = std::min(n, text.size() - i);
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) n = 1;
    chars.push_back(text.substr(i, n));
    i += n;
  }
  bool separatorPlaced = false;
  // Walks from the end and stops before the first character, so a leading sign or digit is kept.
  // The last non-digit becomes the separator and the other non-digits are dropped: with ".",
  // "1,234.5" gives "1234.5" and "3,5" gives "3.5".
  for (std::size_t k = chars.size(); k-- > 1;) {
    if (chars[k].size() == 1 && IsDigit(chars[k][0])) continue;
    if (!separatorPlaced) {
      chars[k] = std::string_view(&separator, 1);
      separatorPlaced = true;
    } else {
      chars[k] = {};
    }
  }
  std::string out;
  out.reserve(text.size());
  for (std::string_view c : chars) out.append(c);
  return out;
}

std::int32_t StrToInt(std::string_view text) {
  const std::string_view t = Trim(text);
  std::string_view digits = t;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  bool ok = !digits.empty() && std::all_of(digits.begin(), digits.end(), IsDigit);
  std::int64_t value = 0;
  for (std::size_t i = 0; ok && i < digits.size(); ++i) {
    value = value * 10 + (digits[i] - '0');
    // 2147483648 is allowed here so that "-2147483648" fits; the check after negation refuses it
    // when it is positive.
    if (value > 2147483648LL) ok = false;
  }
  if (ok) {
    if (negative) value = -value;
    if (value > 2147483647LL) ok = false;
  }
  if (!ok) throw ConvertError(rsNotAnInteger, text);
  return static_cast<std::int32_t>(value);
}

double StrToFloat(std::string_view text) {
  const std::string_view t = Trim(text);
  auto fail = [&] { return ConvertError(rsNotAFloat, text); };
  std::size_t i = 0;
  bool negative = false;
  // The sign is applied after parsing, since from_chars takes no leading "+".
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  const std::size_t numberStart = i;
  std::size_t mantissaDigits = 0;
  while (i < t.size() && IsDigit(t[i])) ++i, ++mantissaDigits;
  if (i < t.size() && t[i] == kDecimalSeparator) {
    ++i;
    while (i < t.size() && IsDigit(t[i])) ++i, ++mantissaDigits;
  }
  // At least one digit is needed before or after the separator, so "." or "-" alone fail.
  if (mantissaDigits == 0) throw fail();
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exponentDigits = 0;
    while (i < t.size() && IsDigit(t[i])) ++i, ++exponentDigits;
    if (exponentDigits == 0) throw fail();
  }
  // Anything after the number, even a single letter, refuses the whole text.
  if (i != t.size()) throw fail();
  // from_chars is locale-independent and takes the C form: "." and no leading "+".
  std::string number(t.substr(numberStart));
  // ".5" becomes "0.5" for from_chars.
  if (number.front() == '.') number.insert(number.begin(), '0');
  double value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) throw fail();
  return negative ? -value : value;
}

double StrToFloatLoose(std::string_view text) {
  try {
    // Surrounding blanks would count as separators: "3.5 " must not read as 35.
    return StrToFloat(NormalizeDecimal(Trim(text)));
  } catch (const EConvertError&) {
    throw ConvertError(rsNotAFloat, text);  // name the text as the user wrote it
  }
}

std::string FloatToStr(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0) return "0";
  // 15 significant digits in scientific form, then written out positionally.
  char buf[64];
  // Precision 14 after the point gives 15 significant digits. For example, 1234.5 becomes
  // "1.23450000000000e+03"; trimming trailing zeros leaves the digits "12345" with exponent 3, and
  // the output is "1234", the separator, then "5".
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  std::string_view sci(buf, static_cast<std::size_t>(result.ptr - buf));
  const bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  const std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (IsDigit(c)) digits.push_back(c);
  int exponent = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = negative ? "-" : "";
  // A negative exponent puts -exponent - 1 zeros after "0.", so 0.05 (digits "5", exponent -2)
  // gives "0.05".
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else {
    const auto intDigits = static_cast<std::size_t>(exponent) + 1;
    // Large values are padded with zeros and never written in exponent form: 1e20 gives "1"
    // followed by twenty zeros.
    if (digits.size() <= intDigits) {
      out += digits;
      out.append(intDigits - digits.size(), '0');
    } else {
      out += digits.substr(0, intDigits);
      out += kDecimalSeparator;
      out += digits.substr(intDigits);
    }
  }
  return out;
}

std::string RecentPath(const std::vector<std::string>& list, std::size_t index) {
  if (index >= list.size()) return {};
  return std::string(EntryPath(list[index]));
}

std::string RecentExtra(const std::vector<std::string>& list, std::string_view path) {
  for (const std::string& entry : list) {
    if (!SameText(EntryPath(entry), path)) continue;
    const std::size_t q = entry.find('?');
    // The first entry whose path matches, ignoring ASCII case, decides; an entry without "?" has
    // no extra.
    return q == std::string::npos ? std::string() : entry.substr(q + 1);
  }
  return {};
}

void AddRecent(std::vector<std::string>& list, const std::string& path, const std::string& extra) {
  std::error_code ec;
  // A "?" in the path would split the entry in the wrong place, and only existing regular files
  // are kept; an error from the file check counts as not a file.
  if (path.empty() || path.find('?') != std::string::npos || !std::filesystem::is_regular_file(path, ec))
    return;
  // Removing the entry first moves an existing one to the front instead of listing it twice.
  RemoveRecent(list, path);
  list.insert(list.begin(), extra.empty() ? path : path + "?" + extra);
  if (list.size() > kMaxRecentEntries) list.resize(kMaxRecentEntries);
}

std::string CaptionAsTitle(std::string_view caption) {
  // A trailing "[...]" hint is dropped, single "&" markers are removed and "&&" becomes one "&".
  // After trailing blanks and dots go, "Save &As...[Ctrl+S]" becomes "Save As".
  if (const auto hint = caption.rfind('['); hint != std::string_view::npos && caption.ends_with(']'))
    caption = caption.substr(0, hint);
  std::string title;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size() && caption[i + 1] != '&') continue;
    if (caption[i] == '&') ++i;
    title += caption[i];
  }
  while (!title.empty() && (title.back() == ' ' || title.back() == '.')) title.pop_back();
  return title;
}

void RemoveRecent(std::vector<std::string>& list, std::string_view path) {
  std::erase_if(list, [&](const std::string& entry) { return SameText(EntryPath(entry), path); });
}

std::int64_t PerfCounter() {
  // Uses nanoseconds of the steady clock, so differences are unaffected by changes to the wall
  // clock; ElapsedSeconds divides by 1e9.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double ElapsedSeconds(std::int64_t later, std::int64_t earlier) {
  return static_cast<double>(later - earlier) / 1e9;
}

void ClampPoint(TPoint& point, std::int32_t minX, std::int32_t minY, std::int32_t maxY, std::int32_t maxX) {
  point.x = std::max(point.x, minX);
  point.y = std::max(point.y, minY);
  point.x = std::min(point.x, maxX);
  point.y = std::min(point.y, maxY);
}

std::string ConsoleText(std::string text) {
  // Each CR LF becomes LF; lone CRs stay.
  for (std::size_t p; (p = text.find("\r\n")) != std::string::npos;) text.replace(p, 2, "\n");
  return text;
}

}  // namespace velmora
