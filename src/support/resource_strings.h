#pragma once
// User-visible texts. Each text has an identifier and its English form built in;
// a loaded language module may replace it (see language.h). Declare texts with
//   VELMORA_RESOURCE_STRING(rsNoSourceImage, "No source image found.");
// at namespace scope in a header of the layer that uses them, and read them with
//   Res(rsNoSourceImage).
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct ResString {
  std::string_view id;
  std::string_view english;
};

// The text in the language in effect.
const std::string& Res(const ResString& s);

// Every text declared in the program, for writing and checking language modules.
const std::vector<const ResString*>& AllResourceStrings();

// Replaces the table of translations (identifier → text); an empty table means English.
void SetResourceTranslations(std::vector<std::pair<std::string, std::string>> table);

namespace detail {
struct ResRegistrar {
  explicit ResRegistrar(const ResString* s);
};
}  // namespace detail

}  // namespace velmora

#define VELMORA_RESOURCE_STRING(name, text)                \
  inline constexpr ::velmora::ResString name{#name, text}; \
  inline const ::velmora::detail::ResRegistrar name##_registrar_ { &name }
