/*
 * Builds the command line's enhancement methods in method-number order, turns a method parameter's
 * definition into a valued option in that method's group, and maps an engine text it recognises to
 * advice.
 */
#include "cli/methods.h"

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
  // The value name shown in help follows the unit: Whole gives N, Real gives X, and any other unit
  // gives P.
  const char* valueName = def.unit == ParamUnit::Whole ? "N" : def.unit == ParamUnit::Real ? "X" : "P";
  table.AddValue(
      std::string(def.option), 0, valueName, std::string(def.optionHelp) + ", " + OptionRangeText(def),
      [&def, set](const std::string& o, const std::string& v) { set(ParseParamValue(def, o, v)); }, group);
}

std::string HintFor(const std::string& engineText) {
  // The text is matched anywhere in the engine's message; any other message gets no hint.
  if (engineText.find("111 invalid histogram") != std::string::npos)
    return "hint: a region holds only very dark or very bright pixels (black borders, for example); "
           "fewer regions (--regions) may help";
  return {};
}

}  // namespace velmora::cli
