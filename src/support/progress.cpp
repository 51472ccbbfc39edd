#include "support/progress.h"

namespace velmora {

std::string& HookWarning() {
  thread_local std::string warning;
  return warning;
}

std::string& LastErrorText() {
  thread_local std::string text;
  return text;
}

}  // namespace velmora
