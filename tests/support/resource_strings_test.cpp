/*
 * These tests check that Near rounds halves to the even neighbour. They also check the
 * resource-string registry: a string declared with VELMORA_RESOURCE_STRING is read through Res,
 * replaced by a translation keyed on its id, and listed by AllResourceStrings.
 */
#include "support/resource_strings.h"

#include <gtest/gtest.h>

#include "support/near.h"

namespace velmora {
namespace {

VELMORA_RESOURCE_STRING(rsTestGreeting, "hello");

TEST(Near, RoundsHalfToEven) {
  const struct {
    double in;
    long long out;
  } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {7.5, 8}, {2.4999, 2}, {2.5001, 3}};
  for (const auto& c : cases) EXPECT_EQ(Near(c.in), c.out) << c.in;
}

TEST(ResourceStrings, TranslationReplacesAndFallsBack) {
  EXPECT_EQ(Res(rsTestGreeting), "hello");
  SetResourceTranslations({{"rsTestGreeting", "hallo"}});
  EXPECT_EQ(Res(rsTestGreeting), "hallo");
  // An empty table brings the declared text back.
  SetResourceTranslations({});
  EXPECT_EQ(Res(rsTestGreeting), "hello");
  bool listed = false;
  for (const ResString* s : AllResourceStrings()) listed |= s->id == "rsTestGreeting";
  EXPECT_TRUE(listed);
}

}  // namespace
}  // namespace velmora
