#pragma once
// The value kinds of the kit's editor: how a value is shown and which input is
// accepted. Plain functions, no widgets.
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

enum class TDataSpec {
  dsText,
  dsTrueFalse,
  dsYesNo,
  dsCheck,
  dsInteger,
  dsWord,
  dsBits,
  dsHex,
  dsEng3,
  dsFloat,
  dsFixed
};

inline bool IsBooleanKind(TDataSpec k) { return k >= TDataSpec::dsTrueFalse && k <= TDataSpec::dsCheck; }
inline bool IsIntegerKind(TDataSpec k) { return k >= TDataSpec::dsInteger && k <= TDataSpec::dsHex; }
inline bool IsFloatKind(TDataSpec k) { return k >= TDataSpec::dsEng3; }
inline bool IsNumericKind(TDataSpec k) { return IsIntegerKind(k) || IsFloatKind(k); }

struct DataValue {
  bool b = false;      // Boolean kinds
  std::int32_t i = 0;  // integer kinds
  double r = 0;        // floating-point kinds
  std::string text;    // dsText
};

// dataLen: digits (integer, word, hex: at least; bits: exactly), decimals (fixed; 2
// when 0).
std::string FormatData(const DataValue& value, TDataSpec kind, int dataLen);
// Engineering notation: exponent a multiple of 3, mantissa cut to three decimals.
std::string FormatEng3(double x);

struct ParseResult {
  DataValue value;
  int errorPos = 0;  // 0: accepted; else the 1-based position of the first offending character
  // The text ended where a number still needed characters ("-", "1e"); errorPos
  // then lies just past the text.
  bool unfinished = false;
};
ParseResult ParseData(std::string_view text, TDataSpec kind);

}  // namespace velmora
