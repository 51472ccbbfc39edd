#pragma once
// How results are named and labelled: the parameter tag of a run (it ends the
// software text of the result file) and the batch's result names.
#include <functional>
#include <string>
#include <string_view>

#include "support/message_box.h"
#include "support/resource_strings.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsInvalidNamePart, "not allowed in a result name (no folders): ");
VELMORA_RESOURCE_STRING(rsFileExists1, "file exists: ");
VELMORA_RESOURCE_STRING(rsFileExists2, "do you want to overwrite it?");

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
// A result name with "_" + number before its extension, for a result whose own
// name another result of the same batch has: "/t/beach_1.jpg", 2 → "/t/beach_1_2.jpg".
std::string NumberedResultName(std::string_view resultName, int number);
// A file an earlier batch wrote: its base name ends in one of the (non-empty) suffixes.
bool IsEarlierResult(std::string_view fileName, std::string_view suffix1, std::string_view suffix2);

// The result name the save dialog proposes: the folder of the last save + the
// opened file's name with "_" before its extension; extensions other than JPG,
// JPEG, TIF, TIFF and BMP become ".jpg" (beach.png → beach_.jpg).
std::string DefaultResultName(std::string_view lastSaveName, std::string_view openedName);

// The name the result save dialog offers: DefaultResultName beside the last
// saved result while its folder exists, else beside the opened photograph.
std::string ProposedResultName(const std::string& lastSaveName, const std::string& openedName);

// Asks for a file name until one is taken: ask(preset) gives the user's choice
// ("" to cancel), a name without extension gets defaultExt, and with
// confirmOverwrite an existing file is taken only after "yes" (otherwise the
// user is asked again, from that name). "" when the user cancels.
std::string AskSaveName(const std::function<std::string(const std::string& preset)>& ask, std::string preset,
                        const std::string& defaultExt, bool confirmOverwrite, UserInteraction& ui);

// Suffixes and the target format come from the user and become part of a file name
// in the target folder: a folder delimiter or ".." could send the result elsewhere.
bool IsSafeNamePart(std::string_view part);
// Throws KtException("not allowed in a result name (no folders): " + part) unless safe.
void CheckNamePart(std::string_view part);

}  // namespace velmora
