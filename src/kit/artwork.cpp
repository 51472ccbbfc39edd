/*
 * Turns kit artwork names into pixmaps drawn from SVG files in the compiled kit resource. A fixed
 * table maps names to resource paths. Renderer loads each file on its first request and caches the
 * renderer, so KitArtSize and KitArt share it; unknown or invalid names give empty results.
 */
#include "kit/artwork.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

// Q_INIT_RESOURCE must be used outside any namespace, so it sits in this helper, which is called
// once before the first file is opened.
static void InitKitResources() { Q_INIT_RESOURCE(kit); }

namespace velmora {
namespace {

QString FileOf(const QString& name) {
  static const QHash<QString, QString> files = {
      {"SLIDERBARSMALL", "slider_bar_small"},
      {"SLIDERBARMIDDLE", "slider_bar_middle"},
      {"SLIDERBAR", "slider_bar"},
      {"SLIDERTHUMB", "slider_thumb"},
      {"SLIDERTHUMBFOC", "slider_thumb_focus"},
      {"SLIDERGRAY", "slider_gray"},
      {"LOGO", "logo"},
      {"MBOK", "mb_ok"},
      {"MBCANCEL", "mb_cancel"},
      {"MBHELP", "mb_help"},
      {"MBYES", "mb_yes"},
      {"MBNO", "mb_no"},
      {"MBCLOSE", "mb_close"},
      {"MBABORT", "mb_abort"},
      {"MBRETRY", "mb_retry"},
      {"MBIGNORE", "mb_ignore"},
      {"MBALL", "mb_all"},
      {"MBCONTINUE", "mb_continue"},
      {"MBBACK", "mb_back"},
      {"PAGEUP", "page_up"},
      {"PAGEUPMOVE", "page_up_move"},
      {"PAGEUPDOWN", "page_up_down"},
      {"PAGEDOWN", "page_down"},
      {"PAGEDOWNMOVE", "page_down_move"},
      {"PAGEDOWNDOWN", "page_down_down"},
      {"STRIPLEFT", "strip_left"},
      {"STRIPMIDDLE", "strip_middle"},
      {"STRIPRIGHT", "strip_right"},
  };
  const auto it = files.find(name);
  // For example, "MBOK" gives ":/kit/mb_ok.svg"; a name not in the table gives an empty string.
  return it == files.end() ? QString() : QStringLiteral(":/kit/%1.svg").arg(*it);
}

QSvgRenderer* Renderer(const QString& name) {
  static bool initialised = false;
  if (!initialised) {
    InitKitResources();
    initialised = true;
  }
  static QHash<QString, QSvgRenderer*> cache;  // lives as long as the program
  if (auto it = cache.find(name); it != cache.end()) return *it;
  const QString file = FileOf(name);
  QSvgRenderer* r = file.isEmpty() ? nullptr : new QSvgRenderer(file);
  if (r && !r->isValid()) {
    delete r;
    r = nullptr;
  }
  // Null is cached too, so a failed name is never loaded again.
  cache.insert(name, r);
  return r;
}

}  // namespace

QSize KitArtSize(const QString& resourceName) {
  QSvgRenderer* r = Renderer(resourceName);
  return r ? r->defaultSize() : QSize();
}

QPixmap KitArt(const QString& resourceName, qreal devicePixelRatio) {
  QSvgRenderer* r = Renderer(resourceName);
  if (!r) return {};
  const QSize logical = r->defaultSize();
  // For example, a 16×16 default size at ratio 2 makes 32×32 pixels, which setDevicePixelRatio
  // shows at 16×16 again.
  QPixmap pm(logical * devicePixelRatio);
  pm.fill(Qt::transparent);
  {
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    r->render(&p);
  }
  pm.setDevicePixelRatio(devicePixelRatio);
  return pm;
}

}  // namespace velmora
