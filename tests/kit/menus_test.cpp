// Menus and toolbar: entry sizes, drop-down placement, colour items, command order;
// and the hint box's placement.
#include "kit/menus.h"

#include <QSignalSpy>
#include <QtTest>

#include "kit/hint_box.h"
#include "kit_test.h"

namespace velmora {

// Checks the sizes and drop positions of menu entries, colour items, the order of command
// handlers, Alt-letter menus, and hint-box layout.
class MenusTest : public QObject {
  Q_OBJECT

 private slots:
  void entrySizes() {
    TMContextmenu m;
    m.SetBtnHeight(25);
    // With 25-pixel rows and no width given, an entry is 105 - 16 + 4 = 93 wide. With auto size
    // and width 122, it is 122 - 16 + 4 = 110. Text wider than that sets the width to its advance
    // plus 17.
    QCOMPARE(m.ItemSize("x", 0), QSize(105 - 16 + 4, 25));
    m.SetAutoSize(true);
    QCOMPARE(m.ItemSize("x", 122).width(), 122 - 16 + 4);
    const QString wide(60, 'W');
    const int text = QFontMetrics(m.Look().font).horizontalAdvance(wide);
    QCOMPARE(m.ItemSize(wide, 0).width(), text + 17);
  }

  void dropUpOpensAboveTheButton() {
    TMContextmenu m;
    m.SetBtnHeight(25);
    for (int i = 0; i < 5; ++i) m.addAction(QString("item %1").arg(i));
    const QRect button(100, 500, 122, 25);
    const QPoint opening(100, 525);  // right below the button
    // By default the menu opens 3 pixels left of and above the button's bottom-left corner, (100,
    // 525).
    QCOMPARE(m.DropPosition(button), opening - QPoint(3, 3));
    m.SetDropAppearance(TDropAppearance::daDropUp);
    // Dropping up lifts the menu 3 + 5 × 25 + 25 = 153 pixels above that opening point.
    QCOMPARE(opening.y() - m.DropPosition(button).y(), 3 + 5 * 25 + 25);
  }

  void colourItems() {
    TMContextmenu m;
    QAction* blue = AddColorItem(&m, "region 1", 16711680);
    QVERIFY(IsColorItem(blue));
    QCOMPARE(ItemColor(blue), TColor(16711680));
    // The caption is white on the first region colour and black on white. The brightened colour is
    // checked as well.
    QCOMPARE(ColorItemCaption(16711680), QColor(Qt::white));
    QCOMPARE(ColorItemCaption(0xFFFFFF), QColor(Qt::black));
    QCOMPARE(BrightenColor(16711680), MakeTColor(50, 50, 205));
    QVERIFY(!IsColorItem(m.addAction("plain")));
  }

  void itemHandlerRunsBeforeOnCommand() {
    TMContextmenu m;
    QStringList order;
    QAction* a = m.addAction("open");
    connect(a, &QAction::triggered, [&] { order << "item"; });
    m.OnCommand = [&](QAction* chosen) { order << "command:" + chosen->text(); };
    QMenu* sub = m.addMenu("more");
    Q_UNUSED(sub);
    // The menu is opened and closed again before the action is triggered.
    m.Popup(QPoint(10, 10));
    m.hide();
    a->trigger();
    // The action's own triggered handler runs first and OnCommand runs after it.
    QCOMPARE(order, (QStringList{"item", "command:open"}));
  }

  void altLetterOpensTheToolButtonsMenu() {
    QWidget w;
    auto* bar = new TMToolBar(&w);
    auto* menu = new TMContextmenu(&w);
    menu->addAction("open");
    TMToolButton* image = bar->AddButton("&image", menu);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    QTRY_VERIFY(w.isActiveWindow());
    QSignalSpy shown(menu, &QMenu::aboutToShow);
    QTest::keyClick(&w, Qt::Key_I, Qt::AltModifier);
    QTRY_COMPARE(shown.count(), 1);
    QCOMPARE(menu->DropWidth(), 0);
    menu->hide();
    Q_UNUSED(image);
  }

  void hintBoxPointsAtTheAnchor() {
    HintBoxInput in;
    in.textSize = QSize(30, 14);
    in.pointer = 10;
    in.extraWidth = 20;
    in.hasTarget = true;
    in.anchor = QPoint(400, 300);
    in.screen = QRect(0, 0, 1280, 1024);
    // With room above, the box's bottom edge lands on the anchor's y (300), and the tip of the
    // pointer is at the anchor's x (400).
    const HintBoxGeometry above = LayoutHintBox(in);
    QVERIFY(above.above);
    QCOMPARE(above.box.bottom() + 1, 300);
    QCOMPARE(above.box.left() + above.pointer.point(0).x(), 400);  // the tip at the anchor's x
    // At (1275, 5) there is no room above, so the box hangs below starting at y 5. Its right edge
    // stays at or before 1279, and its tip is not to the right of the anchor.
    in.anchor = QPoint(1275, 5);                                   // near the right edge, no room above
    const HintBoxGeometry below = LayoutHintBox(in);
    QVERIFY(!below.above);
    QVERIFY(below.box.right() <= 1279);
    QCOMPARE(below.box.top(), 5);
    QVERIFY(below.box.left() + below.pointer.point(0).x() <= 1275);
  }
};

VELMORA_KIT_TEST(MenusTest);

}  // namespace velmora

#include "menus_test.moc"
