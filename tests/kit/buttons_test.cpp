// Buttons: kinds, pressed colour, default marks; picture buttons and strip.
#include "kit/buttons.h"

#include <QSignalSpy>
#include <QtTest>

#include "kit/colors.h"
#include "kit/image_buttons.h"
#include "kit_test.h"

namespace velmora {

namespace {
// Builds a single-colour picture, so any pixel read back shows which picture a button is drawing.
QPixmap Solid(const QColor& c, int w = 10, int h = 10) {
  QPixmap p(w, h);
  p.fill(c);
  return p;
}
}  // namespace

class ButtonsTest : public QObject {
  Q_OBJECT

 private slots:
  // SetKind replaces the caption "whatever" with the kind's own caption. Yes sets modal result 6
  // and makes the button the default. No sets modal result 7 and makes it the Cancel button.
  void kindAtRunTime() {
    TMBitBtn b;
    b.setText("whatever");
    b.SetKind(TMBitBtnKind::mkYes);
    QCOMPARE(b.text(), QString("Yes"));
    QCOMPARE(b.ModalResult(), 6);
    QVERIFY(b.isDefault());
    b.SetKind(TMBitBtnKind::mkNo);
    QVERIFY(b.Cancel());
    QCOMPARE(b.ModalResult(), 7);
  }

  // Matching ignores case, drops the first "&" and allows a trailing "!". An unknown word gives
  // mkCustom. "y&es&" still holds "&" after the first one is dropped, so it does not match.
  void kindFromCaption_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("kind");
    QTest::newRow("yes") << "yes" << int(TMBitBtnKind::mkYes);
    QTest::newRow("&Yes") << "&Yes" << int(TMBitBtnKind::mkYes);
    QTest::newRow("cancel!") << "cancel!" << int(TMBitBtnKind::mkCancel);
    QTest::newRow("CONTINUE") << "CONTINUE" << int(TMBitBtnKind::mkContinue);
    QTest::newRow("save") << "save" << int(TMBitBtnKind::mkCustom);
    QTest::newRow("y&es&") << "y&es&" << int(TMBitBtnKind::mkCustom);  // only the first "&" goes
  }
  void kindFromCaption() {
    QFETCH(QString, caption);
    QFETCH(int, kind);
    QCOMPARE(int(KindFromCaption(caption.toStdString())), kind);
  }

  // With contrast 0.5, the pressed face is the up colour blended halfway toward white. The check
  // uses the centre pixel (40, 15) of an 80×30 button. Setting an explicit down colour then
  // replaces the blend.
  void pressedFaceIsHalfWayToWhite() {
    TMButton b;
    b.SetUpColor(ToQColor(12698049));
    b.SetContrast(0.5);
    QCOMPARE(b.FaceColor(true), ToQColor(BlendColor(12698049, clWhite, 0.5)));
    b.resize(80, 30);
    b.setDown(true);
    const QImage img = b.grab().toImage();
    QCOMPARE(img.pixelColor(40, 15), b.FaceColor(true));
    b.SetDownColor(ToQColor(clSilver));
    QCOMPARE(b.FaceColor(true), ToQColor(clSilver));
  }

  // A toggle that is down looks pushed in (its top edge dark, far from the up
  // face), and the button with the focus shows a ring; neither shows otherwise.
  void downTogglesAndTheFocusCanBeSeen() {
    QWidget w;
    auto* b = new TMButton("red", &w);
    auto* other = new TMButton("other", &w);
    b->SetToggle(true);
    b->setGeometry(0, 0, 80, 30);
    other->setGeometry(0, 40, 80, 30);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Giving the focus to the other button first keeps any focus ring out of the up and down
    // grabs.
    other->setFocus();
    const QImage up = b->grab().toImage();
    b->setChecked(true);
    const QImage down = b->grab().toImage();
    // Compares the grey level of the top edge's middle pixel. The checked toggle must be at least
    // 40 levels darker there.
    const int edge = qGray(up.pixel(40, 0)) - qGray(down.pixel(40, 0));
    QVERIFY2(edge >= 40, qPrintable(QString::number(edge)));
    b->setChecked(false);
    w.activateWindow();
    b->setFocus();
    QTRY_VERIFY(b->hasFocus());
    const QImage focused = b->grab().toImage();
    int ring = 0;
    // Counts pixels along row 4, x 4 to 75, that differ from the unfocused grab. At least 20 of
    // these 72 pixels must change.
    for (int x = 4; x < 76; ++x) ring += focused.pixel(x, 4) != up.pixel(x, 4);
    QVERIFY2(ring >= 20, qPrintable(QString::number(ring)));
  }

  // The default marks' arms are a twentieth of the button's size, rounded, and are drawn in the
  // font colour. Moving the focus to another button clears the default flag, and the marks go with
  // it.
  void defaultMarksGoWithTheFocus() {
    QWidget w;
    auto* b = new TMButton("go", &w);
    auto* other = new TMButton("other", &w);
    b->setGeometry(0, 0, 200, 60);
    other->setGeometry(0, 70, 100, 30);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    b->SetFontColor(Qt::red);
    b->setDefault(true);
    b->setFocus();
    const CornerMarks m = DefaultMarks(b->rect(), b->Shape(), b->ShapeAspect());
    QCOMPARE(m.armX, 10);  // round(200 / 20)
    QCOMPARE(m.armY, 3);   // round(60 / 20)
    QCOMPARE(b->grab().toImage().pixelColor(m.box.topLeft()), QColor(Qt::red));
    other->setFocus();
    QTRY_VERIFY(!b->isDefault());
    QVERIFY(b->grab().toImage().pixelColor(m.box.topLeft()) != QColor(Qt::red));
  }

  // A picture button with up and down pictures has multi caps. Pressing at (5, 5) and releasing at
  // x 100, beyond the 40-pixel width, neither toggles nor clicks. A full click inside toggles,
  // emits clicked once and shows the down picture.
  void multiButtonReleasedOutsideStays() {
    TKtImgBtn b;
    b.resize(40, 20);
    b.SetPictureBtnUp(Solid(Qt::gray));
    b.SetPictureBtnDown(Solid(Qt::yellow));
    QCOMPARE(b.ButtonCaps(), TButtonCaps::bcMutlti);
    QSignalSpy clicks(&b, &TKtImgBtn::clicked);
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(100, 5));
    QVERIFY(!b.Down());
    QCOMPARE(clicks.count(), 0);
    QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(b.Down());
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(b.Shown().toImage().pixelColor(0, 0), QColor(Qt::yellow));
  }

  // SimulateClick changes the state without emitting clicked.
  void simulateClickTogglesSilently() {
    TKtImgBtn b;
    b.SetPictureBtnUp(Solid(Qt::gray));
    b.SetPictureBtnDown(Solid(Qt::yellow));
    QSignalSpy clicks(&b, &TKtImgBtn::clicked);
    b.SimulateClick();
    QVERIFY(b.Down());
    QCOMPARE(clicks.count(), 0);
  }

  // With tri caps, each click moves up to up-down, up-down to down, and down back to up, so the
  // colours shown are green, yellow, then gray.
  void triStateCycles() {
    TKtImgBtn b;
    b.resize(40, 20);
    b.SetPictureBtnUp(Solid(Qt::gray));
    b.SetPictureBtnUpDown(Solid(Qt::green));
    b.SetPictureBtnDown(Solid(Qt::yellow));
    b.SetButtonCaps(TButtonCaps::bcTri);
    const QColor expected[] = {Qt::green, Qt::yellow, Qt::gray};
    for (const QColor& c : expected) {
      b.SimulateClick();
      QCOMPARE(b.Shown().toImage().pixelColor(0, 0), c);
    }
  }

  // In a 40-pixel strip, the 8-wide left cap fills x 0 to 7 and the 6-wide right cap fills x 34 to
  // 39. The 5-wide middle picture is tiled over the 26 pixels between them.
  void stripHasCapsAndTiles() {
    const QPixmap strip = BuildStrip(Solid(Qt::red, 8, 4), Solid(Qt::green, 5, 4), Solid(Qt::blue, 6, 4), 40);
    const QImage img = strip.toImage();
    QCOMPARE(img.width(), 40);
    QCOMPARE(img.pixelColor(0, 0), QColor(Qt::red));
    QCOMPARE(img.pixelColor(7, 0), QColor(Qt::red));
    QCOMPARE(img.pixelColor(8, 0), QColor(Qt::green));
    QCOMPARE(img.pixelColor(33, 0), QColor(Qt::green));
    QCOMPARE(img.pixelColor(34, 0), QColor(Qt::blue));
    QCOMPARE(img.pixelColor(39, 0), QColor(Qt::blue));
  }
};

VELMORA_KIT_TEST(ButtonsTest);

}  // namespace velmora

#include "buttons_test.moc"
