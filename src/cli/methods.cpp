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

}  // namespace velmora::cli
