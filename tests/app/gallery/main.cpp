// app-gallery: the main window on one page with a real photograph and its
// result, for looking at it (scripts/app_screenshot.sh).
//   app-gallery --page method1|method2|about|regions|mask|batch|errors|options|progress --photo FILE
//               [--language ENG|DEU] [--ready FILE] [--quit-after MS]
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "app/batch_page.h"
#include "app/main_form.h"
#include "app/window_program.h"
#include "kit/application.h"
#include "support/files.h"
#include "support/message_box.h"

int main(int argc, char** argv) {
  using namespace velmora;
  TMApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addOptions({{"page", "page to show", "page", "method1"},
                     {"photo", "photograph", "file"},
                     {"language", "ENG or DEU", "code", "ENG"},
                     {"ready", "file created once the window is drawn", "file"},
                     {"quit-after", "milliseconds until the program ends", "ms", "0"}});
  parser.process(app);

  // The window as the program builds it, over settings of its own that name the
  // photograph and the language.
  QTemporaryDir dir;
  const std::string base = dir.path().toStdString();
  // The program folder holds the language modules and help pages, as beside the program.
  const SettingsPaths paths{base + "/velmora.ini", base + "/velmora.wxc", ProgramFolder()};
  {
    SettingsStore store(paths);
    SessionSettings settings;
    settings.firstTime = false;
    settings.lastFName = parser.value("photo").toStdString();
    settings.currentLanguage = parser.value("language").toStdString();
    store.WriteAtShutdown(settings);
  }
  WindowProgram program(paths);
  TMainForm& form = program.Window();
  form.show();

  const QString page = parser.value("page");
  std::function<void()> ShowPage;
  QTimer::singleShot(600, [&] {
    if (page == "method2" || page == "regions" || page == "mask") form.ShowPage(WindowPage::Method2);
    if (page == "method1" || page == "method2" || page == "regions" || page == "mask") form.StartClicked();
    // A start runs on the window's worker: the page is set up once it has ended.
    auto* poll = new QTimer(&form);
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
      if (form.Running()) return;
      poll->stop();
      poll->deleteLater();
      ShowPage();
    });
    poll->start();
  });
  ShowPage = [&] {
    if (page == "about") form.ShowAbout();
    if (page == "batch") {
      // A batch over the photograph and a broken file: the errors page follows.
      const QString folder = dir.path() + "/photos";
      QDir().mkpath(folder);
      QFile::copy(parser.value("photo"), folder + "/winter.jpg");
      QFile broken(folder + "/broken.jpg");
      broken.open(QIODevice::WriteOnly);
      broken.write("\xFF\xD8\xFF\xE0 not really a JPEG");
      broken.close();
      // The batch ends with a box about the broken file, which waits for the
      // user: the window is shot with it.
      if (parser.isSet("ready"))
        QTimer::singleShot(3000, [&] {
          QFile ready(parser.value("ready"));
          ready.open(QIODevice::WriteOnly);
        });
      form.ShowPage(WindowPage::Batch);
      form.Batch()->Entered();
      form.Batch()->Source()->setText(folder);
      form.Batch()->Target()->setText(folder + "/enhanced");
      form.StartClicked();
      form.ShowPage(WindowPage::Batch);
    }
    if (page == "errors") form.ShowPage(WindowPage::Errors);
    // The progress bar half way through a run, as it looks while one goes on.
    if (page == "progress") form.ProgressBar()->Progress("grid mapping winter.jpg", 0.5f);
    if (page == "options") {
      QTimer::singleShot(800, [&] {
        QFile ready(parser.value("ready"));
        ready.open(QIODevice::WriteOnly);
      });
      form.ShowOptions();
      return;
    }
    if (page == "regions") form.OpenRegionsPage();
    if (page == "mask") form.OpenMaskPage();
    QTimer::singleShot(800, [&] {
      if (parser.isSet("ready")) {
        QFile ready(parser.value("ready"));
        ready.open(QIODevice::WriteOnly);
      }
    });
  };
  if (const int ms = parser.value("quit-after").toInt(); ms > 0)
    QTimer::singleShot(ms, &app, &QApplication::quit);
  return app.exec();
}
