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
  const ParamSpec& spec = Spec(p);
  const char* valueName = spec.unit == ParamUnit::Whole ? "N" : spec.unit == ParamUnit::Real ? "X" : "P";
  table.AddValue(
      std::string(spec.option), 0, valueName, std::string(spec.optionHelp) + ", " + OptionRangeText(spec),
      [&spec, set](const std::string& o, const std::string& v) {
        switch (spec.unit) {
          case ParamUnit::Whole:
            return set(ParseIntOption(o, v, static_cast<int>(spec.low), static_cast<int>(spec.high)));
          case ParamUnit::Real:
            return set(ParseRealOption(o, v, spec.low, spec.high));
          case ParamUnit::Tenths:
            // the window's steps, so that the same value gives the window's result
            return set(static_cast<double>(Near(ParseRealOption(o, v, spec.low / 10, spec.high / 10) * 10)));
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
