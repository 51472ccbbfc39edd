// The language module's parser and its escapes.
#include <string>
#include <string_view>

#include "support/language.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The view spans exactly size bytes, so the input needs no terminating zero.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    velmora::ParseLanguageModule(text);
    std::string unescaped;
    // Only text that unescapes is escaped again, so the escaper is fed the unescaper's output.
    if (velmora::UnescapeModuleText(text, unescaped)) velmora::EscapeModuleText(unescaped);
  } catch (const std::exception&) {
  }
  return 0;
}
