#pragma once
// The kit's pictures (slider bars and thumbs, kind glyphs, logo, page buttons,
// panel strip), drawn as SVG and built into the program; rendered sharp for the
// screen's scale.
#include <QPixmap>
#include <QString>

namespace velmora {

// A picture by its resource name ("SLIDERTHUMB", "MBOK", "LOGO", ...), rendered for
// the device pixel ratio; a null pixmap for an unknown name.
QPixmap KitArt(const QString& resourceName, qreal devicePixelRatio = 1.0);
// The picture's size in logical pixels (0 × 0 when unknown).
QSize KitArtSize(const QString& resourceName);

}  // namespace velmora
