#pragma once
// How results are named and labelled: the parameter tag of a run (it ends the
// software text of the result file) and the batch's result names.
#include <string>
#include <string_view>

#include "support/resource_strings.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsInvalidNamePart, "not allowed in a result name (no folders): ");

// "(M1|" + round(contrast limit) + "|" + round(cell width) + "|48RGB)" or "|24RGB)":
// the 16-bit choice as it was asked for, not the path the engine took.
std::string Method1Tag(double contrastLimit, double cellWidth, bool process48Bit);
// "(M2|" + round(distance) + "|" + round(regions) + ")".
std::string Method2Tag(double distance, double regions);

// The name part of a file without its extension: "beach" of "/p/beach.png".
std::string BaseName(std::string_view path);
// The name a mask of the photograph is offered under: "/p/beach mask.bmp" for "/p/beach.png".
std::string DefaultMaskName(std::string_view photo);
// target folder (with its final delimiter) + base name + suffix + "." + format:
// beach.png with "_1" and "jpg" becomes target + "beach_1.jpg".
std::string BatchResultName(std::string_view targetFolder, std::string_view fileName, std::string_view suffix,
                            std::string_view format);
// A file an earlier batch wrote: its base name ends in one of the (non-empty) suffixes.
bool IsEarlierResult(std::string_view fileName, std::string_view suffix1, std::string_view suffix2);

// Suffixes and the target format come from the user and become part of a file name
// in the target folder: a folder delimiter or ".." could send the result elsewhere.
bool IsSafeNamePart(std::string_view part);
// Throws KtException("not allowed in a result name (no folders): " + part) unless safe.
void CheckNamePart(std::string_view part);

}  // namespace velmora
