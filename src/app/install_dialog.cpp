/*
 * Asks the first-start install question on a fixed-size, application-modal form centred on the
 * primary screen. The form holds two check boxes and three answer buttons, and a local event loop
 * blocks until one of the buttons is pressed. Each button stores its answer and quits the loop,
 * and the boxes' final states are written back through the reference parameters.
 */
#include "app/install_dialog.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QScreen>

#include "app/app_strings.h"
#include "app/qt_text.h"
#include "kit/buttons.h"
#include "kit/edit.h"
#include "kit/form.h"
#include "kit/kit_font.h"

namespace velmora {
InstallAnswer AskInstall(bool& desktop, bool& menu) {
  TMForm form;
  form.setWindowTitle(Q(Res(rsAppTitle)));
  form.SetSizeable(false);
  form.resize(460, 195);
  form.setWindowModality(Qt::ApplicationModal);
  if (const QScreen* s = QGuiApplication::primaryScreen())
    form.move(s->geometry().center() - QPoint(form.width() / 2, form.height() / 2));
  auto* title = new TDragLabel(Q(Res(rsInstallTitle)), &form);
  title->setFont(KitFont(12, true));
  title->setGeometry(24, 16, 400, 24);
  auto* ask = new QLabel(Q(Res(rsInstallDoYouWant)), &form);
  ask->setGeometry(24, 48, 400, 20);
  auto box = [&](const std::string& text, int y, bool on) {
    auto* e = new TMEdit(&form);
    e->SetDataSpec(TDataSpec::dsCheck);
    e->move(40, y);
    e->SetOffsets(24, 0);
    e->SetTitle(Q(text));
    e->SetDatB(on);
    return e;
  };
  TMEdit* cbShortCut = box(Res(rsInstallShortcut), 78, desktop);
  TMEdit* cbProgramFolder = box(Res(rsInstallMenu), 104, menu);
  // If the loop ends without a button being pressed, this NextTime default is returned.
  InstallAnswer answer = InstallAnswer::NextTime;
  QEventLoop loop;
  auto button = [&](const std::string& caption, int x, InstallAnswer a) {
    auto* b = new TMButton(Q(caption), &form);
    b->setGeometry(x, 148, 130, 28);
    // The answer and the loop are captured by reference; both outlive loop.exec(), which is the
    // only place the handler can run.
    QObject::connect(b, &QPushButton::clicked, &loop, [&, a] {
      answer = a;
      loop.quit();
    });
    return b;
  };
  button(Res(rsInstallYes), 16, InstallAnswer::Yes)->setDefault(true);
  button(Res(rsInstallNextTime), 164, InstallAnswer::NextTime);
  button(Res(rsInstallNotAgain), 312, InstallAnswer::DontAskAgain);
  QApplication::beep();
  form.show();
  loop.exec();
  desktop = cbShortCut->DatB();
  menu = cbProgramFolder->DatB();
  return answer;
}

}  // namespace velmora
