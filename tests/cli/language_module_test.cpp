// The shipped German module against every text the program declares. This program
// links every layer, and every header that declares texts is included here, so
// AllResourceStrings() holds the whole program's texts (the kit's texts sit in a
// header free of Qt, so this program sees them without linking the kit).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_strings.h"
#include "common/temp_dir.h"
#include "grid_mapping/grid_cells.h"
#include "grid_mapping/grid_mapping.h"
#include "image/bitmap_stats.h"
#include "image/bitmap_utils.h"
#include "image/bmp_codec.h"
#include "image/levels.h"
#include "image/mbitmap_files.h"
#include "image/plugin_loader.h"
#include "imaging/image_io.h"
#include "kit/kit_strings.h"
#include "regional_mapping/contours.h"
#include "regional_mapping/distance_map.h"
#include "regional_mapping/mask_model.h"
#include "regional_mapping/normalize.h"
#include "support/data_files.h"
#include "support/error.h"
#include "support/files.h"
#include "support/language.h"
#include "support/message_box.h"
#include "support/progress.h"
#include "support/resource_strings.h"
#include "support/string_utils.h"
#include "views/view_strings.h"
#include "workflow/batch.h"
#include "workflow/desktop_entries.h"
#include "workflow/enhancement_run.h"
#include "workflow/mask_editor.h"
#include "workflow/regional_run.h"
#include "workflow/result_naming.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

fs::path ResourcesFolder() {
  if (const char* r = std::getenv("VELMORA_RESOURCES")) return r;
  const std::string here = __FILE__;  // tests/cli/language_module_test.cpp
  return fs::path(here.substr(0, here.rfind("/tests/"))) / "resources";
}

std::string ReadAll(const fs::path& p) { return test::ReadAll(p.string()); }

// Identifiers declared in the sources (texts declared in a .cpp file included): a
// declaration at the start of a line, not in a comment or the macro's definition.
std::set<std::string> DeclaredInSources(const fs::path& src) {
  static const std::regex kDeclaration(R"(^VELMORA_RESOURCE_STRING\((\w+),)");
  std::set<std::string> ids;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    std::istringstream lines(ReadAll(entry.path()));
    std::smatch m;
    for (std::string line; std::getline(lines, line);)
      if (std::regex_search(line, m, kDeclaration)) ids.insert(m[1]);
  }
  return ids;
}

std::size_t Count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
  return n;
}

// The parts of a text the program joins with names, numbers and other texts.
struct Shape {
  std::size_t leadingBlanks, trailingBlanks;
  char lastMark;  // the last non-blank character when it is one of ":,.!?(" else 0
  std::size_t lineBreaks;
  bool operator==(const Shape&) const = default;
};

Shape ShapeOf(std::string_view s) {
  const std::size_t first = s.find_first_not_of(' ');
  const std::size_t last = s.find_last_not_of(' ');
  Shape shape{first == std::string_view::npos ? s.size() : first,
              last == std::string_view::npos ? 0 : s.size() - last - 1, 0, Count(std::string(s), "\r\n")};
  if (last != std::string_view::npos && std::string_view(":,.!?(").find(s[last]) != std::string_view::npos)
    shape.lastMark = s[last];
  return shape;
}

std::string Describe(const Shape& s) {
  return "blanks " + std::to_string(s.leadingBlanks) + "/" + std::to_string(s.trailingBlanks) + ", end '" +
         (s.lastMark ? std::string(1, s.lastMark) : std::string()) + "', CR LF " +
         std::to_string(s.lineBreaks);
}

class GermanModule : public ::testing::Test {
 protected:
  void TearDown() override { SetResourceTranslations({}); }
};

TEST_F(GermanModule, TranslatesEveryDeclaredTextAndNothingElse) {
  // This program sees every text the sources declare.
  std::set<std::string> registered;
  for (const ResString* s : AllResourceStrings()) registered.insert(std::string(s->id));
  const fs::path src = ResourcesFolder().parent_path() / "src";
  ASSERT_TRUE(fs::is_directory(src)) << src;
  const std::set<std::string> declared = DeclaredInSources(src);
  EXPECT_GT(declared.size(), 100u);
  EXPECT_EQ(registered, declared);

  const fs::path path = ResourcesFolder() / "velmora.DEU";
  ASSERT_TRUE(fs::exists(path)) << path;
  const ParsedLanguageModule m = ParseLanguageModule(ReadAll(path));
  for (const std::string& p : m.problems) ADD_FAILURE() << p;
  for (const std::string& p : CheckTranslations(m.entries, /*reportUnknown=*/true)) ADD_FAILURE() << p;
  EXPECT_EQ(m.entries.size(), declared.size());

  for (const ResString* s : AllResourceStrings()) {
    const auto it =
        std::find_if(m.entries.begin(), m.entries.end(), [&](const auto& e) { return e.first == s->id; });
    if (it == m.entries.end()) continue;  // reported above
    EXPECT_FALSE(it->second.empty()) << s->id;
    const Shape en = ShapeOf(s->english), de = ShapeOf(it->second);
    EXPECT_TRUE(en == de) << s->id << ": \"" << it->second << "\" (" << Describe(de) << ") against \""
                          << s->english << "\" (" << Describe(en) << ")";
  }
}

TEST_F(GermanModule, JoinedTextsReadAsGerman) {
  std::string code = "DEU";
  ASSERT_TRUE(LoadLanguageModule(code, ResourcesFolder().string())) << LastLanguageLoadError();
  ASSERT_EQ(code, "DEU");
  const struct {
    std::string actual, expected;
  } cases[] = {
      {BatchStatusText("a.jpg", 2, 3, 12),
       "bearbeite Datei: a.jpg , Methode 2  (# 3 von 12), - Esc zum Abbrechen"},
      {ManyRegionsQuestion(14),
       "die Maske enthält mehr als 10 Regionen (14).\nmöchten Sie sie wirklich verwenden?"},
      {RunStatusText(2.5, 4, 0, true).substr(0, 37), "2,50 Sek., verwendete Regionen: 4, fr"},
      {NotEnoughCellsText(75), "nicht genügend Rasterzellen,\r\nmax. Zellbreite:75"},
      {Res(rsRegionalNoSource), "Kein Quellbild gefunden.\r\nBitte laden Sie zuerst ein Bild."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
  const std::string aborted = RunStatusText(1, 1, 0, true);
  EXPECT_NE(aborted.find(", freier Speicher: "), std::string::npos) << aborted;
  EXPECT_TRUE(aborted.ends_with(", abgebrochen.")) << aborted;
}

}  // namespace
}  // namespace velmora
