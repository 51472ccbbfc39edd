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

std::string HintFor(const std::string& engineText) {
  if (engineText.find("111 invalid histogram") != std::string::npos)
    return "hint: a region holds only very dark or very bright pixels (black borders, for example); "
           "fewer regions (--regions) may help";
  return {};
}

}  // namespace velmora::cli
