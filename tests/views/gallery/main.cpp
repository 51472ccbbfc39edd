// views-gallery: one view on the sample photograph scaled to 6000 × 4000.
//   views-gallery --photo FILE.jpg --mode fit|actual|zoom|mask [--quit-after MS] [--ready FILE] [--shot PNG]
// fit: the whole picture; actual: 1:1 at the centre; zoom: 4× on a detail, after
// a wheel step; mask: the mask editor with a blended region mask, labels and the brush.
#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QTimer>
#include <QWheelEvent>

#include "image/isb.h"
#include "kit/application.h"
#include "regional_mapping/mask_model.h"
#include "views/zdimage.h"

namespace {

using namespace velmora;

TMBitmap Photograph(const QString& file) {
  TMBitmap photo;
  photo.LoadFromFile(file.toStdString());
  photo.SetPixelFormat(TPixelFormat::pf24bit);
  TMBitmap big(6000, 4000, TPixelFormat::pf24bit);
  ScaleISB(photo.ISB(), TISBRegion{}, big.ISB(), TISBRegion{});
  big.Changed();
  return big;
}

// Four regions by brightness bands, coloured from the region palette, and a label
// at the first pixel found of each.
TMBitmap BandMask(const TMBitmap& picture, std::vector<TKtLabel>& labels) {
  TMBitmap mask(picture.Width(), picture.Height(), TPixelFormat::pf24bit);
  const TRegionPalette& palette = RegionPalette();
  std::vector<std::pair<long long, long long>> sums(4);
  std::vector<long long> counts(4);
  for (int y = 0; y < picture.Height(); ++y) {
    const std::uint8_t* in = picture.ScanLine(y);
    std::uint8_t* out = mask.ScanLine(y);
    for (int x = 0; x < picture.Width(); ++x, in += 3, out += 3) {
      const int band = std::min(GreyLevel(in[2], in[1], in[0]) / 64, 3);
      const PaletteEntry& e = palette[static_cast<std::size_t>(band + 1)];
      out[0] = e.B, out[1] = e.G, out[2] = e.R;
      sums[band].first += x, sums[band].second += y, ++counts[band];
    }
  }
  mask.Changed();
  for (int b = 0; b < 4; ++b)
    if (counts[b] > 0)
      labels.push_back(TKtLabel{static_cast<std::int16_t>(sums[b].first / counts[b]),
                                static_cast<std::int16_t>(sums[b].second / counts[b]), 0, 0,
                                QString::number(b + 1)});
  return mask;
}

}  // namespace

int main(int argc, char** argv) {
  velmora::TMApplication app(argc, argv);
  QCommandLineParser args;
  QCommandLineOption photoOption("photo", "The photograph.", "FILE");
  QCommandLineOption modeOption("mode", "fit, actual, zoom or mask.", "MODE", "fit");
  QCommandLineOption shotOption("shot", "Draw the window into a PNG and quit.", "PNG");
  QCommandLineOption quitOption("quit-after", "Quit after MS milliseconds (counted once shown).", "MS");
  QCommandLineOption readyOption("ready", "Create FILE once the window is shown and painted.", "FILE");
  args.addOptions({photoOption, modeOption, shotOption, quitOption, readyOption});
  args.addHelpOption();
  args.process(app);
  const QString mode = args.value(modeOption);

  TZDImage view;
  view.setObjectName("MIGallery");
  view.setWindowTitle("views-gallery: " + mode);
  view.SetColor(QColor(212, 208, 200));
  view.resize(1200, 860);
  const TMBitmap photo = Photograph(args.value(photoOption));
  if (mode == "mask") {
    std::vector<TKtLabel> labels;
    view.SetPicture(photo);
    view.SetCleanCopy(photo);
    view.SetMaskLayer(BandMask(photo, labels));
    view.SetMergePercent(50);
    view.ShowBlended();
    view.SetImageName("edit mask");
    view.SetLabels(labels);
    view.SetZoom(0);
    view.StartEditing(12, false);
  } else {
    view.SetPicture(photo);
    view.SetImageName(mode == "fit" ? "original" : "result");
    if (mode == "fit") {
      view.SetZoom(0);
    } else if (mode == "actual") {
      view.SetZoom(1);
    } else {
      // The dark fir right of the centre.
      view.SetZoom(3);
      view.SetXPan(-1510);
      view.SetYPan(-300);
    }
  }
  view.show();
  if (mode == "zoom") {
    // One wheel step in at the centre: 3 → 4, the point under the mouse kept.
    QWheelEvent wheel(QPointF(600, 430), view.mapToGlobal(QPointF(600, 430)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
  }
  if (args.isSet(shotOption)) {
    const QPixmap shot = view.grab();
    return shot.save(args.value(shotOption)) ? 0 : 1;
  }
  if (args.isSet(readyOption)) {
    const QString ready = args.value(readyOption);
    QTimer::singleShot(1000, &app, [ready] {
      QFile f(ready);
      f.open(QIODevice::WriteOnly);
    });
  }
  if (args.isSet(quitOption)) QTimer::singleShot(args.value(quitOption).toInt(), &app, &QApplication::quit);
  return app.exec();
}
