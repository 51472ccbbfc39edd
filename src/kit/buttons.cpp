/*
 * TMBitBtn is a push button that carries a kind, a modal result, a cancel flag and a strip of up
 * to four glyphs. SetKind fills all of these from the kind table and loads the glyph from the
 * artwork at the widget's pixel ratio. TMButton paints everything itself, in this order: face
 * fill, bevel frame through PaintFrame, corner brackets on the default button (placed by
 * DefaultMarks), a pushed-in shade, the focus ring, and then either glyph and caption or the
 * caption alone. Clicks go through Clicked, which closes the window for the Close kind.
 */
#include "kit/buttons.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>

#include "kit/artwork.h"
#include "kit/colors.h"
#include "kit/controls.h"
#include "kit/frame.h"
#include "kit/kit_font.h"
#include "support/near.h"

namespace velmora {

// Auto-default is off, so the button becomes default only through setDefault, for example from
// SetKind.
TMBitBtn::TMBitBtn(QWidget* parent) : QPushButton(parent) {
  setFont(KitFont(8));
  setAutoDefault(false);
  connect(this, &QPushButton::clicked, this, &TMBitBtn::Clicked);
}

void TMBitBtn::SetKind(TMBitBtnKind kind) {
  kind_ = kind;
  // A custom kind only records itself and leaves the caption, result, glyph and flags as they
  // were.
  if (kind == TMBitBtnKind::mkCustom) return;
  const ButtonKindInfo& k = KindInfo(kind);
  setDefault(k.isDefault);
  cancel_ = k.isCancel;
  setText(KindCaption(kind));
  modalResult_ = k.result;
  // The artwork is rendered at the widget's pixel ratio at the moment of the call, as a strip
  // holding a single picture.
  SetGlyph(KitArt(QString::fromLatin1(k.glyph), devicePixelRatioF()), 1);
}

void TMBitBtn::SetGlyph(const QPixmap& strip, int numGlyphs) {
  glyph_ = strip;
  // The count is clamped to 1..4: 0 becomes 1 and 7 becomes 4.
  numGlyphs_ = std::clamp(numGlyphs, 1, 4);
  update();
}

QPixmap TMBitBtn::GlyphFor(bool disabled, bool clicked, bool down) const {
  if (glyph_.isNull()) return {};
  // Each part is an equal slice of the strip, and any leftover columns are dropped. A 64-pixel
  // strip of 4 gives 16-pixel parts. Each slice gets the strip's pixel ratio again so it draws at
  // its logical size.
  const int w = glyph_.width() / numGlyphs_;
  const auto part = [&](int i) {
    QPixmap pm = glyph_.copy(i * w, 0, w, glyph_.height());
    pm.setDevicePixelRatio(glyph_.devicePixelRatio());
    return pm;
  };
  // When disabled, the button uses the second picture, or the style's greyed form of the first.
  // Otherwise clicked takes the third picture and down the fourth. Clicked is tested first, so a
  // pressed button with four glyphs shows the third.
  if (disabled) {
    if (numGlyphs_ > 1) return part(1);
    QStyleOption opt;
    opt.initFrom(this);
    return style()->generatedIconPixmap(QIcon::Disabled, part(0), &opt);
  }
  if (clicked && numGlyphs_ > 2) return part(2);
  if (down && numGlyphs_ > 3) return part(3);
  return part(0);
}

void TMBitBtn::Clicked() {
  // Help has no help system to open here; Close closes the button's window.
  if (kind_ == TMBitBtnKind::mkClose) window()->close();
}

void TMBitBtn::mouseDoubleClickEvent(QMouseEvent* e) {
  // A double click counts as another press.
  mousePressEvent(e);
}

void TMBitBtn::DrawGlyphAndCaption(QPainter& p, const QRect& r, const QPixmap& glyph,
                                   const QColor& textColor) {
  const QFontMetrics fm(font());
  const QString caption = text();
  // The width is measured without "&", because the mnemonic marker is not drawn.
  const QSize ts(fm.horizontalAdvance(QString(caption).remove(QLatin1Char('&'))), fm.height());
  const QSize gs = glyph.isNull() ? QSize() : glyph.deviceIndependentSize().toSize();
  // The spacing counts only when both a glyph and a caption are present.
  const int gap = gs.isEmpty() || caption.isEmpty() ? 0 : spacing_;
  const bool horizontal = layout_ == TMButtonLayout::mlGlyphLeft || layout_ == TMButtonLayout::mlGlyphRight;
  const int total = horizontal ? gs.width() + gap + ts.width() : gs.height() + gap + ts.height();
  const int avail = horizontal ? r.width() : r.height();
  // A negative margin centres the block: with 100 pixels available and 60 used, start is 20.
  // Otherwise the margin is the offset from the left or top edge.
  int start = margin_ < 0 ? (avail - total) / 2 : margin_;
  QPoint gp, tp;
  const int cy = r.top() + r.height() / 2, cx = r.left() + r.width() / 2;
  switch (layout_) {
    case TMButtonLayout::mlGlyphLeft:
      gp = {r.left() + start, cy - gs.height() / 2};
      tp = {r.left() + start + gs.width() + gap, cy - ts.height() / 2};
      break;
    case TMButtonLayout::mlGlyphRight:
      tp = {r.left() + start, cy - ts.height() / 2};
      gp = {r.left() + start + ts.width() + gap, cy - gs.height() / 2};
      break;
    case TMButtonLayout::mlGlyphTop:
      gp = {cx - gs.width() / 2, r.top() + start};
      tp = {cx - ts.width() / 2, r.top() + start + gs.height() + gap};
      break;
    case TMButtonLayout::mlGlyphBottom:
      tp = {cx - ts.width() / 2, r.top() + start};
      gp = {cx - gs.width() / 2, r.top() + start + ts.height() + gap};
      break;
  }
  if (!glyph.isNull()) p.drawPixmap(gp, glyph);
  p.setPen(textColor);
  p.drawText(QRect(tp, ts), Qt::AlignCenter | Qt::TextShowMnemonic, caption);
}

// The inset is the shape frame's thickness, at least 3 but no more than a twentieth of the side,
// plus 2. Each arm is a twentieth of the side, at most 10. Example: a 100×40 client with frame 5×5
// gives mx 5 and my 2, so the box is inset by 7 and 4, with armX 5 and armY 2.
CornerMarks DefaultMarks(const QRect& client, int shape, int aspect) {
  const FrameThickness f = FrameSize(TMVclDesign::mvShape, shape, aspect);
  const int w = client.width(), h = client.height();
  const int mx = std::min(std::max(f.fx, 3), w / 20);
  const int my = std::min(std::max(f.fy, 3), h / 20);
  CornerMarks m;
  m.box = client.adjusted(mx + 2, my + 2, -(mx + 2), -(my + 2));
  m.armX = std::min<int>(10, static_cast<int>(Near(w / 20.0)));
  m.armY = std::min<int>(10, static_cast<int>(Near(h / 20.0)));
  return m;
}

// Black is written into the palette's ButtonText, and FontColor reads it from there.
TMButton::TMButton(QWidget* parent) : TMBitBtn(parent) { SetFontColor(Qt::black); }

TMButton::TMButton(const QString& caption, QWidget* parent) : TMButton(parent) { setText(caption); }

void TMButton::SetContrast(double c) {
  contrast_ = ClampContrast(c);
  update();
}

void TMButton::SetFontColor(const QColor& c) {
  QPalette pal = palette();
  pal.setColor(QPalette::ButtonText, c);
  setPalette(pal);
}

QColor TMButton::UpColor() const { return upColor_ ? *upColor_ : ParentColorOf(this); }

QColor TMButton::FaceColor(bool down) const {
  if (!down) return UpColor();
  // Example: an up colour of (101,101,101) at contrast 0.3 blends to 0.7·101 + 0.3·255 = 147.2,
  // which rounds to 147.
  return downColor_.isValid() ? downColor_ : BlendColor(UpColor(), Qt::white, contrast_);
}

QSize TMButton::sizeHint() const {
  const QFontMetrics fm(font());
  // The caption width (without "&") plus 32, and the font height plus 8 but at least 22.
  return {fm.horizontalAdvance(QString(text()).remove(QLatin1Char('&'))) + 32, std::max(22, fm.height() + 8)};
}

void TMButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const bool pressed = isDown();
  const bool toggle = Toggle();
  // "pressed" is the physical press; "down" also covers a checked toggle.
  const bool down = pressed || (toggle && isChecked());
  const QColor face = FaceColor(down);
  const QRect r = rect();
  p.fillRect(r, face);
  // Only a non-toggle press moves the frame and content one pixel right and down. A toggle stays
  // in place and gets a 2-pixel shade instead.
  const bool shifted = pressed && !toggle;
  PaintFrame(p, shifted ? r.translated(1, 1) : r, TMVclDesign::mvShape, shape_, contrast_, face, aspect_);

  // Brackets appear on the default button except while a non-toggle button is being pressed.
  if (isDefault() && (toggle || !pressed)) {
    const CornerMarks m = DefaultMarks(r, shape_, aspect_);
    const QRect b = m.box;
    const QColor c = FontColor();
    // Each bracket is an L at (x, y). A positive dx or dy makes the arm run right or down from the
    // corner; a negative one makes it end at the corner. With armX 5 at right edge 90, the
    // horizontal arm fills 86..90.
    const auto bracket = [&](int x, int y, int dx, int dy) {
      p.fillRect(dx > 0 ? x : x - m.armX + 1, y, m.armX, 1, c);
      p.fillRect(x, dy > 0 ? y : y - m.armY + 1, 1, m.armY, c);
    };
    bracket(b.left(), b.top(), 1, 1);
    bracket(b.right(), b.top(), -1, 1);
    bracket(b.left(), b.bottom(), 1, -1);
    bracket(b.right(), b.bottom(), -1, -1);
  }
  // A pressed button, and a toggle that is down, look pushed in: a faint
  // lighter face alone is not seen.
  if (shifted || (toggle && down)) {
    // The top and left edges get the face blended toward black; the bottom and right edges get
    // white.
    const QColor shade = BlendColor(face, Qt::black, contrast_);
    const int depth = shifted ? 1 : 2;
    p.fillRect(r.left(), r.top(), r.width(), depth, shade);
    p.fillRect(r.left(), r.top(), depth, r.height(), shade);
    p.fillRect(r.left(), r.bottom() - depth + 1, r.width(), depth, Qt::white);
    p.fillRect(r.right() - depth + 1, r.top(), depth, r.height(), Qt::white);
  }
  if (hasFocus()) {
    // Where the keyboard is: a dotted ring inside the frame.
    p.setPen(QPen(FontColor(), 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(4, 4, -5, -5));
  }

  const QRect content = shifted ? r.translated(1, 1) : r;
  p.setFont(font());
  // In glyph mode the caption is grey when disabled, and the embossed text below is skipped.
  if (showGlyph_) {
    DrawGlyphAndCaption(p, content, GlyphFor(!isEnabled(), pressed, down),
                        isEnabled() ? FontColor() : Qt::gray);
    return;
  }
  const int flags = Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextSingleLine;
  if (!isEnabled()) {
    // Embossed: once in the highlight colour one pixel off, then in the shadow colour.
    p.setPen(Qt::white);
    p.drawText(content.translated(1, 1), flags, text());
    p.setPen(QColor(128, 128, 128));
  } else {
    p.setPen(FontColor());
  }
  p.drawText(content, flags, text());
}

void TMButton::focusOutEvent(QFocusEvent* e) {
  // Losing focus makes the button stop being the default, so its corner marks vanish. Only
  // setDefault restores it, because auto-default is off.
  setDefault(false);
  TMBitBtn::focusOutEvent(e);
}

}  // namespace velmora
