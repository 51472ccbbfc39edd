#pragma once
// Small text, list and timing helpers: tolerant number reading, the recent-files
// list, the high-resolution counter and point clamping.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/geometry.h"
#include "support/resource_strings.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsNotAnInteger, "~ is not a valid integer value");
VELMORA_RESOURCE_STRING(rsNotAFloat, "~ is not a valid floating point value");

// The decimal separator of every number the program writes or reads. It is fixed:
// nothing here depends on the C or Qt locale.
inline constexpr char kDecimalSeparator = '.';

// Puts an argument into a message: the first "~" becomes the argument in double
// quotes; without "~" the argument is appended. An empty argument leaves the message.
std::string InsertArgument(std::string_view message, std::string_view argument);

// ASCII-only case helpers (file extensions, settings, recent paths).
std::string UpperCase(std::string_view text);

// CR LF inside engine texts reads better as a plain line break on a console or
// in an exception's message.
std::string ConsoleText(std::string text);
bool SameText(std::string_view a, std::string_view b);

// Scanning from the end, the rightmost character that is not a digit (and is not
// the first character) becomes `separator`; every other such character is removed.
// "1.234,5" → "1234.5", "12,5" → "12.5", "-7" → "-7", "1 000" → "1.000".
// Characters are UTF-8 sequences, so a non-ASCII group separator goes as a whole.
std::string NormalizeDecimal(std::string_view text, char separator = kDecimalSeparator);

// Strict conversions; any other text raises EConvertError with a readable message.
// Integers: optional sign and decimal digits in the 32-bit range. Floats: optional
// sign, digits with at most one "." and an optional exponent. Surrounding blanks are
// allowed by both.
std::int32_t StrToInt(std::string_view text);
double StrToFloat(std::string_view text);

// Surrounding blanks dropped, NormalizeDecimal, then StrToFloat: "5,0" and "5.0"
// both read as 5, "3.5 " as 3.5.
double StrToFloatLoose(std::string_view text);

// The value with up to 15 significant digits, trailing zeros dropped (every float
// reads back as the same float), always in positional notation ("0.00001", not
// "1E-5"): an exponent would not survive NormalizeDecimal.
std::string FloatToStr(double value);

// A menu item's caption as a window title: "&open ...     [o]" gives "open" (the
// "&" marks, a key hint in brackets and the closing dots go; "&&" stays one "&").
std::string CaptionAsTitle(std::string_view caption);

// Recent-files list: entries are a path, or a path + "?" + extra text.
inline constexpr std::size_t kMaxRecentEntries = 15;
// The entry's path (an index past the end gives an empty text).
std::string RecentPath(const std::vector<std::string>& list, std::size_t index);
// The extra text of the first entry whose path equals `path` ignoring case.
std::string RecentExtra(const std::vector<std::string>& list, std::string_view path);
// Moves the path to the top (an entry for the same path in any letter case goes),
// keeping at most kMaxRecentEntries. Nothing happens when no file exists at the path,
// nor when the path itself holds a "?" (the entry could not be read back).
void AddRecent(std::vector<std::string>& list, const std::string& path, const std::string& extra = {});
// Drops every entry of that path (in any letter case).
void RemoveRecent(std::vector<std::string>& list, std::string_view path);

// High-resolution timing on the monotonic clock.
std::int64_t PerfCounter();
double ElapsedSeconds(std::int64_t later, std::int64_t earlier);

// Raises the point to the minimums, then lowers it to the maximums (note the
// argument order: maximum y before maximum x).
void ClampPoint(TPoint& point, std::int32_t minX, std::int32_t minY, std::int32_t maxY, std::int32_t maxX);

}  // namespace velmora
