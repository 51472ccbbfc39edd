#include "cli/methods.h"

namespace velmora::cli {

std::unique_ptr<EnhancementMethod> MakeGridMappingMethod();

std::vector<std::unique_ptr<EnhancementMethod>> EnhancementMethods() {
  std::vector<std::unique_ptr<EnhancementMethod>> methods;
  methods.push_back(MakeGridMappingMethod());
  return methods;
}

}  // namespace velmora::cli
