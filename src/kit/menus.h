#pragma once
// Menus and toolbar whose entries look like the kit's buttons: a flat face with
// bevel rings, a highlight colour and a centred caption.
#include <QColor>
#include <QFont>
#include <QMenu>
#include <QToolButton>
#include <QWidget>
#include <functional>

#include "kit/colors.h"

namespace velmora {

// The look both menus and toolbars give their entries.
struct KitButtonLook {
  int shape = 16, aspect = 16;
  double contrast = 0.5;
  QColor up, select, down;
  int arrowMargin = 10;
  QColor arrow = ToQColor(clTeal);
  QColor text = Qt::black;  // the caption's colour (a coloured face may need white)
  QFont font;
};

// Paints one entry: face, rings, centred caption; a key (a menu item's shortcut)
// stands at the right end and the caption is centred in the room left of it.
void PaintKitFace(QPainter& p, const QRect& r, const KitButtonLook& look, const QColor& face,
                  const QString& caption, const QColor& textColor, bool enabled, const QString& key = {});

enum class TDropAppearance { daDropDown, daDropUp };

// A menu item of group 10 is a colour item: its face is its colour.
QAction* AddColorItem(QMenu* menu, const QString& caption, TColor color);
bool IsColorItem(const QAction* a);
TColor ItemColor(const QAction* a);
// Caption colour of a colour item: black on light colours, white on dark ones.
QColor ColorItemCaption(TColor c);

class TMToolButton;

class TMContextmenu : public QMenu {
  Q_OBJECT
 public:
  explicit TMContextmenu(QWidget* parent = nullptr);

  KitButtonLook& Look() { return look_; }
  void SetBtnHeight(double h) { btnHeight_ = h; }
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on) { autoSize_ = on; }
  void SetShadow(bool on);
  void SetDropAppearance(TDropAppearance d) { drop_ = d; }

  std::function<void()> OnPopup;
  // After any chosen item without sub-items, after its own handler.
  std::function<void(QAction*)> OnCommand;

  void Popup(const QPoint& pos);
  // Opens below (or above, with daDropUp) a tool button.
  void PopupFrom(TMToolButton* button);
  // Where PopupFrom puts the menu's top-left corner.
  QPoint DropPosition(const QRect& buttonOnScreen) const;
  // The size of an entry; `dropWidth` > 0 when opened by a tool button with AutoSize.
  QSize ItemSize(const QString& caption, int dropWidth) const;
  int DropWidth() const { return dropWidth_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  void ItemChosen();

  KitButtonLook look_;
  double btnWidth_ = 105, btnHeight_ = 21;
  bool autoSize_ = false, shadow_ = false;
  TDropAppearance drop_ = TDropAppearance::daDropDown;
  int dropWidth_ = 0;
};

class TMToolBar;

class TMToolButton : public QToolButton {
  Q_OBJECT
 public:
  explicit TMToolButton(TMToolBar* bar);
  void SetDropMenu(TMContextmenu* m) { menu_ = m; }
  TMContextmenu* DropMenu() const { return menu_; }
  bool Hovered() const { return hovered_; }
  void SetHovered(bool on);

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  void Clicked();
  TMToolBar* bar_;
  TMContextmenu* menu_ = nullptr;
  bool hovered_ = false;
};

class TMToolBar : public QWidget {
  Q_OBJECT
 public:
  explicit TMToolBar(QWidget* parent = nullptr);
  KitButtonLook& Look() { return look_; }
  // A button with its caption ("&image": Alt+I opens its menu) and menu.
  TMToolButton* AddButton(const QString& caption, TMContextmenu* menu = nullptr);
  const QList<TMToolButton*>& Buttons() const { return buttons_; }
  void HoverChanged(TMToolButton* b);

 private:
  KitButtonLook look_;
  QList<TMToolButton*> buttons_;
};

}  // namespace velmora
