/*
 * Provides kit-styled menus and a tool bar of drop-down buttons. PaintKitFace draws a filled,
 * framed face with a caption and an optional right-aligned shortcut; both menu entries and tool
 * buttons use it. TMContextmenu paints its own entries and sizes them through MenuStyle, a proxy
 * style that asks the menu for each item's size, and it passes chosen actions to OnCommand. Colour
 * entries carry their colour in action properties. TMToolBar lines buttons up left to right, a
 * click drops a button's menu, and hovering one button clears the others' hover mark.
 */
#include "kit/menus.h"

#include <QActionEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

#include "kit/frame.h"
#include "kit/kit_font.h"
#include "support/near.h"

namespace velmora {
namespace {

// The group value stored on colour entries, which IsColorItem tests for.
constexpr int kColorGroup = 10;
// A shortcut's distance from the entry's right end and from its caption.
constexpr int kKeyMargin = 8;
constexpr int kKeyGap = 12;

// Gives the menu's entries the kit's sizes and no system border.
class MenuStyle : public QProxyStyle {
 public:
  explicit MenuStyle(TMContextmenu* menu) : menu_(menu) {}
  int pixelMetric(PixelMetric m, const QStyleOption* opt, const QWidget* w) const override {
    // The panel and margins are zero, so the entries fill the menu edge to edge.
    if (m == PM_MenuPanelWidth || m == PM_MenuHMargin || m == PM_MenuVMargin || m == PM_MenuDesktopFrameWidth)
      return 0;
    return QProxyStyle::pixelMetric(m, opt, w);
  }
  QSize sizeFromContents(ContentsType t, const QStyleOption* opt, const QSize& s,
                         const QWidget* w) const override {
    // Separators keep the base style's size; every other entry uses the menu's own measure.
    if (t == CT_MenuItem)
      if (const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(opt);
          mi && mi->menuItemType != QStyleOptionMenuItem::Separator)
        return menu_->ItemSize(mi->text, menu_->DropWidth());
    return QProxyStyle::sizeFromContents(t, opt, s, w);
  }

 private:
  TMContextmenu* menu_;
};

void Triangle(QPainter& p, const QPolygon& tri, const QColor& c) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawPolygon(tri);
  p.restore();
}

}  // namespace

void PaintKitFace(QPainter& p, const QRect& r, const KitButtonLook& look, const QColor& face,
                  const QString& caption, const QColor& textColor, bool enabled, const QString& key) {
  p.fillRect(r, face);
  PaintFrame(p, r, TMVclDesign::mvShape, look.shape, look.contrast, face, look.aspect);
  p.setFont(look.font);
  const int flags = Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextSingleLine;
  QRect text = r, keyRect;
  if (!key.isEmpty()) {
    const int width = QFontMetrics(look.font).horizontalAdvance(key);
    // The key is right-aligned kKeyMargin from the right end, and the caption's room ends kKeyGap
    // before it.
    keyRect = QRect(r.right() - kKeyMargin - width, r.top(), width, r.height());
    text.setRight(keyRect.left() - kKeyGap);
  }
  auto draw = [&](const QPoint& shift) {
    p.drawText(text.translated(shift), flags, caption);
    if (!key.isEmpty()) p.drawText(keyRect.translated(shift), Qt::AlignVCenter | Qt::AlignRight, key);
  };
  // Disabled text is drawn twice: a white copy offset by (1,1), then grey on top.
  if (!enabled) {
    p.setPen(Qt::white);
    draw(QPoint(1, 1));
    p.setPen(QColor(128, 128, 128));
  } else {
    p.setPen(textColor);
  }
  draw(QPoint());
}

QAction* AddColorItem(QMenu* menu, const QString& caption, TColor color) {
  QAction* a = menu->addAction(caption);
  a->setProperty("kitGroupIndex", kColorGroup);
  a->setProperty("kitColor", QVariant::fromValue<uint>(color));
  return a;
}

bool IsColorItem(const QAction* a) { return a && a->property("kitGroupIndex").toInt() == kColorGroup; }
TColor ItemColor(const QAction* a) { return a->property("kitColor").toUInt(); }

QColor ColorItemCaption(TColor c) {
  // Example: a colour of (120,90,90) averages 100, so its caption is black; any lower average
  // gives white.
  return (RedOf(c) + GreenOf(c) + BlueOf(c)) / 3 >= 100 ? QColor(Qt::black) : QColor(Qt::white);
}

TMContextmenu::TMContextmenu(QWidget* parent) : QMenu(parent) {
  look_.up = ToQColor(14608862);
  look_.select = ToQColor(12120288);
  look_.down = ToQColor(12120288);
  look_.font = KitFont(8);
  setFont(look_.font);
  // Parented to the menu so the style goes with it.
  auto* style = new MenuStyle(this);
  style->setParent(this);
  setStyle(style);
  SetShadow(false);
  connect(this, &QMenu::aboutToShow, this, [this] {
    // Hooked when shown, so that each item's own handler runs before OnCommand.
    for (QAction* a : actions())
      if (!a->menu()) connect(a, &QAction::triggered, this, &TMContextmenu::ItemChosen, Qt::UniqueConnection);
    if (OnPopup) OnPopup();
  });
}

void TMContextmenu::ItemChosen() {
  if (auto* a = qobject_cast<QAction*>(sender()); a && OnCommand) OnCommand(a);
}

void TMContextmenu::SetShadow(bool on) {
  shadow_ = on;
  setWindowFlag(Qt::NoDropShadowWindowHint, !on);
}

QSize TMContextmenu::ItemSize(const QString& caption, int dropWidth) const {
  // The width is the button width less 12, or the dropping button's width when auto-sized.
  int w = static_cast<int>(Near(btnWidth_)) - 16 + 4;
  if (autoSize_ && dropWidth > 0) w = dropWidth - 16 + 4;
  const int h = static_cast<int>(Near(btnHeight_));
  // Qt hands an item with a shortcut over as caption + tab + key.
  const QFontMetrics fm(look_.font);
  const qsizetype tab = caption.indexOf(QLatin1Char('\t'));
  int text = fm.horizontalAdvance(QString(caption.left(tab)).remove(QLatin1Char('&')));
  if (tab >= 0) {
    // The caption stays centred in the room left of the key.
    text += 2 * (fm.horizontalAdvance(caption.mid(tab + 1)) + kKeyMargin + kKeyGap);
  }
  if (text > w - 5) w = text + 17;
  return {w, h};
}

QPoint TMContextmenu::DropPosition(const QRect& button) const {
  // The drop point is the button's bottom-left moved 3 left and 2 up.
  QPoint at = button.bottomLeft() + QPoint(0, 1) - QPoint(3, 3);
  if (drop_ == TDropAppearance::daDropUp)
    at.ry() -= int(actions().size()) * static_cast<int>(Near(btnHeight_)) + button.height();
  return at;
}

void TMContextmenu::Popup(const QPoint& pos) {
  // Opened freely, the menu never takes a button's width.
  dropWidth_ = 0;
  popup(pos);
}

void TMContextmenu::PopupFrom(TMToolButton* button) {
  SetShadow(false);
  dropWidth_ = autoSize_ ? button->width() : 0;
  const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
  // The size is recomputed with the new drop width before the position is chosen.
  adjustSize();
  popup(DropPosition(onScreen));
}

void TMContextmenu::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), look_.up);
  for (QAction* a : actions()) {
    const QRect r = actionGeometry(a);
    if (r.isEmpty()) continue;
    if (a->isSeparator()) {
      p.fillRect(r, look_.up);
      continue;
    }
    // Only an enabled active entry is highlighted.
    const bool highlighted = activeAction() == a && a->isEnabled();
    QColor face = highlighted ? look_.select : look_.up;
    QColor text = Qt::black;
    if (IsColorItem(a)) {
      const TColor c = ItemColor(a);
      // Colour entries use their own colour as the face, brightened when highlighted.
      face = ToQColor(highlighted ? BrightenColor(c) : c);
      text = ColorItemCaption(c);
    }
    // An item whose caption names its key already ("help [F1]") shows it once.
    PaintKitFace(
        p, r, look_, face, a->text(), text, a->isEnabled(),
        a->isShortcutVisibleInContextMenu() ? a->shortcut().toString(QKeySequence::NativeText) : QString());
    const int half = std::max(3, look_.font.pointSize() / 2);
    const int cy = r.center().y();
    if (a->menu()) {
      const int x = r.right() - look_.arrowMargin;
      Triangle(
          p,
          QPolygon{{x - half / 2, cy - half / 2 - 1}, {x - half / 2, cy + half / 2 + 1}, {x + half / 2, cy}},
          look_.arrow);
    }
    if (a->isCheckable() && a->isChecked()) {
      p.save();
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(look_.arrow);
      p.drawEllipse(QPoint(r.left() + look_.arrowMargin, cy), 3, 3);
      p.restore();
    }
  }
}

TMToolButton::TMToolButton(TMToolBar* bar) : QToolButton(bar), bar_(bar) {
  setFixedSize(105, 21);
  setAutoRaise(true);
  connect(this, &QToolButton::clicked, this, &TMToolButton::Clicked);
}

void TMToolButton::Clicked() {
  // A button without a menu or with an empty menu does nothing on click.
  if (menu_ && !menu_->actions().isEmpty()) menu_->PopupFrom(this);
}

void TMToolButton::SetHovered(bool on) {
  hovered_ = on;
  update();
}

void TMToolButton::enterEvent(QEnterEvent* e) {
  SetHovered(true);
  // The bar clears every other button's hover mark, so at most one looks hovered.
  bar_->HoverChanged(this);
  QToolButton::enterEvent(e);
}

void TMToolButton::leaveEvent(QEvent* e) {
  SetHovered(false);
  QToolButton::leaveEvent(e);
}

void TMToolButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const KitButtonLook& look = bar_->Look();
  // Pressed wins over hovered, and hovered over up.
  const QColor face = isDown() ? look.down : hovered_ ? look.select : look.up;
  PaintKitFace(p, rect(), look, face, text(), look.text, isEnabled());
  if (menu_ && !menu_->actions().isEmpty()) {
    const int half = std::max(3, look.font.pointSize() / 2);
    const int x = width() - look.arrowMargin - 1, cy = height() / 2;
    Triangle(p, QPolygon{{x - half, cy - half / 2}, {x, cy - half / 2}, {x - half / 2, cy + half / 2}},
             look.arrow);
  }
}

TMToolBar::TMToolBar(QWidget* parent) : QWidget(parent) {
  look_.up = ToQColor(11583664);
  look_.select = ToQColor(12120288);
  look_.down = ToQColor(12120288);
  look_.font = KitFont(8);
  resize(315, 24);
}

TMToolButton* TMToolBar::AddButton(const QString& caption, TMContextmenu* menu) {
  auto* b = new TMToolButton(this);
  b->setText(caption);
  b->setFont(look_.font);
  b->SetDropMenu(menu);
  // Each new button goes right of the earlier ones; at 105 px each, the third starts at x 210.
  int x = 0;
  for (const TMToolButton* other : buttons_) x += other->width();
  b->move(x, 0);
  buttons_.append(b);
  return b;
}

void TMToolBar::HoverChanged(TMToolButton* b) {
  for (TMToolButton* other : buttons_)
    if (other != b && other->Hovered()) other->SetHovered(false);
}

}  // namespace velmora
