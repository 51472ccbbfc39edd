#pragma once
// The language of the user texts, chosen once at start-up before any text is read.
// English is built in; German comes from the data file "velmora.DEU" beside the
// program or in its installed data folder. The file is only read as text: nothing in
// it is ever executed.
//
// Language module format (UTF-8 text, LF or CR LF line ends, an optional BOM):
//
//   # A comment: a line whose first non-blank character is "#".
//   rsFileDoesNotExist = "523 Datei existiert nicht: "
//
// Each entry is a resource-string identifier (letters, digits, "_"; not starting
// with a digit), "=", and the text in double quotes, blanks around "=" optional.
// Inside the quotes: \" for a quote, \\ for a backslash, \r and \n for CR and LF,
// \t for a tab; every other character stands for itself. After the closing quote
// only blanks or a "#" comment may follow. Lines that do not fit (and texts that are
// not valid UTF-8) are skipped; a later entry for the same identifier wins.
// Numbered messages keep their number and every "~" of the English text.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/resource_strings.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsLanguageModuleTooLarge, "The language module is too large: ");

inline constexpr std::string_view kLanguageEnglish = "ENG";
inline constexpr std::string_view kLanguageGerman = "DEU";
// A module larger than this is not a language module (every text of the program
// takes a small fraction of it); reading a larger one would cost the start-up
// seconds and hundreds of megabytes.
inline constexpr std::size_t kMaxLanguageModuleSize = 1u << 20;
// Skipped lines named one by one; the rest are only counted.
inline constexpr std::size_t kMaxNamedModuleProblems = 100;

using Translations = std::vector<std::pair<std::string, std::string>>;

struct ParsedLanguageModule {
  Translations entries;               // in file order, duplicates removed (last wins)
  std::vector<std::string> problems;  // "line N: why" for the first kMaxNamedModuleProblems skipped lines
  std::size_t skippedLines = 0;       // all of them
};

ParsedLanguageModule ParseLanguageModule(std::string_view text);

// The module file for a language code: folder + "velmora." + code.
std::string LanguageModulePath(std::string_view code, const std::string& folder);

// With a non-empty code and its module file present, the module's texts replace the
// built-in ones and the code stays; otherwise the code becomes "ENG" and the built-in
// English texts are used. Returns whether a module is in effect. `folder` is where
// the module is looked for (LanguageModuleFolder() by default).
bool LoadLanguageModule(std::string& code);
bool LoadLanguageModule(std::string& code, const std::string& folder);

// The program's folder of language modules: where the German module is found among
// the program's data folders (beside the program, or the installed data folder),
// else the program's folder. With a final "/".
std::string LanguageModuleFolder();
std::string LanguageModuleFolder(const std::string& programFolder);

// Why the last module could not be read (empty after a successful load).
std::string LastLanguageLoadError();

// Text escaped for a module line, and back (false for a malformed escape).
std::string EscapeModuleText(std::string_view text);
bool UnescapeModuleText(std::string_view escaped, std::string& text);

// A complete module for every text the program declares (AllResourceStrings), in
// identifier order: each entry with its English text as a comment above. Texts
// without a translation are written as comment lines starting with "#TODO " so the
// file stays loadable while it is being completed.
std::string FormatLanguageModule(const Translations& translations, std::string_view languageName);
void WriteLanguageModule(const std::string& path, const Translations& translations,
                         std::string_view languageName);

// What is wrong with a set of translations against the declared texts: a missing or
// unknown identifier (unknown ones may belong to another program of the suite, so
// they are only listed with `reportUnknown`), a number that differs from the English
// text's, a different count of "~".
std::vector<std::string> CheckTranslations(const Translations& translations, bool reportUnknown = false);

}  // namespace velmora
