#pragma once
// The kit gallery: every control of the kit in its states, side by side.
#include <QWidget>

namespace velmora::gallery {

// The gallery window (a TMForm); the message box sample and the hint box are
// separate windows placed beside it.
QWidget* BuildGallery();
void ShowCompanions(QWidget* gallery);

}  // namespace velmora::gallery
