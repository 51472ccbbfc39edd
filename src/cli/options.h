#pragma once
// A small command-line option table: long options (--name value, --name=value),
// one-letter options (-o value, -ovalue), flags, positional arguments mixed in
// freely and "--" ending the options. Options belong to a group (the common
// ones, or one enhancement method's) so that each method adds its own.
#include <functional>
#include <string>
#include <vector>

#include "workflow/option_values.h"

namespace velmora::cli {

// A mistake in the command line; the tool exits with status 2.
using velmora::UsageError;

class OptionTable {
 public:
  using FlagAction = std::function<void()>;
  using ValueAction = std::function<void(const std::string& option, const std::string& value)>;

  void AddFlag(const std::string& longName, char shortName, const std::string& help, FlagAction action,
               int group = 0);
  void AddValue(const std::string& longName, char shortName, const std::string& valueName,
                const std::string& help, ValueAction action, int group = 0);

  // Runs the actions in command-line order and returns the positional arguments.
  std::vector<std::string> Parse(const std::vector<std::string>& args);

  // The long names of the options given, with their groups.
  struct Seen {
    std::string longName;
    int group;
  };
  const std::vector<Seen>& Given() const { return given_; }

  // Help lines of one group's options.
  std::string Help(int group) const;

 private:
  struct Option {
    std::string longName;
    char shortName;
    std::string valueName;  // empty for a flag
    std::string help;
    FlagAction flag;
    ValueAction value;
    int group;
  };
  const Option& FindLong(const std::string& name) const;
  const Option& FindShort(char name) const;

  std::vector<Option> options_;
  std::vector<Seen> given_;
};

using velmora::ParseIntOption;
using velmora::ParseRealOption;

// --memory-limit SIZE: the memory limit for pictures, shared by all jobs.
void AddMemoryLimitOption(OptionTable& table);

// The extensions of the formats results are written in, joined by `separator`
// and, before the last, by `last`: "jpg, jpeg, ... or jxl".
std::string ResultFormats(const std::string& separator, const std::string& last);
// Where the help lists formats: HEIC is read, not written.
inline constexpr const char* kHeicReadOnly =
    "HEIC/HEIF is read only: its HEVC encoder needs a patent licence";

}  // namespace velmora::cli
