// velmora: the desktop program.
#include <QDesktopServices>
#include <QLocale>
#include <QUrl>
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "app/app_strings.h"
#include "app/install_dialog.h"
#include "app/main_form.h"
#include "kit/application.h"
#include "kit/msg_box.h"
#include "support/data_files.h"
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

  // Before anything else: the uninstallation, then a complete installation.
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (IsUninstallRequest(arguments)) {
    const std::string text = Uninstall(UserDesktopFoldersFromEnvironment(), DefaultSettingsPaths().scrambled);
    ui.Beep();
    ui.MsgBox(ApplicationTitle(), text, {Res(rsBtnOk)}, MsgSound::None);
    return 0;
  }
  if (const auto missing = PreStartCheck()) {
    ui.Beep();
    ui.MsgBox(ApplicationTitle(), InvalidInstallationText(*missing), {Res(rsBtnOk)}, MsgSound::Error);
    return 1;
  }

  SettingsStore store;
  SessionSettings settings;
  store.ReadAtStartUp(settings);
  store.ReadAtWindowCreation(settings);
  TMainForm form(store, settings);
  form.setObjectName(QStringLiteral("MainForm"));
  form.AskInstallDialog = AskInstall;
  form.OpenHelpPage = [](const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
  };
  form.show();
  const int code = app.exec();
  SetInteraction(nullptr);
  return code;
}
