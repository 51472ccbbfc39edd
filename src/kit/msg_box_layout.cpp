/*
 * Holds the process-wide message box settings and the widget-free planning and layout.
 * PlanMsgBoxButtons decides each button's caption, result, default, cancel and colour.
 * LayoutMsgBox takes the sizes the caller measured plus the settings and returns the box's screen
 * rectangle and client rectangles for title, text and buttons.
 */
#include "kit/msg_box_layout.h"

#include <algorithm>

#include "support/near.h"

namespace velmora {

MsgBoxSettings& MsgBoxOptions() {
  static MsgBoxSettings settings;
  return settings;
}

std::vector<MsgBoxButtonPlan> PlanMsgBoxButtons(const std::vector<std::string>& captions) {
  std::vector<MsgBoxButtonPlan> plans;
  for (std::size_t i = 0; i < captions.size(); ++i) {
    MsgBoxButtonPlan b;
    const QString given = QString::fromStdString(captions[i]);
    // A '!' anywhere marks the default, and every '!' is stripped from the shown caption. The kind
    // is looked up from the caption as given.
    b.isDefault = given.contains(QLatin1Char('!'));
    b.caption = QString(given).remove(QLatin1Char('!'));
    b.kind = KindFromCaption(captions[i]);
    // Custom results count by position among all captions. A custom button at index 2 answers
    // kFirstCustomResult + 2 even when earlier ones are kinds.
    b.result = kFirstCustomResult + static_cast<int>(i);
    if (b.kind != TMBitBtnKind::mkCustom) {
      const ButtonKindInfo& k = KindInfo(b.kind);
      b.caption = KindCaption(b.kind);
      b.result = k.result;
      // A kind button is the default when marked or when its kind says so.
      b.isDefault = b.isDefault || k.isDefault;
      b.isCancel = k.isCancel;
      switch (b.kind) {
        case TMBitBtnKind::mkOK:
        case TMBitBtnKind::mkYes:
        case TMBitBtnKind::mkContinue:
          b.color = CaptionColor::Green;
          break;
        case TMBitBtnKind::mkCancel:
        case TMBitBtnKind::mkNo:
        case TMBitBtnKind::mkAbort:
        case TMBitBtnKind::mkBack:
          b.color = CaptionColor::Title;
          break;
        default:
          break;
      }
    }
    plans.push_back(b);
  }
  return plans;
}

MsgBoxGeometry LayoutMsgBox(const MsgBoxMetrics& m, const MsgBoxSettings& s) {
  MsgBoxGeometry g;
  const int fx = m.frame.fx, fy = m.frame.fy;
  const std::size_t n = m.captionWidths.size();

  // Title and text tops.
  int textTop = 76;
  g.title = QRect(18, 17, m.titleWidth, m.titleHeight);
  int logoWidth = m.logoWidth;
  // Without a title, or with a centred title, the logo is hidden and takes no width. The text
  // moves up to 12, or to just below the centred title.
  if (!m.hasTitle) {
    g.logoVisible = false;
    logoWidth = 0;
    textTop = 12;
  } else if (s.titleCentered) {
    g.logoVisible = false;
    logoWidth = 0;
    g.title.moveTop(0);
    textTop = m.titleHeight + 8;
  }

  // Width: the row of buttons, or title + logo when that is wider.
  const bool fixedButtons = s.buttonWidth != kAutomatic;
  int row = 0;
  // Each button is its caption width plus 32 (or the fixed width) plus a gap of 4, and the last
  // gap is dropped. Example: captions 40 and 60 give 72 + 4 + 92 = 168.
  for (std::size_t i = 0; i < n; ++i) row += (fixedButtons ? s.buttonWidth : m.captionWidths[i] + 32) + 4;
  row = n ? row - 4 : 0;
  bool stretch = false;
  int w = s.width;
  if (w == kAutomatic) {
    const int byRow = row + 2 * fx + 28;
    const int byTitle = m.titleWidth + logoWidth + 2 * fx + 52;
    w = std::max(byRow, byTitle);
    // stretch records that the title, not the buttons, set the width, so the buttons are widened
    // to fill it.
    stretch = byTitle > byRow;
  }
  const int clientW = w - 2 * fx;
  if (s.titleCentered) g.title = QRect(0, 0, clientW, m.titleHeight);

  // Text and height.
  const int textW = clientW - 32;
  int textH = 0;
  int h = s.height;
  if (h == kAutomatic) {
    textH = m.textHeightFor ? m.textHeightFor(textW) : 0;
    // 48 leaves room for the button row, and 26 is used when there are no buttons.
    h = textTop + textH + fy + (n ? 48 : 26);
  } else {
    // A fixed height gives the text what is left, never below zero.
    textH = std::max(0, h - 2 * fy - g.title.top() - g.title.height() - 60);
  }
  g.text = QRect(15, textTop, textW, textH);

  // Buttons.
  const bool scale = (s.width != kAutomatic || stretch) && row > 0;
  // Example: clientW 300 and row 168 give factor 272/168, so a 72-wide button becomes about 117.
  const double factor = scale ? double(clientW - 28) / row : 1.0;
  int left = 14;
  const int top = textTop + textH + 12;
  for (std::size_t i = 0; i < n; ++i) {
    int bw = fixedButtons ? s.buttonWidth : m.captionWidths[i] + 32;
    if (scale) bw = static_cast<int>(Near(bw * factor));
    g.buttons.emplace_back(left, top, bw, 22);
    left += bw + 4;
  }
  // With a fixed width, the last button's right edge is pinned, so the row ends 14 pixels inside
  // the client edge despite rounding.
  if (s.width != kAutomatic && n) g.buttons.back().setRight(clientW - 14 - 1);

  // Placement: centred on the owner or the screen (or at fixed offsets), then kept
  // on the screen, never above or left of it.
  const QRect ref = s.ownerRect.isEmpty() ? QRect(QPoint(0, 0), m.screen) : s.ownerRect;
  int x = s.offsetX != kAutomatic ? ref.left() + s.offsetX
                                  : static_cast<int>(Near((ref.left() + ref.left() + ref.width() - w) / 2.0));
  int y = s.offsetY != kAutomatic ? ref.top() + s.offsetY
                                  : static_cast<int>(Near((ref.top() + ref.top() + ref.height() - h) / 2.0));
  // The right and bottom clamp runs first, then the 0 minimum, so a box larger than the screen
  // keeps its top-left corner on screen.
  x = std::min(x, m.screen.width() - w - 1);
  y = std::min(y, m.screen.height() - h - 1);
  g.box = QRect(std::max(x, 0), std::max(y, 0), w, h);
  return g;
}

}  // namespace velmora
