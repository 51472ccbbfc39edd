#include "kit/application.h"

#include "support/error.h"

namespace velmora {

TMApplication::TMApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TMApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    // The failed operation is abandoned; the window stays usable.
    HandleCurrentException();
    return false;
  }
}

}  // namespace velmora
