// Pictures to and from the screen's images.
#include "views/screen_image.h"

#include <QtTest>

#include "views_test.h"

namespace velmora {

// Each slot converts one way or round trip and compares colours pixel by pixel.
class ScreenImageTest : public QObject {
  Q_OBJECT
 private slots:
  void aBitmapComesBackFromItsScreenImage() {
    TMBitmap picture(5, 3, TPixelFormat::pf24bit);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) picture.SetPixel(x, y, RGBColor(40 * x, 100 + 50 * y, 255 - 30 * x - y));
    QImage screen;
    // The source rectangle is given as x, y, width, height, and here it covers the whole 5 × 3
    // picture.
    BitmapPartToImage(picture.ISB(), 0, 0, 5, 3, screen);
    const TMBitmap back = BitmapFromImage(screen);
    QCOMPARE(back.PixelFormat(), TPixelFormat::pf24bit);
    QCOMPARE(back.Width(), 5);
    QCOMPARE(back.Height(), 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) QCOMPARE(back.GetPixel(x, y), picture.GetPixel(x, y));
  }

  void otherFormatsKeepTheirColoursAndLoseTheirAlpha() {
    QImage argb(2, 1, QImage::Format_ARGB32);
    argb.setPixel(0, 0, qRgba(10, 20, 30, 0));
    argb.setPixel(1, 0, qRgba(200, 100, 50, 255));
    const TMBitmap fromArgb = BitmapFromImage(argb);
    // Format_ARGB32 is not premultiplied, so the fully transparent pixel still has its colour to
    // keep.
    QCOMPARE(fromArgb.GetPixel(0, 0), RGBColor(10, 20, 30));
    QCOMPARE(fromArgb.GetPixel(1, 0), RGBColor(200, 100, 50));
    QImage grey(1, 1, QImage::Format_Grayscale8);
    grey.setPixel(0, 0, qRgb(77, 77, 77));
    // A grey pixel becomes equal red, green and blue.
    QCOMPARE(BitmapFromImage(grey).GetPixel(0, 0), RGBColor(77, 77, 77));
  }
};

VELMORA_VIEWS_TEST(ScreenImageTest);

}  // namespace velmora

#include "screen_image_test.moc"
