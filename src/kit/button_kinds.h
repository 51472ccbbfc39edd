#pragma once
// The standard button kinds shared by the buttons and the message box: caption,
// result, glyph, default and cancel state.
#include <QString>
#include <string_view>

#include "support/resource_strings.h"

namespace velmora {

enum class TMBitBtnKind {
  mkCustom,
  mkOK,
  mkCancel,
  mkHelp,
  mkYes,
  mkNo,
  mkClose,
  mkAbort,
  mkRetry,
  mkIgnore,
  mkAll,
  mkContinue,
  mkBack
};

struct ButtonKindInfo {
  std::string_view name;  // upper case, what captions are matched against
  const ResString* caption;
  int result;
  const char* glyph;  // artwork resource name
  bool isDefault;
  bool isCancel;
};

const ButtonKindInfo& KindInfo(TMBitBtnKind kind);
QString KindCaption(TMBitBtnKind kind);

// The kind a caption names, ignoring case, the first "&" and any "!" (the shown,
// translated caption of a kind matches too); mkCustom when none.
TMBitBtnKind KindFromCaption(std::string_view caption);

// Modal results of the kinds.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int kFirstCustomResult = 100;

}  // namespace velmora
