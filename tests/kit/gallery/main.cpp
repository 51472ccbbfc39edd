// kit-gallery: shows every control of the kit in its states.
//   kit-gallery                 the gallery, a message box and a hint box, until closed
//   kit-gallery --shot FILE     saves a picture of the gallery window and quits
//   kit-gallery --quit-after MS quits after MS milliseconds
#include <QCommandLineParser>
#include <QTimer>

#include "gallery.h"
#include "kit/application.h"

int main(int argc, char** argv) {
  velmora::TMApplication app(argc, argv);
  QCommandLineParser args;
  QCommandLineOption shot("shot", "Save a picture of the gallery window to FILE and quit.", "FILE");
  QCommandLineOption quitAfter("quit-after", "Quit after MS milliseconds.", "MS");
  args.addOptions({shot, quitAfter});
  args.addHelpOption();
  args.process(app);

  QWidget* gallery = velmora::gallery::BuildGallery();
  gallery->move(16, 16);
  gallery->show();
  if (args.isSet(shot)) {
    const QString file = args.value(shot);
    QTimer::singleShot(200, [gallery, file] {
      const bool ok = gallery->grab().save(file);
      QCoreApplication::exit(ok ? 0 : 1);
    });
    return app.exec();
  }
  QTimer::singleShot(300, [gallery] { velmora::gallery::ShowCompanions(gallery); });
  if (args.isSet(quitAfter)) QTimer::singleShot(args.value(quitAfter).toInt(), &app, &QCoreApplication::quit);
  return app.exec();
}
