// Forms: placement in the settings store, moving by dragging, drag labels fading
// while the application is inactive.
#include "kit/form.h"

#include <QtTest>

#include "kit/colors.h"
#include "kit/controls.h"
#include "kit_test.h"
#include "support/config.h"

namespace velmora {

class FormTest : public QObject {
  Q_OBJECT

 private slots:
  // With both flags set and nothing stored, the form keeps its current size and is centred: (1281
  // - 300) / 2 = 490.5 truncates to 490, and (1024 - 200) / 2 = 412. With both flags clear, the
  // current placement comes back unchanged.
  void placementDefaultsCentreTheForm() {
    TMConfig config(std::string{});
    const FormPlacement now{5, 6, 300, 200, 0};
    const FormPlacement p = ReadFormPlacement(config, "MainForm", true, true, now, 1281, 1024);
    QCOMPARE(p, (FormPlacement{490, 412, 300, 200, 0}));  // (1281 - 300) / 2 truncated
    QCOMPARE(ReadFormPlacement(config, "MainForm", false, false, now, 1281, 1024), now);
  }

  // A placement that fits the screen reads back exactly as it was written.
  void placementRoundTrip() {
    TMConfig config(std::string{});
    WriteFormPlacement(config, "MainForm", true, true, {10, 20, 640, 480, 0});
    const FormPlacement p = ReadFormPlacement(config, "MainForm", true, true, {}, 1280, 1024);
    QCOMPARE(p, (FormPlacement{10, 20, 640, 480, 0}));
  }

  // A window closed maximised writes only its state; its normal bounds stay.
  void maximisedKeepsTheNormalBounds() {
    TMConfig config(std::string{});
    WriteFormPlacement(config, "MainForm", true, true, {10, 20, 640, 480, 0});
    WriteFormPlacement(config, "MainForm", true, true, {0, 0, 1280, 1000, 2});
    // After both writes the store holds five lines, and Width and Left still hold 640 and 10 from
    // the first write.
    QCOMPARE(config.Lines().Count(), 5u);
    QCOMPARE(config.ReadInteger("MainForm.WindowState", 0), 2);
    QCOMPARE(config.ReadInteger("MainForm.Width", 0), 640);
    QCOMPARE(config.ReadInteger("MainForm.Left", 0), 10);
  }

  // A window past the right or bottom edge is moved back: 1280 - 813 = 467 and 800 - 609 = 191.
  // Negative positions become 0. An oversized window shrinks to the screen and keeps its state,
  // and an undersized one grows to the minimum.
  void aPlacementFromALargerScreenIsPulledBackOntoThisOne() {
    const QRect screen(0, 0, 1280, 800);
    const QSize minimum(780, 400);
    const struct {
      FormPlacement stored, fitted;
    } cases[] = {
        {{100, 50, 813, 609, 0}, {100, 50, 813, 609, 0}},      // fits: unchanged
        {{2000, 1400, 813, 609, 0}, {467, 191, 813, 609, 0}},  // beyond the right and bottom edges
        {{-300, -40, 813, 609, 0}, {0, 0, 813, 609, 0}},       // beyond the left and top edges
        {{10, 10, 2500, 1600, 2}, {0, 0, 1280, 800, 2}},       // written at 200 % on a large screen
        {{0, 0, 300, 200, 0}, {0, 0, 780, 400, 0}},            // below the window's minimum
    };
    for (const auto& c : cases) QCOMPARE(FitOnScreen(c.stored, screen, minimum), c.fitted);
    // A screen not at the origin (the second of two).
    QCOMPARE(FitOnScreen({0, 0, 813, 609, 0}, QRect(1280, 24, 1920, 1056), minimum),
             (FormPlacement{1280, 24, 813, 609, 0}));
  }

  // Left and Top are keyed by the form's object name. A form that is not sizeable writes no Width,
  // so the default "none" comes back.
  void loadAndSaveAFormsPlacement() {
    TMConfig config(std::string{});
    config.WriteInteger("Box.Left", 33);
    config.WriteInteger("Box.Top", 44);
    TMForm form;
    form.setObjectName("Box");
    form.resize(200, 100);
    LoadFormPlacement(config, form);
    QCOMPARE(form.pos(), QPoint(33, 44));
    form.move(50, 60);
    SaveFormPlacement(config, form);
    QCOMPARE(config.ReadInteger("Box.Left", 0), 50);
    QCOMPARE(config.ReadInteger("Box.WindowState", -1), 0);
    QCOMPARE(config.ReadString("Box.Width", "none"), std::string("none"));  // not sizeable
  }

  void draggingMovesOnlyMoveableNormalForms_data() {
    QTest::addColumn<bool>("moveable");
    QTest::addColumn<bool>("onPanel");
    QTest::addColumn<bool>("moves");
    QTest::newRow("background") << true << false << true;
    QTest::newRow("panel") << true << true << true;
    QTest::newRow("not moveable") << false << false << false;
    QTest::newRow("not moveable, panel") << false << true << false;
  }
  // StartFormMove starts a move only on a moveable form, whether pressed on the background or on a
  // panel. The move and release events are then sent to the form, and its position changes only if
  // it is moveable.
  void draggingMovesOnlyMoveableNormalForms() {
    QFETCH(bool, moveable);
    QFETCH(bool, onPanel);
    QFETCH(bool, moves);
    TMForm form;
    form.SetMoveable(moveable);
    form.setGeometry(100, 100, 300, 200);
    auto* panel = new TMPanel(&form);
    panel->setGeometry(50, 50, 100, 50);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The cast gives both branches of the conditional one type.
    QWidget* target = onPanel ? static_cast<QWidget*>(panel) : &form;
    QVERIFY(StartFormMove(target, target->mapToGlobal(QPoint(10, 10))) == moveable);
    if (moveable) {
      QTest::mouseMove(&form, form.mapFromGlobal(target->mapToGlobal(QPoint(40, 30))));
      QMouseEvent move(QEvent::MouseMove, QPointF(40, 30), target->mapToGlobal(QPointF(40, 30)), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&form, &move);
      QMouseEvent up(QEvent::MouseButtonRelease, QPointF(40, 30), target->mapToGlobal(QPointF(40, 30)),
                     Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&form, &up);
    }
    QCOMPARE(form.pos() != QPoint(100, 100), moves);
  }

  // Labels on two separate forms both fade to a 0.8 blend with the window colour while the
  // application is inactive. Deleting one before reactivation must not stop the other from going
  // back to teal.
  void dragLabelsFadeWhileInactive() {
    TMForm a, b;
    auto* first = new TDragLabel("one", &a);
    auto* second = new TDragLabel("two", &b);
    const QColor teal = ToQColor(clTeal);
    QCOMPARE(first->palette().color(QPalette::WindowText), teal);
    QGuiApplicationPrivateSetState(Qt::ApplicationInactive);
    const QColor faded = BlendColor(teal, first->palette().color(QPalette::Window), 0.8);
    QCOMPARE(first->palette().color(QPalette::WindowText), faded);
    QCOMPARE(second->palette().color(QPalette::WindowText), faded);
    delete first;  // any order of destruction
    QGuiApplicationPrivateSetState(Qt::ApplicationActive);
    QCOMPARE(second->palette().color(QPalette::WindowText), teal);
  }

 private:
  // Emits the application's state signal directly, so inactivity can be simulated without moving
  // any window's focus.
  static void QGuiApplicationPrivateSetState(Qt::ApplicationState state) {
    emit qApp->applicationStateChanged(state);
  }
};

VELMORA_KIT_TEST(FormTest);

}  // namespace velmora

#include "form_test.moc"
