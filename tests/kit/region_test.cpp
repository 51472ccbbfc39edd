// Window regions from pictures.
#include "kit/region.h"

#include <QtTest>

#include "kit_test.h"

namespace velmora {

class RegionTest : public QObject {
  Q_OBJECT

  // Rows of "k" (key colour), "n" (near the key) and "o" (other).
  static QImage Picture(const QStringList& rows) {
    // The image is as wide as the first row and as tall as the row list, so every row must have
    // the same length.
    QImage img(int(rows[0].size()), int(rows.size()), QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const QChar c = rows[y][x];
        // A near pixel differs from the key by 2 in red and green only, so a tolerance of 2 takes
        // it in and 0 leaves it out.
        img.setPixel(x, y, c == 'k' ? qRgb(255, 0, 255) : c == 'n' ? qRgb(253, 2, 255) : qRgb(10, 20, 30));
      }
    return img;
  }

 private slots:
  void runsOfTheKeyColour() {
    const QImage img = Picture({"kkok", "oooo", "kokk"});
    int rows = 0;
    // The callback runs once per image row (3 here). Each rectangle is a run of key pixels within
    // a row, so the middle row adds none.
    const TQRgn r = RegionFromBitmap(img, std::nullopt, 0, [&](int) { ++rows; });
    QCOMPARE(rows, 3);
    const std::vector<QRect> expected{{0, 0, 2, 1}, {3, 0, 1, 1}, {0, 2, 1, 1}, {2, 2, 2, 1}};
    QCOMPARE(r.rects, expected);
    // The count is key pixels, not rectangles: 2 + 1 + 1 + 2 = 6.
    QCOMPARE(r.count, 6LL);
    QCOMPARE(r.bounds, QRect(0, 0, 4, 3));
  }

  void toleranceAndGivenKey() {
    const QImage img = Picture({"knok"});
    QCOMPARE(RegionFromBitmap(img).count, 2LL);
    QCOMPARE(RegionFromBitmap(img, std::nullopt, 2).count, 3LL);
    // With the other colour given as the key, only the single 'o' at x = 2 matches.
    QCOMPARE(RegionFromBitmap(img, qRgb(10, 20, 30)).rects, (std::vector<QRect>{{2, 0, 1, 1}}));
  }

  void opaqueRegionIsTheRestMovedAndCached() {
    const QImage img = Picture({"kok", "ooo"});
    std::optional<QRegion> cache;
    // The key pixel at (0, 0) is left out, and the rest is shifted by (10, 20), so 'o' at (1, 0)
    // lands on (11, 20).
    const QRegion r = OpaqueRegion(img, cache, 10, 20);
    QVERIFY(cache.has_value());
    QVERIFY(r.contains(QPoint(11, 20)));
    QVERIFY(!r.contains(QPoint(10, 20)));
    QVERIFY(r.contains(QPoint(10, 21)));
    QCOMPARE(OpaqueRegion(QImage(), cache, 0, 0), *cache);  // the cached one, whatever the picture
  }
};

VELMORA_KIT_TEST(RegionTest);

}  // namespace velmora

#include "region_test.moc"
