#pragma once
#include <string>
#include <vector>

namespace velmora::cli {

// velmora-cli batch SOURCE_DIR TARGET_DIR [options]; returns the exit status:
// 0 all files done, 1 a file failed (or none could be processed), 2 usage,
// 130 stopped with Ctrl-C.
int RunBatchCommand(const std::vector<std::string>& args);
std::string BatchUsage();

}  // namespace velmora::cli
