/*
 * Builds every kit font from one sans-serif base at a point or pixel size. It also lowers a font
 * in half-point steps until a caption without its mnemonic marks fits a width, and measures text
 * width and height.
 */
#include "kit/kit_font.h"

#include <QFontMetrics>

namespace velmora {

namespace {
QFont Base(bool bold) {
  QFont f(QStringLiteral("Sans Serif"));
  f.setStyleHint(QFont::SansSerif);
  f.setBold(bold);
  return f;
}
}  // namespace

QFont KitFont(double pointSize, bool bold) {
  QFont f = Base(bold);
  f.setPointSizeF(pointSize);
  return f;
}

QFont KitFontPx(int pixelSize, bool bold) {
  QFont f = Base(bold);
  f.setPixelSize(pixelSize);
  return f;
}

QFont FittingKitFont(const QString& text, int width, double pointSize, bool bold, double minSize) {
  QString shown = text;
  // "&&" is parked as \x01, single '&' marks are removed, then the parked ones become '&'. For
  // example "Save && &Quit" becomes "Save & Quit".
  shown.replace(QStringLiteral("&&"), QStringLiteral("\x01"))
      .remove(QLatin1Char('&'))
      .replace(QChar(1), QLatin1Char('&'));
  QFont f = KitFont(pointSize, bold);
  // Stops once the text fits or the size is no longer above minSize. From 9 with a minimum of 6,
  // that is at most six steps, ending at 6.
  for (double size = pointSize; size > minSize && TextWidth(f, shown) > width;) {
    size -= 0.5;
    f = KitFont(size, bold);
  }
  return f;
}

int TextWidth(const QFont& font, const QString& text) { return QFontMetrics(font).horizontalAdvance(text); }
int TextHeight(const QFont& font, const QString& text) {
  const QFontMetrics m(font);
  // Multi-line text is measured by its bounding rectangle; a single line uses the font's line
  // height.
  return text.contains(QLatin1Char('\n')) ? m.boundingRect(QRect(0, 0, 100000, 100000), 0, text).height()
                                          : m.height();
}

}  // namespace velmora
