// The slider's mid-point mapping and its binding to the value editor.
#include "kit/slider.h"

#include <QtTest>

#include "kit/edit.h"
#include "kit/form.h"
#include "kit/mid_curve.h"
#include "kit_test.h"
#include "support/exception.h"

namespace velmora {

class SliderTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TMForm> form_;

 private slots:
  // Each test gets a fresh shown form; widgets created with it as parent are deleted with it in
  // cleanup.
  void init() {
    form_ = std::make_unique<TMForm>();
    form_->resize(400, 200);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  void cleanup() { form_.reset(); }

  void midMapping_data() {
    QTest::addColumn<double>("minV");
    QTest::addColumn<double>("mid");
    QTest::addColumn<double>("maxV");
    QTest::addColumn<double>("pos");
    QTest::addColumn<double>("value");
    // The mid position is (1 + 100) / 2 = 50.5, so the curve runs through (1, 1), (50.5, 49.5) and
    // (100, 100).
    QTest::newRow("plain parabola, min") << 1.0 << 49.5 << 100.0 << 1.0 << 1.0;
    QTest::newRow("plain parabola, middle") << 1.0 << 49.5 << 100.0 << 50.5 << 49.5;
    QTest::newRow("plain parabola, max") << 1.0 << 49.5 << 100.0 << 100.0 << 100.0;
    QTest::newRow("split, straight lower end") << 1.0 << 20.0 << 99.0 << 1.0 << 1.0;
    // The mid position is (1 + 99) / 2 = 50 and the lower part is a line of slope 19 / 49.
    // Position 30 is 20 below it, giving about 12.24.
    QTest::newRow("split, straight part") << 1.0 << 20.0 << 99.0 << 30.0 << 20 + 19.0 / 49 * -20;
    // The upper parabola joins (50, 20) to (99, 99). Using the coefficients checked in splitCases,
    // 74.5 gives 106844.5 / 2401 = 44.5.
    QTest::newRow("split, upper parabola") << 1.0 << 20.0 << 99.0 << 74.5 << 44.5;
    QTest::newRow("split, max") << 1.0 << 20.0 << 99.0 << 99.0 << 99.0;
    QTest::newRow("split from 0") << 0.0 << 20.0 << 99.0 << 30.0 << 20 / 49.5 * 30;
    QTest::newRow("split from 0, max") << 0.0 << 20.0 << 99.0 << 99.0 << 99.0;
    QTest::newRow("middle mid is identity") << 0.0 << 50.0 << 100.0 << 37.0 << 37.0;
    // A high mid makes the upper part straight: slope 10 / 50 from (50, 90), so 75 gives 95.
    QTest::newRow("high mid, straight upper") << 0.0 << 90.0 << 100.0 << 75.0 << 90 + 10 / 50.0 * 25;
  }
  void midMapping() {
    QFETCH(double, minV);
    QFETCH(double, mid);
    QFETCH(double, maxV);
    QFETCH(double, pos);
    QFETCH(double, value);
    const MidCurve c = BuildMidCurve(minV, mid, maxV);
    QVERIFY2(qAbs(c.ValueFromPos(float(pos)) - value) < 2e-3,
             qPrintable(QString::number(c.ValueFromPos(float(pos)))));
    // The inverse must map the value back to the same position.
    QVERIFY(qAbs(c.PosFromValue(float(value)) - pos) < 2e-3);  // and back
  }

  void splitCases() {
    const MidCurve c = BuildMidCurve(1, 20, 99);
    QVERIFY(c.split);
    QVERIFY(c.straightLower);
    // These coefficients give 48020 / 2401 = 20 at position 50 and 237699 / 2401 = 99 at position
    // 99.
    QVERIFY(qAbs(c.a - 60.0f / 2401) < 1e-6);
    QVERIFY(qAbs(c.b - -5069.0f / 2401) < 1e-4);
    QVERIFY(qAbs(c.c - 151470.0f / 2401) < 1e-2);
    QVERIFY(!BuildMidCurve(1, 49.5, 100).split);
    // A mid exactly halfway between the ends leaves no curvature.
    QCOMPARE(BuildMidCurve(0, 50, 100).a, 0.0f);
  }

  void badRanges() {
    // The cases are an empty range, a reversed range and a mid above the maximum.
    for (const auto& [lo, mid, hi] : {std::tuple{5.0, 5.0, 5.0}, {10.0, 5.0, 0.0}, {0.0, 120.0, 100.0}}) {
      try {
        BuildMidCurve(lo, mid, hi);
        QFAIL("no error");
      } catch (const Exception& e) {
        QVERIFY(QString(e.what()).startsWith("bad ranges for Slider:\r\nMin: "));
      }
    }
    try {
      BuildMidCurve(0, 120, 100);
    } catch (const Exception& e) {
      // The message lists each bound with one decimal on its own CRLF-ended line.
      QCOMPARE(QString(e.what()),
               QString("bad ranges for Slider:\r\nMin: 0.0\r\nMid: 120.0\r\nMax: 100.0\r\n"));
    }
  }

  // The program's contrast-limit slider: fixed point, 1 / 20 / 99, designed value 5.
  void designedValueOnTheStraightPart() {
    auto* s = new TMSlider(form_.get());
    auto* e = new TMEdit(form_.get());
    s->SetDataSpec(TMSliderDataSpec::slFixed);
    s->SetMin(1);
    s->SetMax(99);
    s->SetMid(20);
    QVERIFY(s->UseMid());
    s->SetEdit(e);
    QCOMPARE(e->Slider(), s);
    QCOMPARE(e->DataSpec(), TDataSpec::dsFixed);
    e->SetInitialText("5");
    const double p = s->DefaultValue();
    // Inverting the straight part for value 5 gives 50 - (20 - 5) * 49 / 19.
    QVERIFY(qAbs(p - (50 - 15.0 * 49 / 19)) < 1e-3);  // ≈ 11.32
    s->SetPosition(p);
    // Fixed data spec shows two decimals.
    QCOMPARE(e->text(), QString("5.00"));
  }

  void midOutsideTheRangeLeavesItLinear() {
    TMSlider s;
    s.SetMid(-1);
    QVERIFY(!s.UseMid());
    s.SetUseMid(true);
    // A mid outside the range cannot be switched on.
    QVERIFY(!s.UseMid());
    s.SetPosition(70);
    QCOMPARE(s.Position(), 70.0);
    s.SetMid(20);
    QVERIFY(s.UseMid());
    s.SetPosition(70);
    QVERIFY(s.Position() != 70.0);  // the value at position 70
    // Position() reports the mapped value while InternalPosition() keeps the raw one.
    QCOMPARE(s.InternalPosition(), 70.0);
  }

  void rightArrowAtMaxFiresNothing() {
    auto* s = new TMSlider(form_.get());
    s->show();
    s->SetPosition(100);
    int changes = 0;
    connect(s, &TMSlider::Changed, [&] { ++changes; });
    s->setFocus();
    QTest::keyClick(s, Qt::Key_Right);
    QCOMPARE(s->Position(), 100.0);
    // At the maximum the right arrow neither moves the slider nor emits Changed.
    QCOMPARE(changes, 0);
    QTest::keyClick(s, Qt::Key_Left);
    QCOMPARE(s->Position(), 99.0);
    QCOMPARE(changes, 1);
    QTest::keyClick(s, Qt::Key_PageDown);
    // The arrow keys step by 1 and PageDown by 10.
    QCOMPARE(s->Position(), 89.0);
  }

  void editorAndSliderFollowEachOther() {
    auto* s = new TMSlider(form_.get());
    auto* e = new TMEdit(form_.get());
    s->setGeometry(10, 10, 200, 18);
    e->move(220, 10);
    s->SetMax(250);
    e->SetSlider(s);
    QCOMPARE(s->Edit(), e);
    QCOMPARE(e->Maximum(), 250.0);
    s->show();
    e->show();
    e->setFocus();
    QTRY_VERIFY(e->hasFocus());
    e->selectAll();
    QTest::keyClicks(e, "300");
    QTest::keyClick(e, Qt::Key_Return);
    // The editor clamps the input to the slider's maximum on Return and passes it on to the
    // slider.
    QCOMPARE(e->text(), QString("250"));
    QCOMPARE(s->Position(), 250.0);
    QCOMPARE(s->ThumbRect().right(), s->BarRect().right() - 1);  // the thumb at the right end
    s->SetPosition(40);
    QCOMPARE(e->DatI(), 40);
    QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(s->BarRect().left() + s->BarRect().width() / 2, 9));
    // A click at the bar's horizontal middle gives half of 250.
    QCOMPARE(e->DatI(), 125);
  }

  void emptyRangeKeepsTheThumb() {
    TMSlider s;
    s.resize(200, 18);
    s.SetMax(0);
    const QRect before = s.ThumbRect();
    s.SetPosition(5);
    // With no range, a new position cannot move the thumb.
    QCOMPARE(s.ThumbRect(), before);
  }
};

VELMORA_KIT_TEST(SliderTest);

}  // namespace velmora

#include "slider_test.moc"
