// Search and the long-list moves in a real terminal, over a thousand items.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/harness.h"

namespace {

using e2e::E2E;

// A profile whose Commands Allow list holds count items "cmd-0", "cmd-1", ...
std::string profileWithItems(int count) {
  std::string items;
  for (int i = 0; i < count; ++i)
    items += std::string(i > 0 ? ", " : "") + "\"cmd-" + std::to_string(i) + "\"";
  return "{\"commands\": {\"allow\": [" + items + "]}}";
}

TEST(SearchE2E, FindsAcrossAThousandItemsAndSaysWhenNothingMatches) {
  E2E app({.start = false});
  e2e::StartWith(app, profileWithItems(1000));
  ASSERT_TRUE(e2e::OpenEditor(app));
  app.Key("/");
  app.Type("CMD-987");  // letter case ignored; "s", "q" and "Q" would be text too
  ASSERT_TRUE(app.WaitFor("/CMD-987"));
  app.Key("enter");
  ASSERT_TRUE(app.WaitFor("> cmd-987")) << app.Dump();
  app.Key("/");
  app.Type("cmd-99");
  app.Key("enter");
  ASSERT_TRUE(app.WaitFor("> cmd-990")) << app.Dump();  // the next one after the cursor
  app.Key("n");
  ASSERT_TRUE(app.WaitFor("> cmd-991")) << app.Dump();
  app.Key("N");
  ASSERT_TRUE(app.WaitFor("> cmd-990")) << app.Dump();
  app.Key("/");
  app.Type("sqQ");
  app.Key("enter");
  ASSERT_TRUE(app.WaitFor("No item matches sqQ")) << app.Dump();
  EXPECT_TRUE(app.Shows("> cmd-990"));
  app.Key("end");
  ASSERT_TRUE(app.WaitFor("> cmd-999"));
  EXPECT_FALSE(app.Shows("No item matches"));
  app.Key("home");
  ASSERT_TRUE(app.WaitFor("> cmd-0 "));
  app.Key("pgdown");
  ASSERT_TRUE(app.WaitGone("> cmd-0 "));
  EXPECT_TRUE(app.Shows("> cmd-"));
}

}  // namespace
