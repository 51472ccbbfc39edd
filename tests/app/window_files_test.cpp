// The window exactly as the program builds it (its own dialogs, message boxes and
// keys, nothing replaced) opens photographs and masks, saves results and masks,
// takes a photograph from its command line or a drop, and its files equal
// velmora-cli's byte for byte.
#include <QApplication>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QtTest>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/batch_page.h"
#include "app/main_form.h"
#include "app/window_program.h"
#include "common/bitmap_fixtures.h"
#include "common/qt_test_registry.h"
#include "common/scoped_env.h"
#include "common/temp_dir.h"
#include "image/mbitmap.h"
#include "imaging/image_io.h"
#include "support/files.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The program's user on a machine of their own: settings from an earlier start (no
// first-start questions), user folders in a temporary home.
class Session {
 public:
  explicit Session(const std::vector<std::string>& arguments = {})
      : data("XDG_DATA_HOME", dir / "data"),
        config("XDG_CONFIG_HOME", dir / "config"),
        cache("XDG_CACHE_HOME", dir / "cache") {
    const SettingsPaths paths{dir / "velmora.ini", dir / "velmora.wxc", dir.path() + "/"};
    {
      SettingsStore earlier(paths);
      SessionSettings s;
      s.firstTime = false;
      earlier.WriteAtShutdown(s);
    }
    program = std::make_unique<WindowProgram>(paths, ParseWindowCommandLine(arguments));
    form = &program->Window();
    form->show();
    form->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(form->Ready() && form->Doc().HasSource(), 30000);
    QVERIFY(QTest::qWaitForWindowActive(form));
  }

  std::string Photo(const std::string& name, int w = 480, int h = 360) {
    const std::string p = dir / name;
    SaveImageFile(p, test::Photo(w, h), ImageParams{});
    return p;
  }

  // Types `path` into the next file dialog that opens and accepts it, as a user would.
  void AnswerFileDialog(const QString& path) {
    auto* poll = new QTimer(form);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, path, this] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog || !dialog->isVisible()) continue;
        poll->stop();
        poll->deleteLater();
        dialogTitles << dialog->windowTitle();
        dialogFilters << dialog->nameFilters().join('|');
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        // The path goes to the dialog as if chosen in it (its folder, then the name
        // in the name field); then the dialog's Open or Save button.
        dialog->selectFile(path);
        // A new file's name is only typed.
        if (edit->text() != QFileInfo(path).fileName()) edit->setText(QFileInfo(path).fileName());
        auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QVERIFY(box);
        for (QAbstractButton* b : box->buttons())
          if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) QTest::mouseClick(b, Qt::LeftButton);
        return;
      }
    });
    poll->start();
  }

  // A key pressed in the window, which a closed dialog has given back its focus to.
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // A re-run a slider asked for may still be due: the user waits for it too.
    QTRY_VERIFY_WITH_TIMEOUT(!form->TimerGrids().isActive() && !form->TimerGeneral().isActive(), 10000);
    WaitForRun();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    QTest::keyClick(form->StartButton(), static_cast<Qt::Key>(key), modifiers);
    WaitForRun();
  }

  // Runs end on the window's worker thread; the user waits for the result.
  void WaitForRun() { QTRY_VERIFY_WITH_TIMEOUT(!form->Running(), 120000); }

  void Drop(const std::string& path) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    const QPoint at = form->MI1()->geometry().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form, &drop);
    QVERIFY(drop.isAccepted());
  }

  // velmora-cli beside the test program, on the same photograph.
  void Cli(const std::string& arguments) {
    const std::string command = ProgramFolder() + "velmora-cli enhance -q " + arguments;
    QCOMPARE(std::system(command.c_str()), 0);
  }

  test::TempDir dir;
  test::ScopedEnv data, config, cache;
  std::unique_ptr<WindowProgram> program;
  TMainForm* form = nullptr;
  QStringList dialogTitles, dialogFilters;
};

bool SameFile(const std::string& a, const std::string& b) {
  return fs::is_regular_file(a) && test::ReadAll(a) == test::ReadAll(b);
}

class WindowFilesTest : public QObject {
  Q_OBJECT
 private slots:
  void theBuiltWindowHasItsOwnDialogs() {
    Session s;
    TMainForm& f = *s.form;
    QVERIFY(f.OpenImageDialog && f.OpenMaskDialog && f.SaveResultDialog && f.SaveMaskDialog);
    QVERIFY(f.AskInstallDialog && f.OpenHelpPage);
    QVERIFY(f.Batch()->ChooseFolder);
  }

  void method1OpenedWithTheKeyAndSavedWithCtrlSEqualsTheCommandLine() {
    Session s;
    const std::string photo = s.Photo("photo.png");
    s.AnswerFileDialog(QString::fromStdString(photo));
    s.Key(Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(s.form->Doc().SourcePath(), photo);
    // The open dialog offers every readable type, all files and the formats one by one.
    QVERIFY(s.dialogFilters.last().startsWith("all images (*.jpg *.JPG *.jpeg "));
    QVERIFY(s.dialogFilters.last().contains("|all files (*)|JPEG Bitmap (JPG) (*.jpg"));
    QVERIFY(s.dialogFilters.last().contains("|camera RAW (*.dng *.DNG *.cr2 "));
    QVERIFY(s.dialogFilters.last().contains("|HEIC (*.heic *.HEIC)"));

    s.form->Slider(MethodParam::CellWidth).slider->SetValue(40);
    QTest::mouseClick(s.form->StartButton(), Qt::LeftButton);
    s.WaitForRun();
    QVERIFY(s.form->Doc().HasResult());
    // A typed extension chooses the format, whatever filter the dialog shows.
    s.AnswerFileDialog(QString::fromStdString(s.dir / "window1.png"));
    s.Key(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(s.dialogTitles.last(), QStringLiteral(" save result as"));
    QVERIFY(s.dialogFilters.last().startsWith("JPEG Bitmap (JPG) (*.jpg)|TIFF Bitmap (TIF) (*.tif)|"));
    QVERIFY(s.dialogFilters.last().endsWith("|WEBP (*.webp)|AVIF (*.avif)|JXL (*.jxl)"));
    s.Cli("--method 1 --cell-width 40 '" + photo + "' -o '" + (s.dir / "cli1.png") + "'");
    QVERIFY(SameFile(s.dir / "window1.png", s.dir / "cli1.png"));

    // No extension typed: the chosen filter's (JPEG, from the proposed name).
    s.AnswerFileDialog(QString::fromStdString(s.dir / "typed"));
    s.Key(Qt::Key_S, Qt::ControlModifier);
    QString listing;
    for (const auto& e : fs::directory_iterator(s.dir.path()))
      listing += QString::fromStdString(e.path().filename().string()) + " ";
    QVERIFY2(fs::is_regular_file(s.dir / "typed.jpg"), qPrintable(listing + s.dialogTitles.join('|')));
  }

  void method2FromTheCommandLineWithTheMaskSavedOpenedAndApplied() {
    test::TempDir photos;
    const std::string photo = photos / "photo.png";
    SaveImageFile(photo, test::Photo(480, 360), ImageParams{});
    Session s({photo});
    QCOMPARE(s.form->Doc().SourcePath(), photo);
    QCOMPARE(s.program->Settings().recent.front(), photo);

    QTest::mouseClick(s.form->PageButton(WindowPage::Method2), Qt::LeftButton);
    QTest::mouseClick(s.form->StartButton(), Qt::LeftButton);
    s.WaitForRun();
    QVERIFY(s.form->Doc().HasResult());
    s.AnswerFileDialog(QString::fromStdString(s.dir / "window2.png"));
    s.Key(Qt::Key_S, Qt::ControlModifier);
    s.Cli("--method 2 '" + photo + "' -o '" + (s.dir / "cli2.png") + "'");
    QVERIFY(SameFile(s.dir / "window2.png", s.dir / "cli2.png"));

    // Ctrl+Shift+S: the mask, ".bmp" added to a bare name.
    const TMBitmap mask = *s.form->Doc().Method2Session().NamedImage("mask");
    s.AnswerFileDialog(QString::fromStdString(s.dir / "edited"));
    s.Key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(s.dialogTitles.last(), QStringLiteral(" save mask as"));
    TMBitmap saved;
    saved.LoadFromFile(s.dir / "edited.bmp");
    QVERIFY(test::SameBits(saved, mask));

    // "open mask..." takes it back, "apply mask" runs with it as velmora-cli --mask does.
    QTest::mouseClick(s.form->PageButton(WindowPage::Method1), Qt::LeftButton);
    s.AnswerFileDialog(QString::fromStdString(s.dir / "edited.bmp"));
    s.form->findChild<QAction*>(QStringLiteral("openmask"))->trigger();
    QVERIFY(test::SameBits(*s.form->Doc().Method2Session().NamedImage("mask"), mask));
    QTest::mouseClick(s.form->MaskButton(), Qt::LeftButton);
    s.WaitForRun();
    s.AnswerFileDialog(QString::fromStdString(s.dir / "window3.png"));
    s.Key(Qt::Key_S, Qt::ControlModifier);
    s.Cli("--method 2 --mask '" + (s.dir / "edited.bmp") + "' '" + photo + "' -o '" + (s.dir / "cli3.png") +
          "'");
    QVERIFY(SameFile(s.dir / "window3.png", s.dir / "cli3.png"));
  }

  void aDroppedPhotographOpensAndOnTheMaskPagesAMaskFileIsTheMask() {
    Session s;
    const std::string photo = s.Photo("dropped.png");
    s.Drop(photo);
    QTRY_COMPARE(s.form->Doc().SourcePath(), photo);
    QTest::mouseClick(s.form->PageButton(WindowPage::Method2), Qt::LeftButton);
    QTest::mouseClick(s.form->StartButton(), Qt::LeftButton);
    s.WaitForRun();
    TMBitmap other = *s.form->Doc().Method2Session().NamedImage("mask");
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) other.SetPixel(x, y, other.GetPixel(479 - x, 359 - y));
    other.SaveToFile(s.dir / "other.bmp");
    QTest::mouseClick(s.form->PageButton(WindowPage::Regions), Qt::LeftButton);
    QCOMPARE(s.form->CurrentPage(), WindowPage::Regions);
    s.Drop(s.dir / "other.bmp");
    QTRY_VERIFY(test::SameBits(*s.form->Doc().Method2Session().NamedImage("mask"), other));
    QCOMPARE(s.form->Doc().SourcePath(), photo);
  }

  void theCommandLine() {
    const struct {
      std::vector<std::string> arguments;
      WindowCommandLine::Action action;
      std::string photo, mask;
    } cases[] = {
        {{}, WindowCommandLine::Action::Run, "", ""},
        {{"/p/a.jpg"}, WindowCommandLine::Action::Run, "/p/a.jpg", ""},
        {{"/p/a.jpg", "/p/../m.bmp"}, WindowCommandLine::Action::Run, "/p/a.jpg", "/m.bmp"},
        {{"--help"}, WindowCommandLine::Action::Help, "", ""},
        {{"/p/a.jpg", "-h"}, WindowCommandLine::Action::Help, "", ""},
        {{"--version"}, WindowCommandLine::Action::Version, "", ""},
        {{"U"}, WindowCommandLine::Action::Uninstall, "", ""},
        {{"--", "-odd.jpg"}, WindowCommandLine::Action::Run, fs::current_path() / "-odd.jpg", ""},
        {{"--frobnicate"}, WindowCommandLine::Action::Usage, "", ""},
        {{"a", "b", "c"}, WindowCommandLine::Action::Usage, "", ""},
    };
    for (const auto& c : cases) {
      const WindowCommandLine line = ParseWindowCommandLine(c.arguments);
      QCOMPARE(line.action, c.action);
      QCOMPARE(line.photo, c.photo);
      QCOMPARE(line.mask, c.mask);
    }
    // A relative name means the folder the program was started in.
    QCOMPARE(ParseWindowCommandLine({"x.jpg"}).photo, (fs::current_path() / "x.jpg").string());
  }
};

VELMORA_QT_TEST(WindowFilesTest);

}  // namespace
}  // namespace velmora

#include "window_files_test.moc"
