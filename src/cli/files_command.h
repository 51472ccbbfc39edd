#pragma once
#include <string>
#include <vector>

namespace velmora::cli {

// velmora-cli files: where the program found its own files (help pages, language
// module, sample photograph, codec plug-in). Exit 1 when one is missing or the
// plug-in does not load.
int RunFilesCommand(const std::vector<std::string>& args);

}  // namespace velmora::cli
