#pragma once
// The kit's fonts: the desktop's sans-serif face at the sizes of the window designs.
#include <QFont>

namespace velmora {

QFont KitFont(double pointSize, bool bold = false);
QFont KitFontPx(int pixelSize, bool bold = false);

int TextWidth(const QFont& font, const QString& text);
int TextHeight(const QFont& font, const QString& text);

}  // namespace velmora
