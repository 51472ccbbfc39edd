// The progress bar as the engines use it: busy state, Esc, the end report.
#include "kit/progress_bar.h"

#include <QImage>
#include <QtTest>
#include <memory>

#include "kit/colors.h"
#include "kit/form.h"
#include "kit/keyboard_hook.h"
#include "kit_test.h"
#include "support/progress.h"

namespace velmora {

// Each test gets a new form with a progress bar as its child and a separate top-level window, so
// the tests can see which windows a running task disables.
class ProgressBarTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TMForm> main_;
  std::unique_ptr<QWidget> other_;
  TMProgressBar* bar_ = nullptr;

 private slots:
  // The test waits until the form is exposed so that key clicks reach it.
  void init() {
    main_ = std::make_unique<TMForm>();
    main_->resize(400, 100);
    bar_ = new TMProgressBar(main_.get());
    other_ = std::make_unique<QWidget>();
    main_->show();
    other_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
  }
  // The end report (-1) comes first so other windows are enabled again and the key hook is
  // removed. Resetting main_ then deletes bar_ with it.
  void cleanup() {
    bar_->Progress("", -1);
    other_.reset();
    main_.reset();
  }

  // A fraction of 0.5 shows the bar at position 50 with the text "50 % x". It disables every
  // window except the form and installs the key hook. The -1 report undoes all of this.
  void halfShowsTextAndDisablesOtherWindows() {
    QVERIFY(!bar_->isVisible());
    QCOMPARE(bar_->Progress("x", 0.5f), false);
    QVERIFY(bar_->isVisible());
    QCOMPARE(bar_->Position(), 50);
    QCOMPARE(bar_->Text(), QString("50 % x"));
    QVERIFY(bar_->Busy());
    QVERIFY(!other_->isEnabled());
    QVERIFY(main_->isEnabled());
    QVERIFY(KeyboardHookInstalled());
    QVERIFY(HookWarning().empty());

    QCOMPARE(bar_->Progress("", -1), false);
    QVERIFY(!bar_->isVisible());
    QVERIFY(other_->isEnabled());
    QVERIFY(!KeyboardHookInstalled());
  }

  void escMakesTheNextReportStop() {
    // After Esc, the next report returns true. The abort flag survives the end report and is
    // cleared only by ResetAbort.
    QCOMPARE(bar_->Progress("x", 0.5f), false);
    QTest::keyClick(main_.get(), Qt::Key_Escape);
    QCOMPARE(bar_->Progress("x", 0.6f), true);
    QVERIFY(bar_->Aborted());
    bar_->Progress("", -1);
    QVERIFY(bar_->Aborted());  // the end report leaves the answer
    bar_->ResetAbort();
    QVERIFY(!bar_->Aborted());
    // A new run starts clean even if Esc was seen before it.
    QCOMPARE(bar_->Progress("y", 0.1f), false);
  }

  // An engine loop through the core's progress type stops at the first report
  // after Esc and ends with -1.
  void engineReportsThroughTheCoreType() {
    // Steps 1 to 3 return false and are counted, and Esc follows step 3. The report for step 4
    // returns true and breaks the loop, so steps is 3.
    const velmora::Progress report = bar_->Reporter();
    int steps = 0;
    for (int i = 1; i <= 10; ++i) {
      if (ReportProgress(report, "grid mapping 24bit RGB", i / 10.0)) break;
      ++steps;
      if (i == 3) QTest::keyClick(main_.get(), Qt::Key_Escape);
    }
    ReportProgress(report, "", -1);
    QCOMPARE(steps, 3);
    QVERIFY(!bar_->isVisible());
    QVERIFY(other_->isEnabled());
  }

  // Reporting the same fraction again, and then 0.7 in the same run, does not disable the other
  // window a second time.
  void samePositionTwiceDoesNotBeginAgain() {
    bar_->Progress("x", 0.5f);
    other_->setEnabled(true);  // something re-enabled it meanwhile
    bar_->Progress("x", 0.5f);
    QVERIFY(other_->isEnabled());
    bar_->Progress("x", 0.7f);  // still busy: the list of disabled windows is not made again
    QVERIFY(other_->isEnabled());
  }

  void keyWatcherCanBeTestedAndRemoved() {
    // TestKeyboardHook leaves no hook installed. The callback counts F5 presses, and a second
    // removal fails because the hook is already gone.
    QVERIFY(TestKeyboardHook());
    QVERIFY(!KeyboardHookInstalled());
    int seen = 0;
    QVERIFY(InstallKeyboardHook([&seen](int message, int key) {
      seen += message == QEvent::KeyPress && key == Qt::Key_F5;
      return 0;
    }));
    QTest::keyClick(main_.get(), Qt::Key_F5);
    QCOMPARE(seen, 1);
    QCOMPARE(LastHookKey(), int(Qt::Key_F5));
    QVERIFY(RemoveKeyboardHook());
    QVERIFY(!RemoveKeyboardHook());
  }

  void textWithoutPercentage() {
    QCOMPARE(ProgressText(0.25f, "load image a.jpg", true), QString("25 % load image a.jpg"));
    // With the percentage turned off, only the text is returned.
    QCOMPARE(ProgressText(0.25f, "load image a.jpg", false), QString("load image a.jpg"));
    QCOMPARE(ProgressText(0.125f, "", true), QString("12 % "));  // 12.5 → 12 (ties to even)
  }

  void paintedBarFollowsTheFraction() {
    bar_->SetAutoHide(false);
    bar_->SetShowPerc(false);
    const QColor blue = bar_->ColorPBar();
    // Counts the pixels of exactly the bar colour along the middle row of the contents. Position
    // 50 fills half the contents width, using integer division.
    auto doneWidth = [&] {
      const QImage img = bar_->grab().toImage();
      int n = 0;
      const int y = bar_->contentsRect().center().y();
      for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y) == blue;
      return n;
    };
    bar_->SetPosition(0);
    QCOMPARE(doneWidth(), 0);
    bar_->SetPosition(50);
    QCOMPARE(doneWidth(), bar_->contentsRect().width() / 2);
  }
};

VELMORA_KIT_TEST(ProgressBarTest);

}  // namespace velmora

#include "progress_bar_test.moc"
