// The main window driven like a user: start-up, "start" on each page, the live
// re-runs, the recent list, the save names, the layout and the settings kept
// from one start to the next; and the window's results equal velmora-cli's.
#include "app/main_form.h"

#include <QClipboard>
#include <QSet>
#include <QtTest>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/app_strings.h"
#include "app/batch_page.h"
#include "app/mask_page.h"
#include "app/options_dialog.h"
#include "app/regions_page.h"
#include "common/bitmap_fixtures.h"
#include "common/mouse_events.h"
#include "common/qt_test_registry.h"
#include "common/temp_dir.h"
#include "imaging/image_io.h"
#include "kit/msg_box_layout.h"
#include "regional_mapping/mask_model.h"
#include "support/files.h"
#include "support/memory_limit.h"
#include "support/string_utils.h"
#include "window_harness.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::Harness;
using test::ResultCounter;

// Each slot builds its own Harness. Tests that check a second start pass one TempDir's path to two
// harnesses in turn, closing the first window before the second is built.
class MainFormTest : public QObject {
  Q_OBJECT
 private slots:
  void theViewMenuZoomsTheViewItWasOpenedOn() {
    Harness h;
    h.OpenPhoto("photo.png", 120, 90);
    // The context view is set to the left view, so the view-menu actions below act on it.
    h.form->SetContextView(h.form->MI1());
    auto run = [&](const char* item) {
      QAction* a = h.form->findChild<QAction*>(QString::fromLatin1(item));
      QVERIFY2(a, item);
      a->trigger();
    };
    // The expected zooms trace the menu's steps. zoomin goes 0.5 to 0.75 and 0.75 to 1.125 (times
    // 1.5), but from 1 it goes to 2, and zoomout from 2 gives 1 again.
    const std::pair<const char*, double> steps[] = {{"zoom0.5", 0.5}, {"zoomin", 0.75}, {"zoomin", 1.125},
                                                    {"zoom1", 1},     {"zoomin", 2},    {"zoomout", 1}};
    for (const auto& [item, zoom] : steps) {
      run(item);
      QCOMPARE(h.form->MI1()->Zoom(), zoom);
    }
    // autozoom switches zoom-to-fit on, and a fixed zoom such as zoom2 switches it off again.
    run("autozoom");
    QVERIFY(h.form->MI1()->AutoZoom());
    run("zoom2");
    QVERIFY(!h.form->MI1()->AutoZoom());
    run("center");  // the photo is smaller than the view: shown at 1:1
    QCOMPARE(h.form->MI1()->Zoom(), 1.0);
  }

  // A first start with no saved image: the built-in sample is written under the harness folder's
  // data/velmora, opened at its 2048 width, and the first hint is asked.
  void startUpWritesAndOpensTheSampleAndGivesTheFirstHint() {
    Harness h(true, {}, true);
    // Written from the copy built into the program into the user's data folder.
    const std::string sample = h.dir / "data/velmora/winter.jpg";
    QVERIFY(fs::is_regular_file(sample));
    QCOMPARE(h.form->Doc().SourcePath(), sample);
    QCOMPARE(h.form->MI1()->Picture().Width(), 2048);
    QCOMPARE(h.form->CurrentPage(), WindowPage::Method1);
    QTRY_VERIFY(!h.ui.asked.empty());
    QVERIFY(h.ui.asked[0].find("click the start button to see what Velmora does with your photograph.") !=
            std::string::npos);
    // The harness counts install prompts; exactly one is expected on this start.
    QCOMPARE(h.installQuestions, 1);
    QVERIFY(h.form->Settings().firstTime);  // "next time" asks again at the next start
    QVERIFY(h.form->EdImgInfo()->text().startsWith(" original: "));
  }

  // Start with no image loaded must ask for one and produce no result. The message is compared
  // whole, CRLF included.
  void startWithoutAnImageAsksForOne() {
    Harness h(false);
    h.form->ShowPage(WindowPage::Method1);
    h.Click(h.form->StartButton());
    QCOMPARE(h.ui.asked.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(h.ui.asked[0]),
             QStringLiteral("No source image found.\r\nPlease load an image first."));
    QVERIFY(h.form->MI2()->Picture().Empty());
  }

  void startOnTheMethod1PageShowsTheResultTheTimeAndTheInformation() {
    Harness h;
    QVERIFY(!h.OpenPhoto("small.png").empty());
    // Cell width 40 appears as the second field of the tag (M1|5|40|24RGB). The batch test shows
    // the first field following the contrast-limit slider.
    h.form->Slider(MethodParam::CellWidth).slider->SetValue(40);
    h.Click(h.form->StartButton());
    QCOMPARE(h.form->MI2()->ImageName(), QStringLiteral("result"));
    QCOMPARE(h.form->MI2()->Picture().Width(), 400);
    QVERIFY(h.form->EdStat()->text().endsWith(" sec"));
    QVERIFY(h.form->EdImgInfo()->text().startsWith(" original: "));
    QVERIFY(h.form->EdImgInfo()->text().contains("400 x 300, 24 bit, z: "));
    QCOMPARE(h.form->Doc().Tag(), std::string("(M1|5|40|24RGB)"));
    QVERIFY(!h.form->ProgressBar()->isVisible());
    QVERIFY(h.form->StartButton()->isEnabled());
  }

  // The mask button and the regions and mask page buttons appear only after a method-2 run. In the
  // tag (M2|140|2) the last field is the region count, 2 by default, as the later change to 3
  // shows.
  void startOnTheMethod2PageRunsMethod2AndShowsTheMaskCommands() {
    Harness h;
    h.OpenPhoto("small.png");
    QVERIFY(!h.form->MaskButton()->isVisible());
    h.Click(h.form->PageButton(WindowPage::Method2));
    QCOMPARE(h.form->CurrentPage(), WindowPage::Method2);
    h.Click(h.form->StartButton());
    QCOMPARE(h.form->Doc().Tag(), std::string("(M2|140|2)"));
    QVERIFY(h.form->EdStat()->text().contains(" sec, regions used: 2, free memory: "));
    QVERIFY(h.form->MaskButton()->isVisible() && h.form->MaskButton()->isEnabled());
    QVERIFY(h.form->PageButton(WindowPage::Regions)->isVisible());
    QVERIFY(h.form->PageButton(WindowPage::Mask)->isVisible());
    // The result view offers both; the document keeps them, the views show its
    // original and result without copies.
    const Document& doc = h.form->Doc();
    // ShowsShared checks that a view shows the document's own image object rather than a copy, for
    // the source, the result and the mask alike.
    QCOMPARE(h.form->StoredImageNames(h.form->MI2()), (std::vector<std::string>{"result", "mask"}));
    QVERIFY(h.form->MI2()->NamedImageNames().empty());
    QVERIFY(h.form->MI1()->ShowsShared(&doc.Source()));
    QVERIFY(h.form->MI2()->ShowsShared(&doc.Result()));
    h.form->ShowStoredImage(h.form->MI2(), "mask");
    QVERIFY(h.form->MI2()->ShowsShared(doc.Mask()));
    h.form->ShowStoredImage(h.form->MI2(), "result");
    QCOMPARE(h.form->MI2()->ImageName(), QStringLiteral("result"));
    QVERIFY(h.form->MI2()->ShowsShared(&doc.Result()));
    // The regions page shows the mask on the left and gives the original back.
    h.Click(h.form->PageButton(WindowPage::Regions));
    QCOMPARE(h.form->MI1()->ImageName(), QStringLiteral("mask"));
    QVERIFY(h.form->MI1()->ShowsShared(doc.Mask()));
    h.Click(h.form->PageButton(WindowPage::Method2));
    QVERIFY(h.form->MI1()->ShowsShared(&doc.Source()));
  }

  // Esc during a run, on either page, after a method-1 or a method-2 result:
  // the previous result, its tag and the mask stay, the status line says the
  // run was stopped, and the result saved afterwards is the previous one.
  void escDuringARunKeepsThePreviousResult() {
    Harness h;
    h.OpenPhoto("big.png", 1600, 1200);
    // The first run on the 1600x1200 photo sets up a method-1 result whose tag every case compares
    // against.
    h.Click(h.form->StartButton());  // method 1
    const std::string m1Tag = h.form->Doc().Tag();
    QCOMPARE(m1Tag, std::string("(M1|5|100|24RGB)"));
    const struct {
      WindowPage page;
      bool runMethod2First;
    } cases[] = {{WindowPage::Method2, false}, {WindowPage::Method1, false}, {WindowPage::Method2, true}};
    for (const auto& c : cases) {
      h.form->ShowPage(c.page);
      if (c.runMethod2First) h.Click(h.form->StartButton());
      const TIEBitmap before = h.form->Doc().Result();
      const std::string tag = h.form->Doc().Tag();
      const bool hadMask = h.form->Doc().Mask() != nullptr;
      // Esc while the run goes on: the window answers keys during a run.
      QTest::mouseClick(h.form->StartButton(), Qt::LeftButton);
      QVERIFY(h.form->Running());
      QTest::keyClick(h.form->StartButton(), Qt::Key_Escape);
      h.WaitForRun();
      QVERIFY(h.form->Doc().Result() == before);
      QCOMPARE(h.form->Doc().Tag(), tag);
      QCOMPARE(h.form->Doc().Mask() != nullptr, hadMask);
      QCOMPARE(h.form->MI2()->ImageName(), QStringLiteral("result"));
      QVERIFY(h.form->MI2()->ShowsShared(&h.form->Doc().Result()));
      QVERIFY2(h.form->EdStat()->text().endsWith("aborted."), qPrintable(h.form->EdStat()->text()));
      QVERIFY(!h.form->ProgressBar()->isVisible());
      QVERIFY(h.form->StartButton()->isEnabled());
    }
    // What Ctrl+S writes is the kept result, tagged as its own run.
    const std::string saved = h.dir / "kept.png";
    // dialogAnswers supplies the save dialog's file name, so Ctrl+S needs no user.
    h.dialogAnswers = {saved};
    QTest::keyClick(h.form, Qt::Key_S, Qt::ControlModifier);
    TIEBitmap file;
    ImageParams params;
    LoadImageFile(saved, file, params);
    QVERIFY(file == h.form->Doc().Result());
    // The saved file's software field must carry the tag of the result that was kept, not of the
    // stopped run.
    QVERIFY(params.software.find(h.form->Doc().Tag()) != std::string::npos);
  }

  // Ctrl+Q or any close during a run stops the run, then closes as a close
  // does: with the changed-mask question, and "cancel" keeps the window.
  void closingDuringARunStopsItAndThenCloses() {
    const struct {
      bool key;
      bool maskChanged;
    } cases[] = {{true, false}, {false, false}, {false, true}};
    // A fresh Harness per case, since each case closes its window.
    for (const auto& c : cases) {
      Harness h;
      h.OpenPhoto("big.png", 1600, 1200);
      if (c.maskChanged) {
        h.form->ShowPage(WindowPage::Method2);
        h.Click(h.form->StartButton());
        h.form->MI2()->SetMaskModified(true);
        h.ui.SetAnswers({2});  // "cancel"
        h.form->ShowPage(WindowPage::Method1);
      }
      h.form->activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(h.form));
      // Cleared so that only questions asked by the close are counted.
      h.ui.asked.clear();
      QTest::mouseClick(h.form->StartButton(), Qt::LeftButton);
      QVERIFY(h.form->Running());
      if (c.key)
        QTest::keyClick(h.form->StartButton(), Qt::Key_Q, Qt::ControlModifier);
      else
        h.form->close();
      h.WaitForRun();
      QVERIFY2(
          h.form->EdStat()->text().endsWith("aborted."),
          qPrintable(h.form->EdStat()->text() + QString::number(c.key) + QString::number(c.maskChanged)));
      // Only a changed mask brings the question, and the queued answer keeps the window open.
      // Without one, the window must close by itself.
      if (c.maskChanged) {
        QTRY_COMPARE(h.ui.asked.size(), std::size_t(1));
        QVERIFY(h.ui.asked[0].rfind("mask changed, ", 0) == 0);
        QVERIFY(h.form->isVisible());
      } else {
        QTRY_VERIFY(!h.form->isVisible());
      }
    }
  }

  // Ctrl+C on the result view puts the result's own pixels on the clipboard:
  // at 8 bits as they are, at 16 bits their high bytes.
  void copyPutsTheResultsPixelsOnTheClipboard() {
    Harness h;
    h.OpenPhoto("photo.png", 480, 360);
    // The same check runs at 8 bits and then at 16 bits per channel, switched through the 48-bit
    // check box.
    for (const bool sixteen : {false, true}) {
      h.form->ShowPage(WindowPage::Method1);
      h.form->Slider(MethodParam::CellWidth).slider->SetValue(40);
      h.form->CheckBox48()->SetDatB(sixteen);
      h.Click(h.form->StartButton());
      const TIEBitmap& result = h.form->Doc().Result();
      QCOMPARE(result.BitsPerChannel(), sixteen ? 16 : 8);
      h.form->SetContextView(h.form->MI2());
      h.form->activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(h.form));
      QTest::keyClick(h.form->MI2(), Qt::Key_C, Qt::ControlModifier);
      // Converted to RGB32 so that pixel() gives plain RGB, whatever format the clipboard holds.
      const QImage copied = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
      QCOMPARE(copied.size(), QSize(480, 360));
      // Every mismatching channel is counted, so a failure reports the total rather than the first
      // difference.
      int differing = 0;
      for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 480; ++x) {
          const QRgb c = copied.pixel(x, y);
          const int rgb[3] = {qRed(c), qGreen(c), qBlue(c)};
          for (int k = 0; k < 3; ++k) {
            // At 16 bits each channel is read as a uint16 from the scan line and shifted right by
            // 8: 0xABCD becomes 0xAB, that is 171.
            const int expected =
                sixteen ? reinterpret_cast<const std::uint16_t*>(result.ScanLine(y))[3 * x + k] >> 8
                        : result.ScanLine(y)[3 * x + k];
            if (rgb[k] != expected) ++differing;
          }
        }
      QCOMPARE(differing, 0);
    }
  }

  // Ctrl+1 … Ctrl+5 choose the pages as their buttons do, only while the
  // button is there; the view menu lists them with their keys.
  void ctrlAndANumberChooseThePages() {
    Harness h;
    h.OpenPhoto("photo.png", 480, 360);
    h.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(h.form));
    // Keys sent to the start button reach the window's page shortcuts.
    auto key = [&](Qt::Key k) { QTest::keyClick(h.form->StartButton(), k, Qt::ControlModifier); };
    key(Qt::Key_2);
    QCOMPARE(h.form->CurrentPage(), WindowPage::Method2);
    key(Qt::Key_3);  // no mask yet: no regions page
    QCOMPARE(h.form->CurrentPage(), WindowPage::Method2);
    // A method-2 run creates the mask, after which Ctrl+3 and Ctrl+4 can choose the regions and
    // mask pages.
    h.Click(h.form->StartButton());
    const std::pair<Qt::Key, WindowPage> steps[] = {{Qt::Key_3, WindowPage::Regions},
                                                    {Qt::Key_4, WindowPage::Mask},
                                                    {Qt::Key_5, WindowPage::Batch},
                                                    {Qt::Key_1, WindowPage::Method1}};
    for (const auto& [k, page] : steps) {
      key(k);
      QCOMPARE(h.form->CurrentPage(), page);
      QVERIFY(h.form->PageButton(page)->Down());
    }
    QAction* regions = h.form->findChild<QAction*>(QStringLiteral("page3"));
    QVERIFY(regions);
    QCOMPARE(regions->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_3));
    regions->trigger();
    QCOMPARE(h.form->CurrentPage(), WindowPage::Regions);

    // Tab reaches every page button shown; Space presses the one with the focus.
    h.form->ShowPage(WindowPage::Method1);
    h.form->StartButton()->setFocus();
    QSet<QWidget*> reached;
    // Sixty Tab presses are taken to pass each page button at least once; the set records every
    // widget that got the focus.
    for (int i = 0; i < 60; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      reached.insert(QApplication::focusWidget());
    }
    for (const WindowPage page :
         {WindowPage::Method1, WindowPage::Method2, WindowPage::Regions, WindowPage::Mask, WindowPage::Batch})
      QVERIFY2(reached.contains(h.form->PageButton(page)), qPrintable(QString::number(int(page))));
    h.form->PageButton(WindowPage::Method2)->setFocus();
    QTest::keyClick(h.form->PageButton(WindowPage::Method2), Qt::Key_Space);
    QCOMPARE(h.form->CurrentPage(), WindowPage::Method2);
  }

  // The open dialogs' titles, keys shown once in the menus, and the language
  // in use keeping its check mark.
  void dialogTitlesMenuKeysAndLanguageMark() {
    Harness h;
    std::vector<std::string> titles;
    // The open-dialog hooks are replaced to record the titles and return an empty name, so nothing
    // is opened.
    h.form->OpenImageDialog = [&](const std::string& title, const std::string&) {
      titles.push_back(title);
      return std::string();
    };
    h.form->OpenMaskDialog = h.form->OpenImageDialog;
    for (const char* name : {"open", "openmask"}) {
      QAction* a = h.form->findChild<QAction*>(QString::fromLatin1(name));
      QVERIFY2(a, name);
      // Each action is enabled by hand so that trigger() reaches its handler.
      a->setEnabled(true);
      a->trigger();
    }
    QCOMPARE(titles, (std::vector<std::string>{"open", "open mask"}));
    // Action name paired with whether its shortcut must show in context menus.
    const std::pair<const char*, bool> keys[] = {
        {"help", false}, {"open", false}, {"exit", true}, {"undo", true}};
    for (const auto& [name, shown] : keys)
      QCOMPARE(h.form->findChild<QAction*>(QString::fromLatin1(name))->isShortcutVisibleInContextMenu(),
               shown);

    QAction* english = h.form->findChild<QAction*>(QStringLiteral("english"));
    QVERIFY(english->isChecked());
    // Triggering the language already in use keeps its check mark and leaves the window open,
    // unlike a new language in the language test.
    english->trigger();
    QVERIFY(english->isChecked());
    QVERIFY(h.form->isVisible());
  }

  // The region button's number is white on a dark region colour, black on a light one.
  void theRegionButtonsNumberIsReadableOnItsColour() {
    Harness h;
    h.OpenPhoto("photo.png", 480, 360);
    h.form->Slider(MethodParam::Regions).slider->SetValue(4);
    h.form->ShowPage(WindowPage::Method2);
    h.Click(h.form->StartButton());
    h.Click(h.form->PageButton(WindowPage::Regions));
    RegionsPage& page = *h.form->Regions();
    auto* bar = qobject_cast<TMToolBar*>(page.RegionButton()->parentWidget());
    QVERIFY(bar);
    const RegionList& regions = h.form->Doc().Method2Session().Regions;
    bool dark = false, light = false;
    // A region counts as dark when the average of its R, G and B is below 100. For example,
    // (30+60+90)/3 = 60 is dark, and (200+150+100)/3 = 150 is light.
    for (int i = 0; i < static_cast<int>(regions.size()); ++i) {
      page.Panel()->SelectRegion(i);
      page.Panel()->ViewChanged();
      const TColor c = regions[static_cast<std::size_t>(i)]->Color;
      const bool isDark = (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3 < 100;
      (isDark ? dark : light) = true;
      QCOMPARE(bar->Look().text, isDark ? QColor(Qt::white) : QColor(Qt::black));
    }
    // The four regions of this photo must include both kinds, so both text colours are checked.
    QVERIFY(dark && light);
  }

  // "defaults" on the method-2 page re-runs whatever it moved back.
  void method2DefaultsBringBackTheDefaultResult() {
    Harness h;
    h.OpenPhoto("photo.png", 480, 360);
    h.form->ShowPage(WindowPage::Method2);
    h.Click(h.form->StartButton());
    const TIEBitmap atDefaults = h.form->Doc().Result();
    h.form->Slider(MethodParam::Method2HighShift).slider->SetValue(128);
    // Moving the high shift re-runs method 2 by itself; QTRY waits until the result differs from
    // the default one.
    QTRY_VERIFY(!h.form->Running() && !(h.form->Doc().Result() == atDefaults));
    QTRY_VERIFY(!h.form->ProgressBar()->isVisible());
    QWidget* page = h.form->Slider(MethodParam::Regions).slider->parentWidget();
    // The first TMButton on the sliders' page is taken as the defaults button.
    auto* defaults = page->findChild<TMButton*>();
    QVERIFY(defaults);
    h.Click(defaults);
    // After "defaults" the result must equal the first run's pixels, and the tag must be the
    // default one again.
    QTRY_VERIFY(!h.form->Running() && h.form->Doc().Result() == atDefaults);
    QCOMPARE(h.form->Doc().Tag(), std::string("(M2|140|2)"));
  }

  // Runs go on a worker thread: the views pan and zoom while one goes on, a
  // newer slider move outdates a live re-run, and a run that fails there shows
  // its reason and leaves the window ready.
  void theWindowAnswersWhileARunGoesOn() {
    Harness h;
    h.OpenPhoto("large.png", 3000, 2000);
    h.form->ShowPage(WindowPage::Method2);
    QTest::mouseClick(h.form->StartButton(), Qt::LeftButton);
    QVERIFY(h.form->Running());
    TZDImage* left = h.form->MI1();
    // Zoom and a drag on the left view during the run take effect at once, while Running() stays
    // true.
    left->SetZoom(2);
    const QPoint centre = left->contentsRect().center();
    test::Press(left, centre);
    test::Move(left, centre + QPoint(-50, -40), Qt::LeftButton);
    test::Release(left, centre + QPoint(-50, -40));
    QCOMPARE(left->Zoom(), 2.0);
    QVERIFY(left->XPan() != 0 && left->YPan() != 0);
    QVERIFY(h.form->Running());
    h.WaitForRun();
    QCOMPARE(h.form->Doc().Tag(), std::string("(M2|140|2)"));

    // Two moves in a row, the second while the first one's re-run may go on: the
    // result is the second's, as if it had been the only one.
    TMSlider* hi = h.form->Slider(MethodParam::Method2HighShift).slider;
    // 35 and then 60 in quick succession, the second possibly while the first re-run goes on; the
    // result is kept as the reference.
    hi->SetValue(35);
    QTRY_VERIFY_WITH_TIMEOUT(h.form->Running(), 10000);
    hi->SetValue(60);
    QTRY_VERIFY_WITH_TIMEOUT(!h.form->TimerGeneral().isActive() && !h.form->Running(), 60000);
    const TIEBitmap interrupted = h.form->Doc().Result();
    // The same two values, each waited out, must give identical pixels, so the interrupted re-run
    // left nothing behind.
    hi->SetValue(35);
    QTRY_VERIFY_WITH_TIMEOUT(!h.form->TimerGeneral().isActive() && !h.form->Running(), 60000);
    hi->SetValue(60);
    QTRY_VERIFY_WITH_TIMEOUT(!h.form->TimerGeneral().isActive() && !h.form->Running(), 60000);
    QVERIFY(h.form->Doc().Result() == interrupted);

    // A pasted mask of another size fails on the worker: its reason is shown
    // and the result stays.
    h.ui.asked.clear();
    // A 64x48 image on the clipboard is pasted onto the result view as a mask whose size differs
    // from the photo's.
    QGuiApplication::clipboard()->setImage(QImage(64, 48, QImage::Format_RGB888));
    QVERIFY(h.form->PasteImage(h.form->MI2()));
    h.form->ApplyMaskClicked();
    h.WaitForRun();
    QCOMPARE(h.ui.asked.size(), std::size_t(1));
    // The reason starts with code 314, the same code the next-start test shows for a mask that
    // does not fit.
    QVERIFY2(h.ui.asked[0].rfind("314 ", 0) == 0, h.ui.asked[0].c_str());
    QVERIFY(h.form->Doc().Result() == interrupted);
    QVERIFY(h.form->StartButton()->isEnabled());
    QVERIFY(!h.form->ProgressBar()->isVisible());
  }

  // While a live re-run goes on, every action that would change its input must be refused or
  // ignored. The poll tries them all once, on the first tick that finds the window running.
  void nothingChangesWhatARunReadsWhileItGoesOn() {
    Harness h;
    const std::string photo = h.OpenPhoto("big.png", 1600, 1200);
    const std::string other = h.dir / "other.png";
    SaveImageFile(other, test::Photo(300, 200), ImageParams{});
    h.Click(h.form->StartButton());  // a result to keep on screen during the next run
    QVERIFY(h.form->Doc().HasResult());
    const QString status = h.form->EdStat()->text();
    QGuiApplication::clipboard()->setImage(QImage(64, 48, QImage::Format_RGB888));
    // Tried while the re-run goes on.
    bool tried = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (tried || !h.form->Running()) return;
      tried = true;
      QVERIFY(!h.form->MI2()->Picture().Empty());
      QCOMPARE(h.form->EdStat()->text(), status);
      QVERIFY(!h.form->PasteImage(h.form->MI1()));
      QVERIFY(!h.form->PasteImage(h.form->MI2()));
      QVERIFY(!h.form->OpenImage(other, true));
      // Returns nothing to check; the source path compared after the run shows nothing was opened.
      h.form->OpenRecentEntry(0);
      QVERIFY(!h.form->OpenMask(other));
      QVERIFY(!h.form->ShowPage(WindowPage::Method2));
      // The batch page button pressed during the run must not go down, as checked after the run.
      QTest::mouseClick(h.form->PageButton(WindowPage::Batch), Qt::LeftButton);
      h.form->ShowOptions();
      QVERIFY(!h.form->OptionsDialog() || !h.form->OptionsDialog()->isVisible());
    });
    poll.start();
    h.form->Slider(MethodParam::CellWidth).slider->SetValue(80);  // the live re-run
    // Up to 30 s for the cell-width-80 re-run on the 1600x1200 photo, and for the poll to have
    // tried everything.
    QTRY_VERIFY_WITH_TIMEOUT(tried && !h.form->Running(), 30000);
    QCOMPARE(h.form->Doc().SourcePath(), photo);
    QCOMPARE(h.form->MI1()->Picture().Width(), 1600);
    QCOMPARE(h.form->CurrentPage(), WindowPage::Method1);
    QVERIFY(h.form->PageButton(WindowPage::Method1)->Down());
    QVERIFY(!h.form->PageButton(WindowPage::Batch)->Down());
    QVERIFY(!h.form->Doc().Method2Session().NamedImage("mask"));
    QCOMPARE(h.form->Doc().Tag(), std::string("(M1|5|80|24RGB)"));
  }

  // The window takes no picture that velmora-cli would refuse under the same
  // memory limit, and says why in the same words.
  void theWindowKeepsTheCommandLinesMemoryLimit() {
    Harness h;
    const std::string photo = h.dir / "wide.png";
    SaveImageFile(photo, test::Photo(1600, 1200), ImageParams{});
    const std::uint64_t before = ImageMemoryLimit();
    // 20 << 20 is 20971520 bytes (20 MiB), too little for a 1600x1200 picture.
    SetImageMemoryLimit(std::uint64_t(20) << 20);
    const bool opened = h.form->OpenImage(photo, true);
    // Restored before any check, since a failing QVERIFY returns from the slot and would leave the
    // limit lowered for later tests.
    SetImageMemoryLimit(before);
    QVERIFY(!opened);
    QCOMPARE(h.ui.asked.size(), std::size_t(1));
    QVERIFY2(h.ui.asked[0].find("not enough memory for 1600 \u00d7 1200") != std::string::npos,
             h.ui.asked[0].c_str());
    // The command line gets the same 20M limit and must exit with a non-zero status; its error
    // output is discarded.
    const std::string cli = ProgramFolder() + "velmora-cli enhance -q --memory-limit 20M '" + photo +
                            "' -o '" + (h.dir / "out.jpg") + "' 2>/dev/null";
    QVERIFY(std::system(cli.c_str()) != 0);
    // With the limit back, the same file opens.
    QVERIFY(h.form->OpenImage(photo, true));
  }

  // The box width is expected to be 400. A failed open must show exactly one box and play exactly
  // one sound.
  void anErrorSoundsOnceInABoxOfTheWindowsWidth() {
    Harness h;
    QCOMPARE(MsgBoxOptions().width, 400);
    const std::string broken = h.dir / "broken.jpg";
    SaveTextFile(broken, "not a photograph");
    QVERIFY(!h.form->OpenImage(broken, true));
    QCOMPARE(h.ui.boxes.size(), std::size_t(1));
    QCOMPARE(h.ui.Sounds(), 1);
  }

  void linkedViewsZoomAndPanTogetherUntilUnlinked() {
    test::TempDir folder;
    {
      // The first harness unlinks the views and closes; the second, on the same folder, must start
      // with LinkViews false.
      Harness h(true, folder.path());
      h.OpenPhoto("photo.png", 800, 600);
      h.Click(h.form->StartButton());
      h.form->activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(h.form));
      TZDImage *left = h.form->MI1(), *right = h.form->MI2();
      QVERIFY(h.form->LinkViews());
      left->SetZoom(2);
      // The zoom set on the left is mirrored to the right at once, and the pan follows after the
      // drag.
      QCOMPARE(right->Zoom(), 2.0);
      const QPoint centre = left->contentsRect().center();
      test::Press(left, centre);
      test::Move(left, centre + QPoint(-50, -40), Qt::LeftButton);
      test::Release(left, centre + QPoint(-50, -40));
      QVERIFY(left->XPan() != 0 && left->YPan() != 0);
      QCOMPARE(right->XPan(), left->XPan());
      QCOMPARE(right->YPan(), left->YPan());
      // The right view leads as well.
      right->SetZoom(4);
      QCOMPARE(left->Zoom(), 4.0);

      h.form->SetLinkViews(false);
      left->SetZoom(1);
      QCOMPARE(right->Zoom(), 4.0);
      h.form->close();
    }
    Harness h(true, folder.path());
    QVERIFY(!h.form->LinkViews());
  }

  void theCellWidthSliderFollowsThePictureAndKeepsTheUsersChoice() {
    Harness h;
    TMSlider* grids = h.form->Slider(MethodParam::CellWidth).slider;
    // 150 is chosen before any photo. The maximum then follows each picture while the choice of
    // 150 is remembered.
    grids->SetValue(150);
    h.OpenPhoto("small.png", 400, 300);  // (300 - 1) / 6 = 49 keeps 7 cells across
    QCOMPARE(grids->Max(), 49.0);
    QCOMPARE(grids->Position(), 49.0);
    h.Click(h.form->StartButton());
    QVERIFY(h.ui.asked.empty());
    QCOMPARE(h.form->Doc().Tag(), std::string("(M1|5|49|24RGB)"));
    h.OpenPhoto("large.png", 1300, 1000);
    // For 1300x1000, (1000 - 1) / 6 = 166, which admits 150 again, so the slider returns to it.
    QCOMPARE(grids->Max(), 166.0);
    QCOMPARE(grids->Position(), 150.0);
    // A picture too small for any cell width is refused with the reason.
    h.OpenPhoto("tiny.png", 50, 40);
    // A picture too small for any cell width collapses the range to one value.
    QCOMPARE(grids->Max(), grids->Min());
    h.Click(h.form->StartButton());
    QCOMPARE(h.ui.asked.size(), std::size_t(1));
    QVERIFY(h.ui.asked[0].find("is too small for any cell width") != std::string::npos);
    QVERIFY(!h.form->Doc().HasResult());
    h.form->close();
    // Settings keep 150, the user's choice, not the lower positions the smaller pictures forced.
    QCOMPARE(h.form->Settings().slGrids, 150);
  }

  void burstsOfHighShiftReRunOnceAndRegionsStartAnew() {
    Harness h;
    h.OpenPhoto("small.png");
    h.form->ShowPage(WindowPage::Method2);
    h.Click(h.form->StartButton());
    const int starts = h.form->StartsRun();
    ResultCounter counter;
    h.form->Doc().AddObserver(&counter);
    TMSlider* hi = h.form->Slider(MethodParam::Method2HighShift).slider;
    hi->SetValue(35);
    hi->SetValue(40);
    hi->SetValue(45);
    // The burst arms the timer instead of each move starting its own run.
    QVERIFY(h.form->TimerGeneral().isActive());
    QTRY_VERIFY_WITH_TIMEOUT(!h.form->TimerGeneral().isActive() && !h.form->Running(), 10000);
    // Whatever was still queued has run, and nothing armed another re-run.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY(!h.form->TimerGeneral().isActive() && !h.form->Running());
    // One result for three moves, without a new start: a high-shift change re-runs only part of
    // method 2.
    QCOMPARE(counter.results, 1);
    QCOMPARE(h.form->StartsRun(), starts);  // a partial re-run, not a new start
    QCOMPARE(h.form->Settings().hiShift, 45);

    // A regions change starts a full run, raising StartsRun by one and giving the tag (M2|140|3).
    h.form->Slider(MethodParam::Regions).slider->SetValue(3);
    QTRY_VERIFY_WITH_TIMEOUT(h.form->StartsRun() == starts + 1 && !h.form->Running(), 10000);
    QCOMPARE(h.form->Doc().Tag(), std::string("(M2|140|3)"));
    h.form->Doc().RemoveObserver(&counter);
  }

  // Before any method-2 result exists, a slider move neither arms the timer nor starts a run.
  void beforeAnyMethod2RunASliderMoveRunsNothing() {
    Harness h;
    h.form->ShowPage(WindowPage::Method2);
    h.form->Slider(MethodParam::Method2HighShift).slider->SetValue(50);
    QVERIFY(!h.form->TimerGeneral().isActive());
    QCOMPARE(h.form->StartsRun(), 0);
  }

  void theRecentListKeepsFifteenAndMovesAReopenedFileToTheTop() {
    Harness h;
    std::vector<std::string> files;
    // Sixteen files for a list capped at 15, so the first one added, r0, falls off the end.
    for (int i = 0; i < 16; ++i) files.push_back(h.dir.Write("r" + std::to_string(i) + ".jpg"));
    for (const std::string& f : files) h.form->AddRecent(f, "");
    QCOMPARE(h.form->Recent().size(), std::size_t(15));
    QCOMPARE(h.form->Recent().front(), files[15]);
    QVERIFY(std::find(h.form->Recent().begin(), h.form->Recent().end(), files[0]) == h.form->Recent().end());
    // Re-adding r5 moves it to the front without a duplicate, and the size stays 15.
    h.form->AddRecent(files[5], "");
    QCOMPARE(h.form->Recent().size(), std::size_t(15));
    QCOMPARE(h.form->Recent().front(), files[5]);
    QCOMPARE(std::count(h.form->Recent().begin(), h.form->Recent().end(), files[5]), 1);

    // A file deleted since: picking its entry says so, and the entry goes.
    fs::remove(files[5]);
    QMenu* recent = nullptr;
    // The recent menu is found by its resource title.
    for (QMenu* m : h.form->findChildren<QMenu*>())
      if (m->title() == QString::fromStdString(Res(rsItemRecent))) recent = m;
    QVERIFY(recent);
    const std::size_t asked = h.ui.asked.size();
    recent->actions().at(0)->trigger();
    QCOMPARE(h.ui.asked.size(), asked + 1);
    // The message is compared whole, code 523 and full path included; afterwards the entry and its
    // menu action are gone.
    QCOMPARE(h.ui.asked.back(), "523 File does not exist: " + files[5]);
    QCOMPARE(h.form->Recent().size(), std::size_t(14));
    QCOMPARE(std::count(h.form->Recent().begin(), h.form->Recent().end(), files[5]), 0);
    QCOMPARE(recent->actions().size(), 14);
  }

  void theSaveDialogProposesTheDerivedNameAndAsksBeforeOverwriting() {
    Harness h;
    const std::string out = h.dir.Folder("out");
    // Only the folder of the stored save name is kept. The file name becomes the photo's name plus
    // "_": beach.png gives beach_.jpg, while beach.TIF keeps .TIF.
    h.form->Settings().saveName = out + "/old_.jpg";
    h.dir.Folder("photos");
    h.OpenPhoto("photos/beach.png");
    QCOMPARE(h.form->ProposedResultName(), out + "/beach_.jpg");
    h.OpenPhoto("photos/beach.TIF");
    QCOMPARE(h.form->ProposedResultName(), out + "/beach_.TIF");

    h.form->Slider(MethodParam::CellWidth).slider->SetValue(40);
    h.Click(h.form->StartButton());
    // Typed without extension: ".jpg" is added. The second save meets the
    // file: "no" brings the dialog back, then "yes" overwrites.
    h.dialogAnswers = {out + "/typed"};
    QVERIFY(h.form->SaveResultFromMenu());
    QVERIFY(fs::is_regular_file(out + "/typed.jpg"));
    h.ui.asked.clear();
    h.dialogAnswers = {out + "/typed.jpg", out + "/typed.jpg"};
    // The answers are used in order: the first overwrite question gets 1 and the second gets 0,
    // which is why two questions are asked.
    h.ui.SetAnswers({1, 0});
    QVERIFY(h.form->SaveResultFromMenu());
    QCOMPARE(h.ui.asked.size(), std::size_t(2));
    QVERIFY(h.ui.asked[0].rfind("file exists: " + out + "/typed.jpg\r\ndo you want to overwrite it?", 0) ==
            0);
  }

  // Saving into a missing folder fails with one message and keeps the result, and a save to a
  // valid path then works.
  void aFailedSaveKeepsTheResultInTheWindow() {
    Harness h;
    h.OpenPhoto("small.png");
    h.form->Slider(MethodParam::CellWidth).slider->SetValue(40);
    h.Click(h.form->StartButton());
    h.ui.asked.clear();
    QVERIFY(!h.form->SaveResultAs(h.dir / "missing-folder/result.jpg"));
    QCOMPARE(h.ui.asked.size(), std::size_t(1));
    QVERIFY(h.form->Doc().HasResult());
    QVERIFY(h.form->SaveResultAs(h.dir / "result.jpg"));
  }

  // At 1600x700 the left view is expected to be 1106 pixels wide, and at 800x600 half the contents
  // width.
  void theLeftViewTakesAllButTheRightPanelOnWideWindows() {
    Harness h;
    h.form->resize(1600, 700);
    QCOMPARE(h.form->MI1()->width(), 1106);
    h.form->resize(800, 600);
    QCOMPARE(h.form->MI1()->width(), h.form->contentsRect().width() / 2);
  }

  void settingsWrittenAtShutdownComeBackAtTheNextStart() {
    using enum MethodParam;
    // One move per parameter, including the real-valued ContrastLimit at 7.5, so both the int and
    // double rows make a round trip.
    static constexpr std::pair<MethodParam, double> kMoves[] = {
        {ContrastLimit, 7.5}, {CellWidth, 200}, {Method1HighShift, 12}, {Method1LowShift, 44},
        {Regions, 4},         {Distance, 200},  {Method2HighShift, 55}, {Method2LowShift, 66}};
    test::TempDir folder;
    {
      Harness h(true, folder.path());
      for (const auto& [p, value] : kMoves) h.form->Slider(p).slider->SetValue(value);
      h.form->CheckBox48()->SetDatB(true);
      // Closing writes the settings; the second harness on the same folder reads them back.
      h.form->close();
    }
    Harness h(true, folder.path());
    for (const auto& [p, value] : kMoves) QCOMPARE(h.form->Slider(p).slider->Position(), value);
    QVERIFY(h.form->CheckBox48()->DatB());
    // No photo was opened, so the next start opens the sample written under the folder.
    QCOMPARE(h.form->Doc().SourcePath(), folder.path() + "/data/velmora/winter.jpg");
  }

  void theWindowsResultsAreTheCommandLinesByteForByte() {
    Harness h;
    const std::string photo = h.OpenPhoto("photo.png", 480, 360);
    h.form->Slider(MethodParam::CellWidth).slider->SetValue(40);
    // Slider position 25 corresponds to the command line's --high-shift 2.5 in the run below.
    h.form->Slider(MethodParam::Method1HighShift).slider->SetValue(25);
    h.Click(h.form->StartButton());
    QVERIFY(h.form->SaveResultAs(h.dir / "window1.png"));
    h.form->ShowPage(WindowPage::Method2);
    h.form->Slider(MethodParam::Distance).slider->SetValue(60);
    h.Click(h.form->StartButton());
    QVERIFY(h.form->SaveResultAs(h.dir / "window2.png"));

    const std::string cli = ProgramFolder() + "velmora-cli";
    const std::string run1 = cli + " enhance -q --method 1 --cell-width 40 --high-shift 2.5 '" + photo +
                             "' -o '" + (h.dir / "cli1.png") + "'";
    const std::string run2 =
        cli + " enhance -q --method 2 --distance 60 '" + photo + "' -o '" + (h.dir / "cli2.png") + "'";
    QCOMPARE(std::system(run1.c_str()), 0);
    QCOMPARE(std::system(run2.c_str()), 0);
    // Both pairs of files must match byte for byte, not just pixel for pixel.
    QVERIFY(test::ReadAll(h.dir / "window1.png") == test::ReadAll(h.dir / "cli1.png"));
    QVERIFY(test::ReadAll(h.dir / "window2.png") == test::ReadAll(h.dir / "cli2.png"));
  }

  void aBatchWithTextFilesAndACorruptImageListsTheErrors() {
    Harness h;
    const std::string src = h.dir.Folder("batch");
    SaveImageFile(src + "/good.png", test::Photo(500, 400), ImageParams{});
    h.dir.Write("batch/notes.txt", "not a picture");
    // Written with an explicit length of 15, so the string is taken exactly as given.
    h.dir.Write("batch/broken.jpg", std::string("\xFF\xD8\xFF\xE0 truncated", 15));
    // Moved and never started: the batch runs with what the sliders show.
    h.form->Slider(MethodParam::CellWidth).slider->SetValue(50);
    h.form->Slider(MethodParam::ContrastLimit).slider->SetValue(9);
    h.Click(h.form->PageButton(WindowPage::Batch));
    QCOMPARE(h.form->CurrentPage(), WindowPage::Batch);
    BatchPage& batch = *h.form->Batch();
    batch.Source()->setText(QString::fromStdString(src));
    batch.Target()->setText(QString::fromStdString(h.dir / "out"));
    // Alt+S ("start") runs the batch, also from a folder field.
    h.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(h.form));
    batch.Target()->setFocus();
    QTest::keyClick(batch.Target(), Qt::Key_S, Qt::AltModifier);
    // Up to 20 s for an error report to appear and for the batch to stop.
    QTRY_VERIFY_WITH_TIMEOUT(!batch.LastReport().errors.empty() && !batch.Running(), 20000);
    QVERIFY(fs::is_regular_file(h.dir / "out/good_1.jpg"));
    // The saved result carries contrast limit 9 and cell width 50, the values the sliders showed.
    QVERIFY(ImageSoftwareText(h.dir / "out/good_1.jpg").find("(M1|9|50|24RGB)") != std::string::npos);
    // Only broken.jpg is reported. The status counts 2 files, so notes.txt is neither processed
    // nor counted as an error.
    QCOMPARE(batch.LastReport().errors.size(), std::size_t(1));
    QVERIFY(batch.Memo()->toPlainText().startsWith("[broken.jpg]: "));
    QCOMPARE(h.form->CurrentPage(), WindowPage::Errors);
    QVERIFY(batch.ErrorsButton()->isEnabled());
    QVERIFY(std::find(h.ui.asked.begin(), h.ui.asked.end(), "some errors occurred processing the images!") !=
            h.ui.asked.end());
    QVERIFY(h.form->PageButton(WindowPage::Batch)->Down());
    QVERIFY(!h.form->ProgressBar()->isVisible());
    // The folders are kept for the next start.
    QCOMPARE(h.form->Settings().srcePath, src);
    QCOMPARE(batch.Status()->text(), QStringLiteral("done: 2 files, 1 errors"));
    // The error lines can be copied as text.
    batch.Memo()->setFocus();
    batch.Memo()->selectAll();
    QTest::keyClick(batch.Memo(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), batch.Memo()->toPlainText());
  }

  // The next start opens the last photo (into the recent list) and its mask;
  // a mask that no longer fits is refused at once, naming both sizes.
  void theNextStartOpensTheLastPhotoAndAFittingMask() {
    test::TempDir folder;
    const std::string photo = folder / "photo.png";
    // The mask name contains a space, so it goes through as one path.
    const std::string mask = folder / "photo mask.bmp";
    SaveImageFile(photo, test::Photo(400, 300), ImageParams{});
    TMBitmap saved;
    {
      Harness h(true, folder.path());
      QVERIFY(h.form->OpenImage(photo, true));
      h.form->ShowPage(WindowPage::Method2);
      h.Click(h.form->StartButton());
      // The mask is copied, so it can be compared after this window is gone.
      saved = *h.form->Doc().Mask();
      h.form->SaveMaskDialog = [&](const std::string&, const std::string&) { return mask; };
      QVERIFY(h.form->SaveMaskFromMenu());
      h.form->close();
    }
    {
      Harness h(true, folder.path());
      QCOMPARE(h.form->Doc().SourcePath(), photo);
      QVERIFY(h.form->Doc().Mask());
      QVERIFY(test::SameBits(*h.form->Doc().Mask(), saved));
      QVERIFY(!h.form->Recent().empty());
      QCOMPARE(RecentPath(h.form->Recent(), 0), photo);
      QVERIFY(h.ui.asked.empty());
      h.form->close();
    }
    // Overwriting the mask with a 40x30 image means it no longer fits the 400x300 photo.
    SaveImageFile(mask, test::Photo(40, 30), ImageParams{});
    Harness h(true, folder.path());
    QCOMPARE(h.form->Doc().SourcePath(), photo);
    QVERIFY(!h.form->Doc().Mask());
    QTRY_VERIFY(!h.ui.asked.empty());
    QCOMPARE(h.ui.asked[0],
             std::string(
                 "314 mask dimensions do not comply with original dimensions. (mask: 40 x 30, original: 400 "
                 "x 300)"));
  }

  void theBatchPageKeepsWhatWasTypedAndNeverShowsTheMask() {
    test::TempDir folder;
    {
      Harness h(true, folder.path());
      h.OpenPhoto("photo.png");
      h.form->ShowPage(WindowPage::Method2);
      h.Click(h.form->StartButton());
      h.Click(h.form->PageButton(WindowPage::Mask));
      h.Click(h.form->PageButton(WindowPage::Batch));
      QCOMPARE(h.form->CurrentPage(), WindowPage::Batch);
      // The batch page shows the result on the right, not the mask the mask page had up.
      QCOMPARE(h.form->MI2()->ImageName(), QStringLiteral("result"));
      BatchPage& batch = *h.form->Batch();
      batch.Source()->setText("/typed/source");
      batch.Method2()->SetDatB(false);
      h.Click(h.form->PageButton(WindowPage::Method1));
      h.Click(h.form->PageButton(WindowPage::Batch));
      QCOMPARE(batch.Source()->text(), QStringLiteral("/typed/source"));
      QVERIFY(!batch.Method2()->DatB());
      batch.Target()->setText("/typed/target");  // left at exit without leaving the page
      h.form->close();
    }
    Harness h(true, folder.path());
    QCOMPARE(h.form->Settings().srcePath, std::string("/typed/source"));
    QCOMPARE(h.form->Settings().trgtPath, std::string("/typed/target"));
    // The typed folders and the unchecked method 2 are read back on the next start.
    QVERIFY(!h.form->Settings().cbM2);
  }

  void theOptionsDialogChangesNothingUnlessConfirmed() {
    Harness h;
    const BatchOptions before = h.form->Settings().options;
    for (int way = 0; way < 3; ++way) {
      // ShowOptions returns only after the dialog closes, so the edits and the closing are queued
      // to run inside it. Ways 0, 1 and 2 are Cancel, Esc and a click on the logo.
      QTimer::singleShot(0, [&, way] {
        TOptionsDlg* d = h.form->OptionsDialog();
        d->Quality()->SetValue(95);
        d->Method1Suffix()->setText("_x");
        d->TargetFormat()->setText("tiff");
        if (way == 0) h.Click(d->CancelButton());
        if (way == 1) QTest::keyClick(d, Qt::Key_Escape);
        if (way == 2) QTest::mouseClick(d->Logo(), Qt::LeftButton);
      });
      h.form->ShowOptions();
      QCOMPARE(h.form->Settings().options.jpegQuality, before.jpegQuality);
      QCOMPARE(h.form->Settings().options.method1Ext, before.method1Ext);
      QCOMPARE(h.form->Settings().options.targetFormat, before.targetFormat);
    }
    TOptionsDlg* first = h.form->OptionsDialog();
    // The batch writes every format velmora-cli writes; the usual three come first.
    QCOMPARE(first->TargetFormat()->SelectList(),
             (QStringList{"jpg", "tiff", "bmp", "jpeg", "tif", "png", "webp", "avif", "jxl"}));
    QTimer::singleShot(0, [&] {
      TOptionsDlg* d = h.form->OptionsDialog();
      // The reused dialog must show the stored 70, not the 95 typed in the cancelled tries.
      QCOMPARE(d->QualityEdit()->DatI(), 70);  // shows the setting, not the last try
      d->TargetFormat()->setText("tiff");
      h.Click(d->OkButton());
    });
    h.form->ShowOptions();
    // The same dialog object is reused between calls.
    QCOMPARE(h.form->OptionsDialog(), first);  // one dialog, reused
    QCOMPARE(h.form->Settings().options.targetFormat, std::string("tiff"));
    QCOMPARE(h.form->Settings().options.jpegQuality, 70);  // OK without a change keeps 70
  }

  void theRegionsPageNeedsARunThenShowsTheMaskAndCorrectsLikeTheCommandLine() {
    Harness h;
    const std::string photo = h.OpenPhoto("photo.png", 480, 360);
    h.form->OpenRegionsPage();  // no run yet: the page stays closed with the reason
    QVERIFY(h.form->CurrentPage() != WindowPage::Regions);
    QVERIFY(h.ui.asked.back().rfind(
                "313 no mask available.\nplease generate or load a valid mask image first.", 0) == 0);

    h.form->ShowPage(WindowPage::Method2);
    h.Click(h.form->StartButton());
    h.Click(h.form->PageButton(WindowPage::Regions));
    QCOMPARE(h.form->CurrentPage(), WindowPage::Regions);
    QCOMPARE(h.form->MI1()->ImageName(), QStringLiteral("mask"));
    QVERIFY(h.form->Regions()->CountLabel()->text().startsWith("regional histogram (# of pixels: "));
    RegionsPage& page = *h.form->Regions();
    // Region 1 (the largest is selected first), red and green only, then the
    // three sliders in order; the timer re-applies once.
    page.Panel()->SelectRegion(1);
    // Unchecking blue leaves red and green, matching channels=rg on the command line below.
    h.Click(page.Channel(kChB));
    QVERIFY(!page.Channel(kChB)->isChecked());
    page.HiShift()->SetValue(40);
    page.LoShift()->SetValue(-20);
    page.Percent()->SetValue(80);
    QVERIFY(page.Timer().isActive());
    // Waits for the regions timer to fire, then for the run it starts.
    QTRY_VERIFY_WITH_TIMEOUT(!page.Timer().isActive(), 10000);
    h.WaitForRun();
    QVERIFY(h.form->SaveResultAs(h.dir / "window.png"));

    // hi, lo and percent repeat the three slider values for region 1, so the two results must
    // match byte for byte.
    const std::string cli = ProgramFolder() +
                            "velmora-cli enhance -q --method 2 --correct 1:hi=40,lo=-20,percent=80,"
                            "channels=rg '" +
                            photo + "' -o '" + (h.dir / "cli.png") + "'";
    QCOMPARE(std::system(cli.c_str()), 0);
    QVERIFY(test::ReadAll(h.dir / "window.png") == test::ReadAll(h.dir / "cli.png"));

    // "start" here only goes back to the method-2 page with the original.
    h.Click(h.form->StartButton());
    // Start on the regions page runs nothing: it goes back to method 2 with the original on the
    // left and no labels.
    QCOMPARE(h.form->CurrentPage(), WindowPage::Method2);
    QCOMPARE(h.form->MI1()->ImageName(), QStringLiteral("original"));
    QVERIFY(h.form->MI1()->Labels().empty());
  }

  void theMaskPageEditsTheMaskThatApplyMaskThenUses() {
    Harness h;
    h.OpenPhoto("photo.png", 480, 360);
    h.form->OpenMaskPage();  // no mask yet
    QVERIFY(h.form->CurrentPage() != WindowPage::Mask);
    QVERIFY(h.ui.asked.back().rfind(" no mask image available, ", 0) == 0);

    h.form->ShowPage(WindowPage::Method2);
    h.Click(h.form->StartButton());
    const TMBitmap before = *h.form->Doc().Method2Session().NamedImage("mask");
    h.Click(h.form->PageButton(WindowPage::Mask));
    QCOMPARE(h.form->CurrentPage(), WindowPage::Mask);
    TZDImage* v = h.form->MI2();
    QVERIFY(v->Editing());
    MaskPage& page = *h.form->Mask();
    // The merge slider starts at 50, and the view's merge percent follows it.
    QCOMPARE(page.Merge()->Position(), 50.0);
    QCOMPARE(v->MergePercent(), 50);
    page.Merge()->SetValue(70);  // the original's share, and it stays so on reopening
    QCOMPARE(v->MergePercent(), 70);

    // The fill tool takes the first colour the mask lacks; the brush gets its own back.
    const TColor brush = v->DrawColor();
    page.ChooseFill(true);
    // The fill colour is expected to be palette entry 2.
    QCOMPARE(v->DrawColor(), PaletteColour(2).Colour());
    QVERIFY(page.Range()->isEnabled() && !page.BrushWidth()->isEnabled());
    v->FillAt(TPoint{10, 10}, 30);
    QCOMPARE(v->UndoCount(), std::size_t(1));
    page.Range()->SetValue(250);  // re-does the last fill: still one undo state
    QCOMPARE(v->UndoCount(), std::size_t(1));
    page.ChooseFill(false);
    QCOMPARE(v->DrawColor(), brush);
    QVERIFY(v->MaskModified());

    // Leaving asks about the changed mask; "cancel" stays.
    h.ui.SetAnswers({2});
    // ShowPage returns false when the user cancels leaving a changed mask.
    QVERIFY(!h.form->ShowPage(WindowPage::Method1));
    QCOMPARE(h.form->CurrentPage(), WindowPage::Mask);
    // The same through the page button: only the mask page's button stays down.
    h.ui.SetAnswers({2});
    h.Click(h.form->PageButton(WindowPage::Method2));
    QCOMPARE(h.form->CurrentPage(), WindowPage::Mask);
    for (WindowPage p : {WindowPage::Method1, WindowPage::Method2, WindowPage::Regions, WindowPage::Batch})
      QVERIFY(!h.form->PageButton(p)->Down());
    QVERIFY(h.form->PageButton(WindowPage::Mask)->Down());

    // "apply mask" takes the edited mask.
    h.Click(h.form->MaskButton());
    // "apply mask" goes to the method-2 page, and the document's mask now differs from the one
    // before editing.
    QCOMPARE(h.form->CurrentPage(), WindowPage::Method2);
    QVERIFY(!test::SameBits(*h.form->Doc().Method2Session().NamedImage("mask"), before));
    QVERIFY(h.form->Doc().HasResult());

    h.Click(h.form->PageButton(WindowPage::Mask));
    // The merge share of 70 is still there when the mask page is opened again.
    QCOMPARE(page.Merge()->Position(), 70.0);
    QCOMPARE(v->MergePercent(), 70);
  }

  void aNewLanguageClosesTheWindowForARestartInIt() {
    Harness h;
    h.form->SetLanguage("ENG");  // the language it has: nothing happens
    QVERIFY(h.form->isVisible());
    QVERIFY(h.ui.asked.empty());
    // A different language asks once, hides the window, requests a restart and sets
    // currentLanguage to DEU.
    h.form->SetLanguage("DEU");
    QCOMPARE(h.ui.asked.size(), std::size_t(1));
    QVERIFY(!h.form->isVisible());
    QVERIFY(h.form->RestartRequested());
    QCOMPARE(h.form->Settings().currentLanguage, std::string("DEU"));
  }

  void helpOpensThePageOfTheActiveLanguageOrSaysWhereItIs() {
    Harness h;
    h.form->ShowHelp();
    // The help page is opened from the harness folder.
    QCOMPARE(h.helpOpened, h.dir / "helpvq.htm");
    QVERIFY(h.ui.asked.empty());
    // Nothing on this desktop shows HTML: the user learns where the page is.
    h.helpShown = false;
    h.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(h.form));
    // F1 reaches the same help as ShowHelp. Here the message gives the page's full path.
    QTest::keyClick(h.form->StartButton(), Qt::Key_F1);
    QCOMPARE(h.ui.asked.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(h.ui.asked[0]),
             QString::fromStdString(
                 "No program to show the help page was found.\r\nOpen it in a web browser: \r\n" +
                 (h.dir / "helpvq.htm")));
  }
};

// Registers MainFormTest, so RunRegisteredTests includes it.
VELMORA_QT_TEST(MainFormTest);

}  // namespace
}  // namespace velmora

#include "main_form_test.moc"
