#pragma once
// The program's application object: every exception that escapes an event handler
// or a slot is shown by the program-wide error handler (HandleException) in the
// kit's message box, and the event loop goes on.
#include <QApplication>
#include <QTranslator>

namespace velmora {

// The modifier names Qt writes beside menu items ("Ctrl+S") in the program's
// language ("Strg+S"), from the language module like every other text.
class KeyNameTranslator : public QTranslator {
 public:
  using QTranslator::QTranslator;
  QString translate(const char* context, const char* sourceText, const char* disambiguation,
                    int n) const override;
  bool isEmpty() const override { return false; }
};

class TMApplication : public QApplication {
  Q_OBJECT
 public:
  TMApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  KeyNameTranslator keyNames_;
};

}  // namespace velmora
