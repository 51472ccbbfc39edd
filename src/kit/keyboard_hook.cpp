/*
 * A single KeyWatcher, held by a QPointer and parented to the application, is installed as the
 * application's event filter. It passes each key press and release to the stored callback, and a
 * non-zero return swallows the event. Installing again replaces only the callback. Removing
 * deletes the watcher, which leaves the QPointer null, so the next install builds a new one.
 */
#include "kit/keyboard_hook.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>

namespace velmora {
namespace {

class KeyWatcher : public QObject {
 public:
  KeyboardHookCallback callback;
  int lastKey = 0;

  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && callback) {
      const auto* key = static_cast<QKeyEvent*>(event);
      // Recorded only while a callback is set.
      lastKey = key->key();
      // Copy: the callback may remove the hook.
      const KeyboardHookCallback call = callback;
      if (call(int(type), key->key()) != 0) return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

QPointer<KeyWatcher>& Watcher() {
  static QPointer<KeyWatcher> watcher;
  return watcher;
}

}  // namespace

bool InstallKeyboardHook(KeyboardHookCallback callback) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  if (!Watcher()) {
    Watcher() = new KeyWatcher;
    Watcher()->setParent(app);
    app->installEventFilter(Watcher());
  }
  Watcher()->callback = std::move(callback);
  return true;
}

bool RemoveKeyboardHook() {
  if (!Watcher()) return false;
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(Watcher());
  // Deleting clears the QPointer, so KeyboardHookInstalled turns false.
  delete Watcher().data();
  return true;
}

bool KeyboardHookInstalled() { return !Watcher().isNull(); }

bool TestKeyboardHook() {
  bool seen = false;
  // This replaces any callback already installed, and the watcher is removed afterwards.
  if (!InstallKeyboardHook([&seen](int, int) {
        seen = true;
        return 1;
      }))
    return false;
  QObject probe;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
  // Sent to a bare object; the application-wide filter still sees the events.
  QCoreApplication::sendEvent(&probe, &press);
  QCoreApplication::sendEvent(&probe, &release);
  RemoveKeyboardHook();
  return seen;
}

// 0 when no watcher exists.
int LastHookKey() { return Watcher() ? Watcher()->lastKey : 0; }

int& EscFlag() {
  static int flag = 0;
  return flag;
}

}  // namespace velmora
