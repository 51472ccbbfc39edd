/*
 * Collects options with their actions and groups, then Parse walks the arguments once. Each option
 * is found by its long or short name, every option sharing that long name runs its action in
 * command-line order, and the option is recorded in given_, while positional words are returned.
 * Help lays out one group's lines, and the memory-limit option sets the limit as soon as it is
 * parsed.
 */
#include "cli/options.h"

#include <sstream>

#include "imaging/image_io.h"
#include "support/memory_limit.h"

namespace velmora::cli {

void OptionTable::AddFlag(const std::string& longName, char shortName, const std::string& help,
                          FlagAction action, int group) {
  // An empty value name marks a flag; Parse relies on it to decide whether to read a value.
  options_.push_back({longName, shortName, "", help, std::move(action), {}, group});
}

void OptionTable::AddValue(const std::string& longName, char shortName, const std::string& valueName,
                           const std::string& help, ValueAction action, int group) {
  options_.push_back({longName, shortName, valueName, help, {}, std::move(action), group});
}

const OptionTable::Option& OptionTable::FindLong(const std::string& name) const {
  for (const Option& o : options_)
    if (o.longName == name) return o;
  throw UsageError("unknown option --" + name);
}

const OptionTable::Option& OptionTable::FindShort(char name) const {
  for (const Option& o : options_)
    if (o.shortName != 0 && o.shortName == name) return o;
  throw UsageError(std::string("unknown option -") + name);
}

std::vector<std::string> OptionTable::Parse(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A word is positional after "--", when it is a lone "-", or when it does not start with '-'.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const Option* option;
    std::string shown, value;
    bool hasValue = false;
    if (arg[1] == '-') {
      const std::size_t eq = arg.find('=');
      // "--depth=16" gives the name "depth" and the value "16"; without '=' the whole rest of the
      // word is the name.
      const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      option = &FindLong(name);
      shown = "--" + name;
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        hasValue = true;
        if (option->valueName.empty()) throw UsageError(shown + " takes no value");
      }
    } else {
      option = &FindShort(arg[1]);
      shown = std::string("-") + arg[1];
      if (arg.size() > 2) {
        // Letters after a flag's short name are refused, so "-ab" is never read as two flags.
        if (option->valueName.empty()) throw UsageError("unknown option " + arg);
        value = arg.substr(2);
        hasValue = true;
      }
    }
    // A name that several groups register (the shifts of both methods) is
    // shared: every one of them gets the value, and it fits any method.
    std::vector<const Option*> targets;
    for (const Option& o : options_)
      if (o.longName == option->longName) targets.push_back(&o);
    // A shared name is recorded in group 0, as if it were a common option.
    given_.push_back({option->longName, targets.size() > 1 ? 0 : option->group});
    if (option->valueName.empty()) {
      for (const Option* t : targets) t->flag();
      continue;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) throw UsageError(shown + " needs a value (" + option->valueName + ")");
      // The next word is taken as the value even when it starts with '-'.
      value = args[++i];
    }
    for (const Option* t : targets) t->value(shown, value);
  }
  return positional;
}

std::string OptionTable::Help(int group) const {
  std::ostringstream out;
  for (const Option& o : options_) {
    if (o.group != group) continue;
    std::string head = "  ";
    head += o.shortName ? std::string("-") + o.shortName + ", " : "    ";
    head += "--" + o.longName;
    if (!o.valueName.empty()) head += " " + o.valueName;
    // Heads shorter than 26 columns are padded so that the help texts line up; longer heads get
    // two spaces.
    if (head.size() < 26)
      head.resize(26, ' ');
    else
      head += "  ";
    out << head << o.help << '\n';
  }
  return out.str();
}

std::string ResultFormats(const std::string& separator, const std::string& last) {
  const std::vector<std::string>& list = WritableExtensions();
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i)
    out += (i == 0 ? "" : i + 1 == list.size() ? last : separator) + list[i];
  return out;
}

void AddMemoryLimitOption(OptionTable& table) {
  table.AddValue("memory-limit", 0, "SIZE",
                 "memory for pictures, all jobs together: bytes, K, M, G or % of the available memory "
                 "(default: $" +
                     std::string(kMemoryLimitVariable) + ", else 50%)",
                 [](const std::string& option, const std::string& value) {
                   const auto bytes = ParseMemorySize(value);
                   // The limit is applied while parsing, so a bad size stops parsing at once with
                   // a usage error.
                   if (!bytes)
                     throw UsageError(option + ": \"" + value + "\" is not a size (e.g. 2G, 512M, 40%)");
                   SetImageMemoryLimit(*bytes);
                 });
}

}  // namespace velmora::cli
