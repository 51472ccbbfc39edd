// The value editor: formats and input of every kind, typing, Enter and the range,
// choices, display-only editors.
#include "kit/edit.h"

#include <QApplication>
#include <QListWidget>
#include <QtTest>

#include "kit/data_format.h"
#include "kit/form.h"
#include "kit_test.h"

Q_DECLARE_METATYPE(velmora::TDataSpec)

namespace velmora {

// init gives each test a new, shown and active form, and cleanup destroys it. Editors made by
// NewEdit are children of the form, so they go with it.
class EditTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TMForm> form_;

  // Spreads editors over five rows 30 px apart, chosen by how many children the form has, so
  // editors in one test do not sit on top of each other.
  TMEdit* NewEdit(TDataSpec kind) {
    auto* e = new TMEdit(form_.get());
    e->SetDataSpec(kind);
    e->move(80, 20 + 30 * int(form_->children().size() % 5));
    e->show();
    return e;
  }

 private slots:
  // Runs before each test. Waiting for the window to be exposed and activating it lets the focus
  // and key tests below work.
  void init() {
    form_ = std::make_unique<TMForm>();
    form_->resize(400, 300);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    form_->activateWindow();
  }
  void cleanup() { form_.reset(); }

  // The length pads integers with zeros after the sign: -7 gives "-007". Hex uses upper case, and
  // bits of length 0 give an empty text. A word shows -1 as the unsigned 32-bit value. For fixed,
  // the length is the number of decimals, and 0 gives two. Eng3 keeps three decimals and an
  // exponent that is a multiple of three: 0.5 gives "500.000e-03".
  void formatData_data() {
    QTest::addColumn<TDataSpec>("kind");
    QTest::addColumn<int>("len");
    QTest::addColumn<int>("i");
    QTest::addColumn<double>("r");
    QTest::addColumn<QString>("shown");
    QTest::newRow("integer 7 len 3") << TDataSpec::dsInteger << 3 << 7 << 0.0 << "007";
    QTest::newRow("integer -7 len 3") << TDataSpec::dsInteger << 3 << -7 << 0.0 << "-007";
    QTest::newRow("hex 255 len 4") << TDataSpec::dsHex << 4 << 255 << 0.0 << "00FF";
    QTest::newRow("bits 5 len 4") << TDataSpec::dsBits << 4 << 5 << 0.0 << "0101";
    QTest::newRow("bits len 0") << TDataSpec::dsBits << 0 << 5 << 0.0 << "";
    QTest::newRow("word -1") << TDataSpec::dsWord << 0 << -1 << 0.0 << "4294967295";
    QTest::newRow("fixed len 0") << TDataSpec::dsFixed << 0 << 0 << 5.0 << "5.00";
    QTest::newRow("fixed len 1") << TDataSpec::dsFixed << 1 << 0 << 5.0 << "5.0";
    QTest::newRow("eng 1234.5") << TDataSpec::dsEng3 << 0 << 0 << 1234.5 << "1.234e+03";
    QTest::newRow("eng 0.5") << TDataSpec::dsEng3 << 0 << 0 << 0.5 << "500.000e-03";
    QTest::newRow("eng -1.5") << TDataSpec::dsEng3 << 0 << 0 << -1.5 << "-1.500e+00";
    QTest::newRow("eng 0") << TDataSpec::dsEng3 << 0 << 0 << 0.0 << "0.000e+00";
    QTest::newRow("eng 1000") << TDataSpec::dsEng3 << 0 << 0 << 1000.0 << "1.000e+03";
    QTest::newRow("float") << TDataSpec::dsFloat << 0 << 0 << 0.1 << "0.1";
  }
  void formatData() {
    QFETCH(TDataSpec, kind);
    QFETCH(int, len);
    QFETCH(int, i);
    QFETCH(double, r);
    QFETCH(QString, shown);
    // Both fields are set because FormatData picks i or r by the kind.
    DataValue v;
    v.i = i;
    v.r = r;
    QCOMPARE(QString::fromStdString(FormatData(v, kind, len)), shown);
  }

  // errorPos 0 means success. Otherwise it is the 1-based position of the first bad character:
  // "1-2" gives 2 because a minus is allowed only first, and "1.2.3" gives 4. Blanks alone give 0,
  // and blanks inside bits are skipped: "0 101" gives 5.
  void parseData_data() {
    QTest::addColumn<TDataSpec>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("errorPos");
    QTest::addColumn<double>("value");
    QTest::newRow("integer") << TDataSpec::dsInteger << "-42" << 0 << -42.0;
    QTest::newRow("integer letter") << TDataSpec::dsInteger << "1a" << 2 << 0.0;
    QTest::newRow("integer inner minus") << TDataSpec::dsInteger << "1-2" << 2 << 0.0;
    QTest::newRow("integer blanks only") << TDataSpec::dsInteger << "   " << 0 << 0.0;
    QTest::newRow("word minus") << TDataSpec::dsWord << "-1" << 1 << 0.0;
    QTest::newRow("bits") << TDataSpec::dsBits << "0 101" << 0 << 5.0;
    QTest::newRow("bits two") << TDataSpec::dsBits << "102" << 3 << 0.0;
    QTest::newRow("hex lower") << TDataSpec::dsHex << "0ff" << 0 << 255.0;
    QTest::newRow("hex g") << TDataSpec::dsHex << "fg" << 2 << 0.0;
    QTest::newRow("fixed") << TDataSpec::dsFixed << "5.25" << 0 << 5.25;
    QTest::newRow("float exponent") << TDataSpec::dsFloat << "-1.5e-3" << 0 << -0.0015;
    QTest::newRow("float comma") << TDataSpec::dsFloat << "1,5" << 2 << 0.0;
    QTest::newRow("float two points") << TDataSpec::dsFixed << "1.2.3" << 4 << 0.0;
  }
  void parseData() {
    QFETCH(TDataSpec, kind);
    QFETCH(QString, text);
    QFETCH(int, errorPos);
    QFETCH(double, value);
    const ParseResult r = ParseData(text.toStdString(), kind);
    QCOMPARE(r.errorPos, errorPos);
    // The value is checked only on success, taken from r for float kinds and from i otherwise.
    if (errorPos == 0) QCOMPARE(IsFloatKind(kind) ? r.value.r : double(r.value.i), value);
  }

  // An empty text is false and accepted. Matching is case-sensitive, so "Yes" is rejected and
  // gives false.
  void booleanInput_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("value");
    QTest::addColumn<bool>("ok");
    QTest::newRow("empty") << "" << false << true;
    QTest::newRow("yes") << "yes" << true << true;
    QTest::newRow("X") << "X" << true << true;
    QTest::newRow("false") << "false" << false << true;
    QTest::newRow("no") << "no" << false << true;
    QTest::newRow("Yes is not yes") << "Yes" << false << false;
  }
  void booleanInput() {
    QFETCH(QString, text);
    QFETCH(bool, value);
    QFETCH(bool, ok);
    const ParseResult r = ParseData(text.toStdString(), TDataSpec::dsTrueFalse);
    QCOMPARE(r.value.b, value);
    QCOMPARE(r.errorPos == 0, ok);
  }

  // The bad character stays in the text but is selected. The value keeps what "1" gave.
  void typingABadCharacterSelectsIt() {
    TMEdit* e = NewEdit(TDataSpec::dsInteger);
    e->setFocus();
    QTRY_VERIFY(e->hasFocus());
    e->selectAll();
    QTest::keyClicks(e, "1a");
    QCOMPARE(e->DatI(), 1);  // the value as before the "a"
    QCOMPARE(e->selectedText(), QString("a"));
    QCOMPARE(e->selectionStart(), 1);
  }

  // Typing does not clamp. Return clamps 300 to the maximum of 250, rewrites the text and emits
  // Returned.
  void enterAboveMaximumClamps() {
    TMEdit* e = NewEdit(TDataSpec::dsInteger);
    e->SetMinimum(0);
    e->SetMaximum(250);
    int returns = 0;
    connect(e, &TMEdit::Returned, [&] { ++returns; });
    e->setFocus();
    QTRY_VERIFY(e->hasFocus());
    e->selectAll();
    QTest::keyClicks(e, "300");
    QCOMPARE(e->DatI(), 300);  // typing does not clamp yet
    QTest::keyClick(e, Qt::Key_Return);
    QCOMPARE(e->DatI(), 250);
    QCOMPARE(e->text(), QString("250"));
    QVERIFY(returns >= 1);
  }

  // With no minimum or maximum set, any value is kept. Committing blank text succeeds and stores
  // 0.
  void noRangeAcceptsAnything() {
    TMEdit* e = NewEdit(TDataSpec::dsInteger);
    e->SetDatI(-123456);
    QCOMPARE(e->DatI(), -123456);
    e->setText("   ");
    QVERIFY(e->CommitText(e->text()));
    QCOMPARE(e->DatI(), 0);  // a blank numeric editor holds 0
  }

  // A click, a double click, Return and Space each leave the check flipped from the step before.
  // Its width is the width of "X", plus the frame on both sides, plus 4.
  void checkBoxTogglesAndIsSquare() {
    TMEdit* e = NewEdit(TDataSpec::dsCheck);
    QCOMPARE(e->text(), QString(""));
    QTest::mouseClick(e, Qt::LeftButton);
    QCOMPARE(e->DatB(), true);
    QCOMPARE(e->text(), QString("X"));
    QTest::mouseDClick(e, Qt::LeftButton);
    QCOMPARE(e->DatB(), false);
    QTest::keyClick(e, Qt::Key_Return);
    QCOMPARE(e->DatB(), true);
    QTest::keyClick(e, Qt::Key_Space);
    QCOMPARE(e->DatB(), false);
    const FrameThickness f = e->Frame().Thickness();
    QCOMPARE(e->width(),
             QFontMetrics(e->font()).horizontalAdvance("X") + 2 * f.fx + 4);  // + the edit's inner margins
  }

  // With the decimal point position set to 30, the text is padded so the point falls at or past 30
  // px. "5.5" and "123.5" then line up to within one space width, and the padding does not change
  // the value.
  void decimalPointsLineUp() {
    TMEdit* a = NewEdit(TDataSpec::dsFixed);
    TMEdit* b = NewEdit(TDataSpec::dsFixed);
    a->SetDataLen(1);
    b->SetDataLen(1);
    a->SetDecPointPos(30);
    b->SetDecPointPos(30);
    a->SetDatR(5.5);
    b->SetDatR(123.5);
    const QFontMetrics fm(a->font());
    const auto dotX = [&](TMEdit* e) { return fm.horizontalAdvance(e->text().left(e->text().indexOf('.'))); };
    QVERIFY(dotX(a) >= 30 && dotX(b) >= 30);
    QVERIFY(qAbs(dotX(a) - dotX(b)) < fm.horizontalAdvance(' '));
    QCOMPARE(a->DatR(), 5.5);
  }

  // A display-only editor is skipped by Tab and does not keep the focus when it is given directly.
  void displayOnlyPassesTheFocusOn() {
    TMEdit* a = NewEdit(TDataSpec::dsText);
    TMEdit* shown = NewEdit(TDataSpec::dsText);
    TMEdit* b = NewEdit(TDataSpec::dsText);
    QWidget::setTabOrder(a, shown);
    QWidget::setTabOrder(shown, b);
    shown->SetDisplayOnly(true);
    a->setFocus();
    QTRY_VERIFY(a->hasFocus());
    QTest::keyClick(a, Qt::Key_Tab);
    QTRY_VERIFY(b->hasFocus());
    shown->setFocus();
    QTRY_VERIFY(!shown->hasFocus());
  }

  // Return or Space opens the drop list. Escape closes it and leaves the text as it was. Clicking
  // the second item sets "tiff" and closes the list.
  void pickingAChoice() {
    TMEdit* e = NewEdit(TDataSpec::dsText);
    e->SetSelectList({"jpg", "tiff", "bmp"});
    e->setText("jpg");
    e->CommitText("jpg");
    e->setFocus();
    QTRY_VERIFY(e->hasFocus());
    QTest::keyClick(e, Qt::Key_Return);
    QVERIFY(e->MenuOpen());
    QListWidget* list = e->DropList();
    QVERIFY(list->isVisible());
    QTest::keyClick(list, Qt::Key_Escape);  // no choice: the text stays
    QVERIFY(!e->MenuOpen());
    QCOMPARE(e->text(), QString("jpg"));
    QTest::keyClick(e, Qt::Key_Space);
    QVERIFY(list->isVisible());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    QCOMPARE(e->text(), QString("tiff"));
    QVERIFY(!list->isVisible());
  }
};

VELMORA_KIT_TEST(EditTest);

}  // namespace velmora

#include "edit_test.moc"
