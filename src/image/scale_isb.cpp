#include "image/isb.h"

#include "support/exception.h"

namespace velmora {

void ScaleISB(const TISB& source, TISBRegion sourceRegion, const TISB& target, TISBRegion targetRegion) {
  (void)source, (void)sourceRegion, (void)target, (void)targetRegion;
  throw Exception("ScaleISB: not built yet");
}

}  // namespace velmora
