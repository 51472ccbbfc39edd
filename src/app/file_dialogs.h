#pragma once
// The window's file and folder dialogs (Qt's own), with the filters of the files
// the program reads and writes. Each returns the chosen path, or "" when cancelled.
#include <QStringList>
#include <string>

class QWidget;

namespace velmora {

// Opening an image: every readable type, all files (chosen at first), then one
// filter per format, camera RAW last.
std::string AskOpenImageFile(QWidget* parent, const std::string& title, const std::string& preset);
// Saving a result: one filter per writable format; the preset's extension picks the
// filter, and a name typed without extension gets the chosen filter's.
std::string AskSaveResultFile(QWidget* parent, const std::string& title, const std::string& preset);
// Masks are BMP files.
std::string AskOpenMaskFile(QWidget* parent, const std::string& title, const std::string& preset);
std::string AskSaveMaskFile(QWidget* parent, const std::string& title, const std::string& preset);

QStringList OpenImageFilters();
QStringList SaveResultFilters();

}  // namespace velmora
