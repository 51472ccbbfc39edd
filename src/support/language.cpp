/*
 * Reads, writes and checks language modules, which are text files of `identifier = "text"` lines
 * that translate the program's resource strings. ParseLanguageModule splits the text into lines
 * and ParseLine checks each one. A repeated identifier keeps its first place but takes its last
 * value. LoadLanguageModule reads the module for a plain code and hands its entries to
 * SetResourceTranslations; on any failure it falls back to English and keeps the reason for
 * LastLanguageLoadError. FormatLanguageModule writes every resource string back out, and
 * CheckTranslations compares a translation set with the English texts.
 */
#include "support/language.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include "support/data_files.h"
#include "support/exception.h"
#include "support/files.h"

namespace velmora {
namespace {

bool IsIdStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdChar(char c) { return IsIdStart(c) || (c >= '0' && c <= '9'); }
bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// Accepts only well-formed UTF-8. Lead bytes C0, C1 and F5 upward are refused, and every
// continuation byte must be 10xxxxxx. The decoded value rules out overlong three- and four-byte
// forms, surrogates and values above 10FFFF; the C2 lower bound already rules out two-byte
// overlongs. Example: ED A0 80 decodes to D800 and is refused.
bool ValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 2, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += n;
  }
  return true;
}

// Parses one line; returns an empty reason on success or for a blank/comment line.
std::string ParseLine(std::string_view line, std::string& id, std::string& text, bool& isEntry) {
  // isEntry is cleared first, so a blank, comment or failed line is never taken as an entry, even
  // though id may already hold part of a result.
  isEntry = false;
  std::size_t i = 0;
  while (i < line.size() && IsSpace(line[i])) ++i;
  if (i == line.size() || line[i] == '#') return {};
  if (!IsIdStart(line[i])) return "no identifier";
  const std::size_t idStart = i;
  while (i < line.size() && IsIdChar(line[i])) ++i;
  id.assign(line.substr(idStart, i - idStart));
  while (i < line.size() && IsSpace(line[i])) ++i;
  if (i == line.size() || line[i] != '=') return "no \"=\" after the identifier";
  ++i;
  while (i < line.size() && IsSpace(line[i])) ++i;
  if (i == line.size() || line[i] != '"') return "the text does not start with a quote";
  const std::size_t textStart = ++i;
  while (i < line.size() && line[i] != '"') i += line[i] == '\\' ? 2 : 1;
  if (i >= line.size()) return "the text has no closing quote";
  // Escapes are resolved before the UTF-8 and control-character checks, so those checks see the
  // real text: a \n written in the file becomes a newline and is allowed.
  if (!UnescapeModuleText(line.substr(textStart, i - textStart), text)) return "unknown escape in the text";
  ++i;
  while (i < line.size() && IsSpace(line[i])) ++i;
  // Only blanks or a "#" comment may follow the closing quote.
  if (i < line.size() && line[i] != '#') return "characters after the closing quote";
  if (!ValidUtf8(text)) return "the text is not valid UTF-8";
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n' && c != '\t')
      return "a control character in the text";
  isEntry = true;
  return {};
}

// The leading number of a numbered message ("523 ..."), or empty.
std::string_view MessageNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  // Digits must be followed by a space. Example: "523 File does not exist: " gives "523", while
  // "523" alone or "12abc" gives an empty number.
  if (i == 0 || i == text.size() || text[i] != ' ') return {};
  return text.substr(0, i);
}

// Holds the reason of the last failed load. It is shared by every caller behind its mutex, which
// SetLastError and LastLanguageLoadError both take.
struct LoadState {
  std::mutex lock;
  std::string lastError;
};

LoadState& State() {
  static LoadState state;
  return state;
}

void SetLastError(std::string text) {
  std::lock_guard guard(State().lock);
  State().lastError = std::move(text);
}

}  // namespace

// The inverse of UnescapeModuleText for its five escapes; every other byte, including UTF-8
// sequences, is copied unchanged.
std::string EscapeModuleText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool UnescapeModuleText(std::string_view escaped, std::string& text) {
  text.clear();
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '\\') {
      text += escaped[i];
      continue;
    }
    // A backslash at the very end has nothing to escape, so the whole text fails.
    if (++i == escaped.size()) return false;
    switch (escaped[i]) {
      case '"':
        text += '"';
        break;
      case '\\':
        text += '\\';
        break;
      case 'r':
        text += '\r';
        break;
      case 'n':
        text += '\n';
        break;
      case 't':
        text += '\t';
        break;
      default:
        return false;
    }
  }
  return true;
}

ParsedLanguageModule ParseLanguageModule(std::string_view text) {
  ParsedLanguageModule result;
  // A leading UTF-8 byte order mark is dropped so that the first identifier still parses.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // Maps each identifier to its index in entries, so a repeated identifier overwrites the earlier
  // value in place and the order of first appearance is kept.
  std::map<std::string, std::size_t> position;
  std::size_t lineNo = 0;
  while (!text.empty()) {
    ++lineNo;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline takes the rest of the text, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string id, value;
    bool isEntry = false;
    const std::string why = ParseLine(line, id, value, isEntry);
    if (!why.empty()) {
      // Every bad line counts in skippedLines, but only the first kMaxNamedModuleProblems get a
      // message, which keeps the problem list bounded.
      if (++result.skippedLines <= kMaxNamedModuleProblems)
        result.problems.push_back("line " + std::to_string(lineNo) + ": " + why);
      continue;
    }
    if (!isEntry) continue;
    if (auto it = position.find(id); it != position.end()) {
      result.entries[it->second].second = std::move(value);
    } else {
      position.emplace(id, result.entries.size());
      result.entries.emplace_back(std::move(id), std::move(value));
    }
  }
  return result;
}

std::string LanguageModulePath(std::string_view code, const std::string& folder) {
  // Example: code "DEU" and folder "/opt/velmora" give "/opt/velmora/velmora.DEU".
  return AddTrailingDelimiter(folder) + std::string(kProgramBaseName) + "." + std::string(code);
}

bool LoadLanguageModule(std::string& code) { return LoadLanguageModule(code, LanguageModuleFolder()); }

std::string LanguageModuleFolder() { return LanguageModuleFolder(ProgramFolder()); }

std::string LanguageModuleFolder(const std::string& programFolder) {
  // Uses the folder in which FindDataFile finds the German module, cut after its last "/"; when
  // none is found, it uses the program folder.
  const std::string module = FindDataFile(LanguageModulePath(kLanguageGerman, ""), programFolder);
  return module.empty() ? AddTrailingDelimiter(programFolder) : module.substr(0, module.rfind('/') + 1);
}

bool LoadLanguageModule(std::string& code, const std::string& folder) {
  // The error is cleared first, so a successful load, or a missing module, reports none.
  SetLastError({});
  // Only a plain language code names a module: no path can be smuggled in.
  const bool plainCode = !code.empty() && std::all_of(code.begin(), code.end(), IsIdChar);
  const std::string path = plainCode ? LanguageModulePath(code, folder) : std::string();
  if (plainCode && FileExists(path)) {
    try {
      const std::optional<std::string> text = LoadTextFileUpTo(path, kMaxLanguageModuleSize);
      // LoadTextFileUpTo gives none for a file over the size limit; this sends it down the same
      // failure path as an unreadable file.
      if (!text) throw Exception(Res(rsLanguageModuleTooLarge) + path);
      ParsedLanguageModule module = ParseLanguageModule(*text);
      SetResourceTranslations(std::move(module.entries));
      return true;
    } catch (const std::exception& e) {
      SetLastError(e.what());
    }
  }
  // Every failure ends here: code is set to English and the translations are cleared, so the
  // caller learns which language is actually active.
  code = std::string(kLanguageEnglish);
  SetResourceTranslations({});
  return false;
}

std::string LastLanguageLoadError() {
  std::lock_guard guard(State().lock);
  return State().lastError;
}

std::string FormatLanguageModule(const Translations& translations, std::string_view languageName) {
  // The range constructor keeps the first of duplicate identifiers. The transparent comparison
  // lets a ResString id be looked up without building a string.
  std::map<std::string, std::string, std::less<>> known(translations.begin(), translations.end());
  std::vector<const ResString*> all = AllResourceStrings();
  // Sorting by identifier makes the output independent of the order in which the strings were
  // registered.
  std::sort(all.begin(), all.end(), [](const ResString* a, const ResString* b) { return a->id < b->id; });
  std::string out;
  out += "# Velmora language module: ";
  out += languageName;
  out +=
      "\n# UTF-8. Each entry: identifier = \"text\"; inside the quotes \\\" \\\\ \\r \\n \\t are escapes.\n"
      "# Keep the number in front of numbered messages and every \"~\".\n";
  for (const ResString* s : all) {
    out += "\n# en: \"" + EscapeModuleText(s->english) + "\"\n";
    const auto it = known.find(s->id);
    if (it == known.end()) out += "#TODO ";
    out +=
        std::string(s->id) + " = \"" + EscapeModuleText(it == known.end() ? s->english : it->second) + "\"\n";
  }
  return out;
}

void WriteLanguageModule(const std::string& path, const Translations& translations,
                         std::string_view languageName) {
  SaveTextFile(path, FormatLanguageModule(translations, languageName));
}

std::vector<std::string> CheckTranslations(const Translations& translations, bool reportUnknown) {
  std::vector<std::string> problems;
  std::map<std::string, std::string_view, std::less<>> english;
  for (const ResString* s : AllResourceStrings()) english.emplace(std::string(s->id), s->english);
  std::map<std::string, std::string_view, std::less<>> given;
  // Assignment lets the last duplicate win, the same as ParseLanguageModule.
  for (const auto& [id, text] : translations) given[id] = text;
  for (const auto& [id, en] : english) {
    const auto it = given.find(id);
    if (it == given.end()) {
      problems.push_back(id + ": no translation");
      continue;
    }
    // Example: English "523 File does not exist: " against a translation starting "524 " or with
    // no number at all is reported.
    if (MessageNumber(en) != MessageNumber(it->second))
      problems.push_back(id + ": the number differs from \"" + std::string(en) + "\"");
    if (std::count(en.begin(), en.end(), '~') != std::count(it->second.begin(), it->second.end(), '~'))
      problems.push_back(id + ": the count of \"~\" differs from \"" + std::string(en) + "\"");
  }
  // Identifiers that no resource string has are reported only on request.
  if (reportUnknown)
    for (const auto& [id, text] : given)
      if (!english.count(id)) problems.push_back(id + ": unknown identifier");
  return problems;
}

}  // namespace velmora
