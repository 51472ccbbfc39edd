/*
 * Maps each TMBitBtnKind to one row of a fixed table (upper-case name, translated caption, modal
 * result, glyph resource name, default and cancel flags), looked up by the enum's numeric value.
 * It also turns a caption back into a kind by comparing it with each row's name or translated
 * caption.
 */
#include "kit/button_kinds.h"

#include <array>

#include "kit/kit_strings.h"
#include "support/string_utils.h"

namespace velmora {
namespace {

// KindInfo indexes this array by the enum's value, so the rows must stay in enum order. Row 0 is
// mkCustom, with no caption, so KindCaption gives an empty string for it.
const std::array<ButtonKindInfo, 13>& Kinds() {
  static const std::array<ButtonKindInfo, 13> kinds = {{
      {"", nullptr, 0, nullptr, false, false},
      {"OK", &rsKindOk, 1, "MBOK", true, false},
      {"CANCEL", &rsKindCancel, 2, "MBCANCEL", false, true},
      {"HELP", &rsKindHelp, 99, "MBHELP", false, false},
      {"YES", &rsKindYes, 6, "MBYES", true, false},
      {"NO", &rsKindNo, 7, "MBNO", false, true},
      {"CLOSE", &rsKindClose, 98, "MBCLOSE", false, false},
      {"ABORT", &rsKindAbort, 3, "MBABORT", false, false},
      {"RETRY", &rsKindRetry, 4, "MBRETRY", false, false},
      {"IGNORE", &rsKindIgnore, 5, "MBIGNORE", false, false},
      {"ALL", &rsKindAll, 8, "MBALL", false, false},
      {"CONTINUE", &rsKindContinue, 97, "MBCONTINUE", false, false},
      {"BACK", &rsKindBack, 96, "MBBACK", false, false},
  }};
  return kinds;
}

}  // namespace

const ButtonKindInfo& KindInfo(TMBitBtnKind kind) { return Kinds()[static_cast<std::size_t>(kind)]; }

QString KindCaption(TMBitBtnKind kind) {
  const ButtonKindInfo& k = KindInfo(kind);
  return k.caption ? QString::fromStdString(Res(*k.caption)) : QString();
}

// Example: "&Ok!" loses the "!" and the first "&", becomes "Ok", upper-cases to "OK" and matches
// row 1, giving mkOK. Only the first "&" goes, so "&&A" becomes "&A".
TMBitBtnKind KindFromCaption(std::string_view caption) {
  std::string plain;
  bool ampersandDropped = false;
  for (const char c : caption) {
    if (c == '!') continue;
    if (c == '&' && !ampersandDropped) {
      ampersandDropped = true;
      continue;
    }
    plain.push_back(c);
  }
  const QString upper = QString::fromStdString(plain).toUpper();
  // The loop starts at 1, so the custom row, whose caption pointer is null, is never dereferenced.
  for (std::size_t i = 1; i < Kinds().size(); ++i) {
    const ButtonKindInfo& k = Kinds()[i];
    if (upper == QString::fromLatin1(k.name.data(), qsizetype(k.name.size())) ||
        upper == QString::fromStdString(Res(*k.caption)).toUpper())
      return static_cast<TMBitBtnKind>(i);
  }
  return TMBitBtnKind::mkCustom;
}

}  // namespace velmora
