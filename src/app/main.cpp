// velmora: the desktop program.
#include <QCoreApplication>
#include <QLocale>
#include <QProcess>
#include <clocale>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/app_strings.h"
#include "app/main_form.h"
#include "app/window_program.h"
#include "kit/application.h"
#include "kit/msg_box.h"
#include "kit/msg_box_layout.h"
#include "support/data_files.h"
#include "support/files.h"
#include "workflow/desktop_entries.h"

int main(int argc, char** argv) {
  using namespace velmora;
  // Help and version answer without a display, whatever Qt options come with them.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << WindowUsageText();
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::cout << WindowVersionText() << '\n';
      return 0;
    }
  }
  // Numbers in settings files and texts always use ".".
  std::setlocale(LC_NUMERIC, "C");
  QLocale::setDefault(QLocale::c());
  TMApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("velmora"));
  app.setApplicationDisplayName(QString::fromStdString(Res(rsAppTitle)));
  SetApplicationTitle(Res(rsAppTitle));

  // Qt has taken its own options (-platform, -style, ...) out of argv by now.
  const WindowCommandLine command = ParseWindowCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (command.action == WindowCommandLine::Action::Usage) {
    std::cerr << "velmora: " << command.error << "\n\n" << WindowUsageText();
    return 2;
  }
  // Before anything else: the uninstallation, then a complete installation.
  if (command.action == WindowCommandLine::Action::Uninstall || PreStartCheck()) {
    KitInteraction ui;
    SetInteraction(&ui);
    MsgBoxOptions().width = kMessageBoxWidth;
    int code = 0;
    if (command.action == WindowCommandLine::Action::Uninstall) {
      const std::string text =
          Uninstall(UserDesktopFoldersFromEnvironment(), DefaultSettingsPaths().scrambled);
      ui.Beep();
      ui.MsgBox(ApplicationTitle(), text, {Res(rsBtnOk)}, MsgSound::None);
    } else {
      // The box beeps for an error itself.
      ui.MsgBox(ApplicationTitle(), InvalidInstallationText(*PreStartCheck()), {Res(rsBtnOk)},
                MsgSound::Error);
      code = 1;
    }
    SetInteraction(nullptr);
    return code;
  }

  int code = 0;
  bool restart = false;
  {
    WindowProgram program(DefaultSettingsPaths(), command);
    program.Window().show();
    code = app.exec();
    restart = program.Window().RestartRequested();
  }
  // A language change: the same program starts again in the new language.
  if (restart) QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
  return code;
}
