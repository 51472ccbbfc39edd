// The message box: answers of kind and custom buttons, keys, layout, and the
// adapter through which the core's questions and errors appear in it.
#include "kit/msg_box.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>
#include <cmath>

#include "box_driver.h"
#include "kit/buttons.h"
#include "kit_test.h"
#include "support/error.h"
#include "support/exception.h"
#include "support/message_box.h"

namespace velmora {

using test::ButtonCaptioned;
using test::WhenBoxShows;

// Drives real message boxes through WhenBoxShows, which acts on the box once it is up. It also
// checks the pure layout function and the adapter that routes the core's questions and errors to
// the box.
class MsgBoxTest : public QObject {
  Q_OBJECT

 private slots:
  // Tests change the shared options and install a local KitInteraction. Both are reset so that no
  // later test sees a changed key mode or a pointer to a destroyed object.
  void cleanup() {
    MsgBoxOptions() = MsgBoxSettings{};
    SetInteraction(nullptr);
  }

  // The first two values are the title and the text, and the rest are button captions. Yes, No,
  // Cancel and OK answer 6, 7, 2 and 1. Any other caption answers 100 plus its place among the
  // custom buttons, so save is 100 and discard is 101. A leading & still gives a "Yes" button.
  void answers_data() {
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("result");
    QTest::newRow("yes") << QStringList{"x", "y", "yes", "no"} << "Yes" << 6;
    QTest::newRow("no") << QStringList{"x", "y", "yes", "no"} << "No" << 7;
    QTest::newRow("&yes is Yes") << QStringList{"x", "y", "&yes"} << "Yes" << 6;
    QTest::newRow("save") << QStringList{"x", "y", "save", "discard", "cancel"} << "save" << 100;
    QTest::newRow("discard") << QStringList{"x", "y", "save", "discard", "cancel"} << "discard" << 101;
    QTest::newRow("cancel") << QStringList{"x", "y", "save", "discard", "cancel"} << "Cancel" << 2;
    QTest::newRow("ok") << QStringList{"x", "y", "ok"} << "OK" << 1;
  }
  void answers() {
    QFETCH(QStringList, values);
    QFETCH(QString, press);
    QFETCH(int, result);
    std::vector<std::string> v;
    for (const QString& s : values) v.push_back(s.toStdString());
    QString shown;
    WhenBoxShows([&](TMsgBox* box) {
      // All button captions are collected first so the check below can show which buttons existed.
      for (TMButton* b : box->Buttons()) shown += b->text() + "|";
      TMButton* b = ButtonCaptioned(box, press);
      QVERIFY(b);
      QTest::mouseClick(b, Qt::LeftButton);
    });
    QCOMPARE(MsgBox(v), result);
    // No caption may contain "!", and the pressed caption must be one of them.
    QVERIFY(!shown.contains('!'));
    QVERIFY2(shown.contains(press + "|"), qPrintable(shown));
  }

  void noButtonsCloseOnlyWithEscOrLogo() {
    // Key mode 1 allows a box with no buttons, which Esc closes with 2. A row containing OK adds
    // 22 pixels of height, and Esc still gives 2.
    MsgBoxOptions().keyMode = 1;
    int height = 0;
    WhenBoxShows([&](TMsgBox* box) {
      QVERIFY(box->Buttons().empty());
      height = box->height();
      QTest::keyClick(box, Qt::Key_Escape);
    });
    QCOMPARE(MsgBox({"x", "y"}), 2);
    WhenBoxShows([&](TMsgBox* box) {
      QCOMPARE(height, box->height() - 22);  // a row of buttons adds 22 pixels
      QTest::keyClick(box, Qt::Key_Escape);
    });
    QCOMPARE(MsgBox({"x", "y", "ok"}), 2);
    MsgBoxOptions().keyMode = 0;
    // In key mode 0, clicking the logo also closes the box with 2.
    WhenBoxShows([](TMsgBox* box) { QTest::mouseClick(box->Logo(), Qt::LeftButton); });
    QCOMPARE(MsgBox({"x", "y"}), 2);
  }

  void anyKeyClosesInMode2AndEscAnswersCancelInMode0() {
    // In key mode 2 any key, here A, closes the box with 2. In key mode 0, Esc answers No (7) and
    // Return answers the default Yes (6).
    MsgBoxOptions().keyMode = 2;
    WhenBoxShows([](TMsgBox* box) { QTest::keyClick(box, Qt::Key_A); });
    QCOMPARE(MsgBox({"x", "y", "yes", "no"}), 2);
    MsgBoxOptions().keyMode = 0;
    WhenBoxShows([](TMsgBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    QCOMPARE(MsgBox({"x", "y", "yes", "no"}), 7);  // No is the cancel button
    WhenBoxShows([](TMsgBox* box) { QTest::keyClick(box, Qt::Key_Return); });
    QCOMPARE(MsgBox({"x", "y", "yes", "no"}), 6);  // Yes is the default
  }

  void exclamationMarksTheDefaultButton() {
    WhenBoxShows([](TMsgBox* box) {
      TMButton* b = ButtonCaptioned(box, "discard");
      QVERIFY(b);
      QVERIFY(b->isDefault());
      QVERIFY(b->hasFocus());
      QTest::keyClick(box, Qt::Key_Return);
    });
    // A trailing ! makes discard the default and focused button, and strips the mark from the
    // caption, so Return gives 101.
    QCOMPARE(MsgBox({"x", "y", "save", "discard!"}), 101);
  }

  void fixedWidthStretchesTheRow() {
    MsgBoxSettings s;
    s.width = 400;
    MsgBoxMetrics m;
    m.frame = FrameSize(TMVclDesign::mvShape, 8, 2);
    m.screen = QSize(1280, 1024);
    m.titleWidth = 40;
    m.titleHeight = 38;
    m.captionWidths = {20, 20, 20};
    m.textHeightFor = [](int) { return 16; };
    const MsgBoxGeometry g = LayoutMsgBox(m, s);
    // The fixed width of 400 is kept. The client area is 400 - 2 × fx wide, and fx is 8 for an 8/2
    // shape, so 384. The buttons then run from x 14 to 370.
    QCOMPARE(g.box.width(), 400);
    const int clientRight = 400 - 2 * m.frame.fx;
    QCOMPARE(g.buttons.back().right() + 1, clientRight - 14);
    QCOMPARE(g.buttons.front().left(), 14);
    QVERIFY(g.buttons[1].width() > 52);  // stretched from 20 + 32
    // The box is centred: its left edge is (1280 - 400) / 2 = 440, and its top is half the
    // leftover height, rounded with nearbyint.
    QCOMPARE(g.box.topLeft(), QPoint(440, int(std::nearbyint((1024 - g.box.height()) / 2.0))));
  }

  void placementStaysOnScreen_data() {
    QTest::addColumn<int>("textHeight");
    QTest::addColumn<int>("offsetX");
    QTest::addColumn<int>("expectLeft");
    QTest::addColumn<int>("expectTop");
    // In the expect columns, -1 means "do not check". Text 2000 high pins the top to 0. An x
    // offset of 1250 pushes the box back so its left edge is 1279 minus its width.
    QTest::newRow("taller than the screen") << 2000 << kAutomatic << -1 << 0;
    QTest::newRow("pushed off the right edge") << 10 << 1250 << 1280 - 1 - 0 << -1;
  }
  void placementStaysOnScreen() {
    QFETCH(int, textHeight);
    QFETCH(int, offsetX);
    QFETCH(int, expectLeft);
    QFETCH(int, expectTop);
    MsgBoxSettings s;
    s.offsetX = offsetX;
    MsgBoxMetrics m;
    m.frame = FrameSize(TMVclDesign::mvShape, 8, 2);
    m.screen = QSize(1280, 1024);
    m.titleWidth = 60;
    m.titleHeight = 38;
    m.captionWidths = {20};
    m.textHeightFor = [textHeight](int) { return textHeight; };
    const MsgBoxGeometry g = LayoutMsgBox(m, s);
    if (expectTop >= 0) QCOMPARE(g.box.top(), expectTop);
    if (expectLeft >= 0) QCOMPARE(g.box.left(), expectLeft - g.box.width());
    QVERIFY(g.box.left() >= 0 && g.box.top() >= 0);
  }

  // The core asks through its interaction interface; the kit's box answers with the
  // index of the button.
  void coreQuestionsAppearInTheBox() {
    // Through the interaction interface the answer is the index of the button. No gives 1. Esc
    // gives 2 when a cancel button exists, and 1 (No) when it does not.
    KitInteraction kit;
    SetInteraction(&kit);
    QString seenText;
    WhenBoxShows([&](TMsgBox* box) {
      seenText = box->TextLabel()->text();
      QTest::mouseClick(ButtonCaptioned(box, "No"), Qt::LeftButton);
    });
    QCOMPARE(Interaction().MsgBox("Velmora", "use them?", {"yes", "no"}, MsgSound::Question), 1);
    QCOMPARE(seenText, QString("use them?"));
    WhenBoxShows([&](TMsgBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    QCOMPARE(Interaction().MsgBox("Velmora", "reprocess?", {"yes", "no", "cancel"}, MsgSound::Question), 2);
    WhenBoxShows([&](TMsgBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    QCOMPARE(Interaction().MsgBox("Velmora", "more than 10?", {"yes", "no"}, MsgSound::Question), 1);
  }

  void errorBoxClosesWithEscAndGivesTheFocusBack() {
    KitInteraction kit;
    SetInteraction(&kit);
    QWidget w;
    auto* field = new QLineEdit(&w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    field->setFocus();
    QString text;
    WhenBoxShows([&](TMsgBox* box) {
      text = box->TextLabel()->text();
      QTest::keyClick(box, Qt::Key_Escape);
    });
    // A 1000-character message is cut to 456 characters plus "...". The key mode stays 0, and the
    // focus goes back to the field that had it.
    ShowErrorBox(std::string(1000, 'a'));
    QCOMPARE(text.size(), 456 + 3);
    QVERIFY(text.endsWith("..."));
    QCOMPARE(MsgBoxOptions().keyMode, 0);
    QTRY_VERIFY(field->hasFocus());
  }

  // An exception that escapes a slot is shown in the box and the loop goes on.
  void exceptionInASlotIsShownAndTheLoopGoesOn() {
    KitInteraction kit;
    SetInteraction(&kit);
    QString text;
    WhenBoxShows([&](TMsgBox* box) {
      text = box->TextLabel()->text();
      QTest::mouseClick(ButtonCaptioned(box, "OK"), Qt::LeftButton);
    });
    bool later = false;
    // The exception escapes a timer slot. The leading 313 becomes the error code and is shown as
    // "(Code: 313)" after the text. The later timer still fires, which shows the event loop kept
    // running.
    QTimer::singleShot(0, [] { throw Exception("313 no mask available."); });
    QTimer::singleShot(20, [&later] { later = true; });
    QTRY_VERIFY(later);
    QVERIFY2(text.startsWith("no mask available.\r\n("), qPrintable(text));
    QVERIFY(text.contains("Code: 313)"));
    QCOMPARE(LastErrorCode(), 313);
  }
};

VELMORA_KIT_TEST(MsgBoxTest);

}  // namespace velmora

#include "msg_box_test.moc"
