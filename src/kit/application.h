#pragma once
// The program's application object: every exception that escapes an event handler
// or a slot is shown by the program-wide error handler (HandleException) in the
// kit's message box, and the event loop goes on.
#include <QApplication>

namespace velmora {

class TMApplication : public QApplication {
  Q_OBJECT
 public:
  TMApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace velmora
