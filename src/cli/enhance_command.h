#pragma once
#include <string>
#include <vector>

namespace velmora::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;         // the image could not be read, processed or written
inline constexpr int kExitUsage = 2;          // a mistake in the command line
inline constexpr int kExitInterrupted = 130;  // Ctrl-C: nothing was written

// "velmora-cli " + the version text embedded in the program file, the one the
// software text of results carries.
std::string VersionLine();

// velmora-cli enhance [options] INPUT -o OUTPUT; returns the exit status.
int RunEnhance(const std::vector<std::string>& args);
std::string EnhanceUsage();

}  // namespace velmora::cli
