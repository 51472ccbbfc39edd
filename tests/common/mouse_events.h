#pragma once
// Mouse input as the window system delivers it: a widget gets the event with the
// buttons held and the modifier keys down, which QTest's mouse functions don't
// carry on moves.
#include <QCoreApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

namespace velmora::test {

inline void Press(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers k = {}) {
  QMouseEvent e(QEvent::MouseButtonPress, p, w->mapToGlobal(p), b, b, k);
  QCoreApplication::sendEvent(w, &e);
}
inline void Release(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers k = {}) {
  QMouseEvent e(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), b, Qt::NoButton, k);
  QCoreApplication::sendEvent(w, &e);
}
inline void Move(QWidget* w, QPoint p, Qt::MouseButtons held = {}, Qt::KeyboardModifiers k = {}) {
  QMouseEvent e(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, held, k);
  QCoreApplication::sendEvent(w, &e);
}
// One notch of the wheel: forwards zooms in.
inline bool Wheel(QWidget* w, QPoint p, bool forwards) {
  QWheelEvent e(p, w->mapToGlobal(p), QPoint(), QPoint(0, forwards ? 120 : -120), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(w, &e);
  return e.isAccepted();
}

}  // namespace velmora::test
