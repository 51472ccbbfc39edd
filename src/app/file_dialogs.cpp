/*
 * Builds the filter lists for Qt's file dialogs from the image library's readable and writable
 * extensions, and runs each dialog modally. Open filters come first as all readable images and all
 * files, then the four named formats with only the extensions that can actually be read, then
 * unnamed formats by extension, and camera RAW grouped last. Save filters follow a cached format
 * list whose order matches the filter list, so a chosen filter maps back to its default suffix by
 * index. Every dialog goes through one runner that applies the preset path and turns a cancel into
 * "".
 */
#include "app/file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <utility>
#include <vector>

#include "app/app_strings.h"
#include "app/qt_text.h"
#include "imaging/image_io.h"
#include "support/files.h"

namespace velmora {
namespace {

// A named format and its candidate extensions; only those found among the readable extensions make
// it into a filter.
struct FormatGroup {
  const ResString* name;
  std::vector<QString> extensions;
};

// "*.jpg *.JPG ...": native dialogs match patterns with case, and cameras write
// upper-case names.
QString Patterns(const std::vector<QString>& extensions) {
  QStringList patterns;
  for (const QString& e : extensions) patterns << "*." + e.toLower() << "*." + e.toUpper();
  return patterns.join(' ');
}

// For example, Filter("PNG", {"png"}) gives "PNG (*.png *.PNG)".
QString Filter(const std::string& name, const std::vector<QString>& extensions) {
  return Q(name) + " (" + Patterns(extensions) + ")";
}

// Split on spaces with empty parts dropped, and lower-cased so that std::find against the
// lower-case lists below matches.
std::vector<QString> ReadableList() {
  std::vector<QString> list;
  for (const QString& e : Q(ReadableExtensions()).split(' ', Qt::SkipEmptyParts)) list.push_back(e.toLower());
  return list;
}

QString AllFilesFilter() { return Q(Res(rsAllFiles)) + " (*)"; }

// The result formats in the order the save dialog lists them, with the extension
// a name without one gets: the named ones, then the others by their extension.
struct SaveFormat {
  QString name, extension;
};
// Built once, on the first call, so the resource captions are those in effect at that moment. jpg,
// jpeg, tif, tiff, png and bmp are skipped because the four named entries already cover them.
const std::vector<SaveFormat>& SaveFormats() {
  static const std::vector<SaveFormat> formats = [] {
    std::vector<SaveFormat> list = {{Q(Res(rsFilterJpeg)), "jpg"},
                                    {Q(Res(rsFilterTiff)), "tif"},
                                    {Q(Res(rsFilterPng)), "png"},
                                    {Q(Res(rsFilterBmp)), "bmp"}};
    for (const std::string& e : WritableExtensions()) {
      const QString ext = Q(e).toLower();
      if (ext == "jpg" || ext == "jpeg" || ext == "tif" || ext == "tiff" || ext == "png" || ext == "bmp")
        continue;
      list.push_back({ext.toUpper(), ext});
    }
    return list;
  }();
  return formats;
}

// The folder is set only when the preset's folder exists, but the file name is selected either
// way. A rejected dialog or an empty selection yields "".
std::string Run(QFileDialog& dialog, const std::string& preset) {
  if (!preset.empty()) {
    const QFileInfo info(Q(preset));
    if (info.dir().exists()) dialog.setDirectory(info.dir());
    dialog.selectFile(info.fileName());
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first().toStdString();
}

}  // namespace

QStringList OpenImageFilters() {
  const std::vector<QString> readable = ReadableList();
  const std::vector<FormatGroup> named = {{&rsFilterJpeg, {"jpg", "jpeg", "jpe", "jfif"}},
                                          {&rsFilterTiff, {"tif", "tiff"}},
                                          {&rsFilterPng, {"png"}},
                                          {&rsFilterBmp, {"bmp", "dib"}}};
  // All images comes first and all files second; AskOpenImageFile then selects the all-files
  // filter by its text.
  QStringList filters{Filter(Res(rsAllImages), readable), AllFilesFilter()};
  std::vector<QString> raw, covered;
  for (const FormatGroup& g : named) {
    std::vector<QString> present;
    for (const QString& e : g.extensions)
      if (std::find(readable.begin(), readable.end(), e) != readable.end()) present.push_back(e);
    if (present.empty()) continue;
    filters << Filter(Res(*g.name), present);
    covered.insert(covered.end(), present.begin(), present.end());
  }
  // Formats without a name of their own are listed by their extension.
  for (const QString& e : readable) {
    if (std::find(covered.begin(), covered.end(), e) != covered.end()) continue;
    // IsRawExtension takes a file name, so one is built from the extension.
    if (IsRawExtension("x." + e.toStdString()))
      raw.push_back(e);
    else
      filters << e.toUpper() + " (" + Patterns({e}) + ")";
  }
  if (!raw.empty()) filters << Filter(Res(rsFilterCameraRaw), raw);
  return filters;
}

QStringList SaveResultFilters() {
  QStringList filters;
  for (const SaveFormat& f : SaveFormats()) filters << f.name + " (*." + f.extension + ")";
  return filters;
}

std::string AskOpenImageFile(QWidget* parent, const std::string& title, const std::string& preset) {
  QFileDialog dialog(parent, Q(title));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(OpenImageFilters());
  dialog.selectNameFilter(AllFilesFilter());
  return Run(dialog, preset);
}

std::string AskSaveResultFile(QWidget* parent, const std::string& title, const std::string& preset) {
  QFileDialog dialog(parent, Q(title));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The window asks before it overwrites, in its own words.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  const QStringList filters = SaveResultFilters();
  dialog.setNameFilters(filters);
  const auto& formats = SaveFormats();
  // Defaults to index 0, the JPEG entry; a later match overwrites an earlier one. For example, a
  // preset "a.tiff" matches the "tif" entry, so index 1 is chosen and the default suffix becomes
  // "tif".
  std::size_t chosen = 0;
  const QString presetExt = QFileInfo(Q(preset)).suffix().toLower();
  for (std::size_t i = 0; i < formats.size(); ++i)
    if (presetExt == formats[i].extension || (presetExt == "jpeg" && formats[i].extension == "jpg") ||
        (presetExt == "tiff" && formats[i].extension == "tif"))
      chosen = i;
  dialog.selectNameFilter(filters[static_cast<int>(chosen)]);
  dialog.setDefaultSuffix(formats[chosen].extension);
  // The lambda captures the dialog, the filters and the formats by reference; all of them outlive
  // the connection, because Run returns before they go. indexOf gives -1 for an unknown filter,
  // and after the cast that fails the bounds test.
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                   [&dialog, &filters, &formats](const QString& f) {
                     const auto i = static_cast<std::size_t>(filters.indexOf(f));
                     if (i < formats.size()) dialog.setDefaultSuffix(formats[i].extension);
                   });
  return Run(dialog, preset);
}

std::string AskOpenMaskFile(QWidget* parent, const std::string& title, const std::string& preset) {
  QFileDialog dialog(parent, Q(title));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  // Offers a BMP-only mask filter and an all-files filter.
  dialog.setNameFilters({Filter(Res(rsFilterMask), {"bmp"}), AllFilesFilter()});
  return Run(dialog, preset);
}

std::string AskSaveMaskFile(QWidget* parent, const std::string& title, const std::string& preset) {
  QFileDialog dialog(parent, Q(title));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setNameFilters({Filter(Res(rsFilterMask), {"bmp"}), AllFilesFilter()});
  dialog.setDefaultSuffix(QStringLiteral("bmp"));
  return Run(dialog, preset);
}

}  // namespace velmora
