/*
 * Translates only Qt's QShortcut modifier names through the language resources, and wraps event
 * delivery so that an escaping exception goes to HandleCurrentException and the event counts as
 * unhandled.
 */
#include "kit/application.h"

#include <cstring>

#include "kit/kit_strings.h"
#include "support/error.h"

namespace velmora {

QString KeyNameTranslator::translate(const char* context, const char* sourceText, const char*, int) const {
  if (!context || !sourceText || std::strcmp(context, "QShortcut") != 0) return {};
  const struct {
    const char* qt;
    const ResString& text;
  } names[] = {{"Ctrl", rsKeyCtrl}, {"Shift", rsKeyShift}, {"Alt", rsKeyAlt}};
  for (const auto& n : names)
    if (std::strcmp(sourceText, n.qt) == 0) return QString::fromStdString(Res(n.text));
  return {};
}

TMApplication::TMApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // The translator is a member, so it lives as long as the application that uses it.
  installTranslator(&keyNames_);
}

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
