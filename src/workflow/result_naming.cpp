/*
 * Builds the names and labels around results: the method tags, base and mask names, batch and
 * numbered result names, the save dialog's proposal and its ask-until-accepted loop, and a check
 * that user-given name parts stay inside the target folder. The functions stand alone;
 * DefaultResultName and ProposedResultName share FolderPart, while BatchResultName and
 * IsEarlierResult both work on BaseName.
 */
#include "workflow/result_naming.h"

#include "support/exception.h"
#include "support/files.h"
#include "support/near.h"

namespace velmora {

std::string Method1Tag(double contrastLimit, double cellWidth, bool process48Bit) {
  // Values are rounded with Near before printing: 2.6 and 8.4 without 48-bit give
  // "(M1|3|8|24RGB)".
  return "(M1|" + std::to_string(Near(contrastLimit)) + "|" + std::to_string(Near(cellWidth)) + "|" +
         (process48Bit ? "48RGB" : "24RGB") + ")";
}

std::string Method2Tag(double distance, double regions) {
  // 25.0 and 6.0 give "(M2|25|6)".
  return "(M2|" + std::to_string(Near(distance)) + "|" + std::to_string(Near(regions)) + ")";
}

std::string BaseName(std::string_view path) {
  const std::string name = ExtractFileName(path);
  return name.substr(0, name.size() - ExtractFileExt(name).size());
}

std::string DefaultMaskName(std::string_view photo) {
  // The folder is kept; only the extension is cut off.
  return std::string(photo.substr(0, photo.size() - ExtractFileExt(photo).size())) + " mask.bmp";
}

std::string BatchResultName(std::string_view targetFolder, std::string_view fileName, std::string_view suffix,
                            std::string_view format) {
  std::string name(targetFolder);
  name += BaseName(fileName);
  name += suffix;
  name += '.';
  name += format;
  return name;
}

std::string NumberedResultName(std::string_view resultName, int number) {
  // The extension is measured on the name part, so a point inside a folder name is ignored; a name
  // without an extension gets "_2" at its end.
  const std::size_t extension = resultName.size() - ExtractFileExt(ExtractFileName(resultName)).size();
  return std::string(resultName.substr(0, extension)) + "_" + std::to_string(number) +
         std::string(resultName.substr(extension));
}

bool IsEarlierResult(std::string_view fileName, std::string_view suffix1, std::string_view suffix2) {
  const std::string base = BaseName(fileName);
  for (std::string_view suffix : {suffix1, suffix2})
    if (!suffix.empty() && base.size() > suffix.size() && base.ends_with(suffix)) return true;
  return false;
}

bool IsSafeNamePart(std::string_view part) {
  // The explicit length 3 makes the NUL part of the search set; any "..", even inside "a..b", is
  // rejected.
  return part.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
         part.find("..") == std::string_view::npos;
}

void CheckNamePart(std::string_view part) {
  if (!IsSafeNamePart(part)) throw KtException(Res(rsInvalidNamePart) + "\"" + std::string(part) + "\"");
}

namespace {

// The folder part of a path with its final "/"; "" without one.
std::string FolderPart(std::string_view path) {
  // Without a "/", npos + 1 wraps to 0 and the result is "".
  return std::string(path.substr(0, path.find_last_of('/') + 1));
}

}  // namespace

std::string DefaultResultName(std::string_view lastSaveName, std::string_view openedName) {
  const std::string folder = FolderPart(lastSaveName);
  const std::string file = ExtractFileName(openedName);
  std::string ext = ExtractFileExt(file);
  const std::string stem = file.substr(0, file.size() - ext.size());
  if (!ExtInList(file, " JPG JPEG TIF TIFF BMP ")) ext = ".jpg";
  return folder + stem + "_" + ext;
}

std::string ProposedResultName(const std::string& lastSaveName, const std::string& openedName) {
  return DefaultResultName(DirectoryExists(FolderPart(lastSaveName)) ? lastSaveName : openedName, openedName);
}

std::string AskSaveName(const std::function<std::string(const std::string& preset)>& ask, std::string preset,
                        const std::string& defaultExt, bool confirmOverwrite, UserInteraction& ui) {
  for (;;) {
    std::string path = ask(preset);
    if (path.empty()) return {};
    // The extension is tested on the name part, so a point in a folder does not count.
    if (ExtractFileExt(ExtractFileName(path)).empty()) path += defaultExt;
    if (!confirmOverwrite || !FileExists(path)) return path;
    ui.Beep();
    const int answer = ui.MsgBox(ApplicationTitle(), Res(rsFileExists1) + path + "\r\n" + Res(rsFileExists2),
                                 {Res(rsBtnYes), Res(rsBtnNo)}, MsgSound::Question);
    // Any answer other than "no" (button 1) takes the path.
    if (answer != 1) return path;
    // Asks again with the rejected path as the preset.
    preset = path;
  }
}

}  // namespace velmora
