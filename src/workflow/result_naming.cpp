#include "workflow/result_naming.h"

#include "support/exception.h"
#include "support/files.h"
#include "support/near.h"

namespace velmora {

std::string Method1Tag(double contrastLimit, double cellWidth, bool process48Bit) {
  return "(M1|" + std::to_string(Near(contrastLimit)) + "|" + std::to_string(Near(cellWidth)) + "|" +
         (process48Bit ? "48RGB" : "24RGB") + ")";
}

std::string Method2Tag(double distance, double regions) {
  return "(M2|" + std::to_string(Near(distance)) + "|" + std::to_string(Near(regions)) + ")";
}

std::string BaseName(std::string_view path) {
  const std::string name = ExtractFileName(path);
  return name.substr(0, name.size() - ExtractFileExt(name).size());
}

std::string DefaultMaskName(std::string_view photo) {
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

bool IsEarlierResult(std::string_view fileName, std::string_view suffix1, std::string_view suffix2) {
  const std::string base = BaseName(fileName);
  for (std::string_view suffix : {suffix1, suffix2})
    if (!suffix.empty() && base.size() > suffix.size() && base.ends_with(suffix)) return true;
  return false;
}

bool IsSafeNamePart(std::string_view part) {
  return part.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
         part.find("..") == std::string_view::npos;
}

void CheckNamePart(std::string_view part) {
  if (!IsSafeNamePart(part)) throw KtException(Res(rsInvalidNamePart) + "\"" + std::string(part) + "\"");
}

}  // namespace velmora
