/*
 * Keeps one table of every declared text, its English copy and the current translations, guarded
 * by a reader-writer lock. The table is created on first use, so registrars running during static
 * initialisation in any file can reach it.
 */
#include "support/resource_strings.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace velmora {
namespace {

struct Table {
  std::vector<const ResString*> all;
  std::unordered_map<std::string, std::string> translated;
  // English texts are materialised once so Res can hand out references.
  std::unordered_map<const ResString*, std::string> english;
  std::shared_mutex lock;
};

Table& table() {
  static Table t;
  return t;
}

}  // namespace

namespace detail {
ResRegistrar::ResRegistrar(const ResString* s) {
  Table& t = table();
  std::unique_lock guard(t.lock);
  // A text registered twice keeps a single entry.
  for (const ResString* known : t.all)
    if (known == s) return;
  t.all.push_back(s);
  t.english.emplace(s, std::string(s->english));
}
}  // namespace detail

const std::string& Res(const ResString& s) {
  Table& t = table();
  {
    std::shared_lock guard(t.lock);
    if (!t.translated.empty()) {
      auto it = t.translated.find(std::string(s.id));
      if (it != t.translated.end()) return it->second;
    }
    auto e = t.english.find(&s);
    if (e != t.english.end()) return e->second;
  }
  // A text that was never registered gets its English copy here; try_emplace keeps a copy that
  // another thread added in between.
  std::unique_lock guard(t.lock);
  return t.english.try_emplace(&s, std::string(s.english)).first->second;
}

const std::vector<const ResString*>& AllResourceStrings() { return table().all; }

void SetResourceTranslations(std::vector<std::pair<std::string, std::string>> entries) {
  Table& t = table();
  std::unique_lock guard(t.lock);
  t.translated.clear();
  // A later entry for the same identifier replaces the earlier one.
  for (auto& [id, text] : entries) t.translated[id] = std::move(text);
}

}  // namespace velmora
