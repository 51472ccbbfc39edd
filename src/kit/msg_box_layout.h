#pragma once
// The message box's arithmetic, apart from any widget: which button answers what,
// and where box, text and buttons go.
#include <QColor>
#include <QRect>
#include <QString>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "kit/button_kinds.h"
#include "kit/frame.h"

namespace velmora {

// "Automatic" for the sizes and offsets of MsgBoxSettings.
inline constexpr int kAutomatic = INT_MIN;

// Process-wide settings, read whenever a box is built.
struct MsgBoxSettings {
  int width = kAutomatic;
  int height = kAutomatic;
  QRect ownerRect;  // the window the box is centred on; empty: the screen
  int offsetX = kAutomatic;
  int offsetY = kAutomatic;
  bool titleCentered = false;
  bool textCentered = false;
  int buttonWidth = kAutomatic;
  bool glyphs = false;
  int keyMode = 0;  // 0 keys act normally, 1 Esc closes with 2, 2 any key closes with 2
  bool keepTopmost = false;
};
MsgBoxSettings& MsgBoxOptions();

enum class CaptionColor { Green, Title, Text };

struct MsgBoxButtonPlan {
  QString caption;  // as shown
  TMBitBtnKind kind = TMBitBtnKind::mkCustom;
  int result = 0;
  bool isDefault = false;
  bool isCancel = false;
  CaptionColor color = CaptionColor::Text;
};

// Kind captions show the kind's caption and answer its result; other buttons show
// the caller's caption without "!" and answer 100 + their index; "!" marks the
// default button.
std::vector<MsgBoxButtonPlan> PlanMsgBoxButtons(const std::vector<std::string>& captions);

struct MsgBoxMetrics {
  FrameThickness frame;  // of the box's shape
  QSize screen;          // the screen's size
  int titleWidth = 0;    // in the title's font
  int titleHeight = 0;
  bool hasTitle = true;
  int logoWidth = 68;
  std::vector<int> captionWidths;               // of the shown captions, in the text's font
  std::function<int(int width)> textHeightFor;  // height of the wrapped text at a width
};

// Client coordinates (inside the frame) for title, text, buttons; screen
// coordinates for the box.
struct MsgBoxGeometry {
  QRect box;
  QRect title;
  QRect text;
  bool logoVisible = true;
  std::vector<QRect> buttons;
};

MsgBoxGeometry LayoutMsgBox(const MsgBoxMetrics& m, const MsgBoxSettings& s);

}  // namespace velmora
