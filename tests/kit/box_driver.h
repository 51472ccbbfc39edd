#pragma once
// Drives modal message boxes from a test: the action runs once the box is shown.
#include <QTimer>
#include <QtTest>
#include <functional>

#include "kit/buttons.h"
#include "kit/msg_box.h"

namespace velmora::test {

// Runs `act` on the next message box that appears (polling the event loop).
inline void WhenBoxShows(std::function<void(TMsgBox*)> act) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    TMsgBox* box = CurrentMsgBox();
    if (!box || !box->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    act(box);
  });
  timer->start();
}

inline TMButton* ButtonCaptioned(TMsgBox* box, const QString& caption) {
  for (TMButton* b : box->Buttons())
    if (b->text() == caption) return b;
  return nullptr;
}

}  // namespace velmora::test
