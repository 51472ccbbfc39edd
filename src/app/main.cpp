// velmora: the desktop program.
#include <QDesktopServices>
#include <QLocale>
#include <QUrl>
#include <clocale>
#include <cstring>

#include "app/app_strings.h"
#include "app/main_form.h"
#include "kit/application.h"
#include "kit/msg_box.h"
#include "support/files.h"

int main(int argc, char** argv) {
  using namespace velmora;
  // Numbers in settings files and texts always use ".".
  std::setlocale(LC_NUMERIC, "C");
  QLocale::setDefault(QLocale::c());
  TMApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("velmora"));
  app.setApplicationDisplayName(QString::fromStdString(Res(rsAppTitle)));
  SetApplicationTitle(Res(rsAppTitle));
  KitInteraction ui;
  SetInteraction(&ui);

  SettingsStore store;
  SessionSettings settings;
  store.ReadAtStartUp(settings);
  store.ReadAtWindowCreation(settings);
  TMainForm form(store, settings);
  form.setObjectName(QStringLiteral("MainForm"));
  form.OpenHelpPage = [](const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
  };
  form.show();
  const int code = app.exec();
  SetInteraction(nullptr);
  return code;
}
