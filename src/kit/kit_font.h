#pragma once
// The kit's fonts: the desktop's sans-serif face at the sizes of the window designs.
#include <QFont>

namespace velmora {

QFont KitFont(double pointSize, bool bold = false);
QFont KitFontPx(int pixelSize, bool bold = false);

int TextWidth(const QFont& font, const QString& text);
// KitFont at pointSize, or smaller down to minSize, so that `text` (without its
// mnemonic "&") fits `width` pixels: a translation may be longer than the room
// the window designs left for it.
QFont FittingKitFont(const QString& text, int width, double pointSize, bool bold, double minSize = 6);
int TextHeight(const QFont& font, const QString& text);

}  // namespace velmora
