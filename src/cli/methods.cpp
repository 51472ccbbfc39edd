#include "cli/methods.h"

#include "support/near.h"

namespace velmora::cli {

std::unique_ptr<EnhancementMethod> MakeGridMappingMethod();
std::unique_ptr<EnhancementMethod> MakeRegionalMappingMethod();

std::vector<std::unique_ptr<EnhancementMethod>> EnhancementMethods() {
  std::vector<std::unique_ptr<EnhancementMethod>> methods;
  methods.push_back(MakeGridMappingMethod());
  methods.push_back(MakeRegionalMappingMethod());
  return methods;
}

void AddParamOption(OptionTable& table, MethodParam p, int group, const std::function<void(double)>& set) {
  const ParamDef& def = ParamDefOf(p);
  const char* valueName = def.unit == ParamUnit::Whole ? "N" : def.unit == ParamUnit::Real ? "X" : "P";
  table.AddValue(
      std::string(def.option), 0, valueName, std::string(def.optionHelp) + ", " + OptionRangeText(def),
      [&def, set](const std::string& o, const std::string& v) {
        switch (def.unit) {
          case ParamUnit::Whole:
            return set(ParseIntOption(o, v, static_cast<int>(def.low), static_cast<int>(def.high)));
          case ParamUnit::Real:
            return set(ParseRealOption(o, v, def.low, def.high));
          case ParamUnit::Tenths:
            // the window's steps, so that the same value gives the window's result
            return set(static_cast<double>(Near(ParseRealOption(o, v, def.low / 10, def.high / 10) * 10)));
        }
      },
      group);
}

std::string HintFor(const std::string& engineText) {
  if (engineText.find("111 invalid histogram") != std::string::npos)
    return "hint: a region holds only very dark or very bright pixels (black borders, for example); "
           "fewer regions (--regions) may help";
  return {};
}

}  // namespace velmora::cli
