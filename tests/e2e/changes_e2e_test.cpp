// The "d" view in a real terminal: a real edit's lines in colour with its warnings, and a
// save made from the view.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

using e2e::E2E;

TEST(ChangesE2E, ARealEditShownInColourWithItsWarningsThenSavedFromTheView) {
  E2E app({.start = false});
  e2e::StartWith(app,
                 "{\n  // hand-written\n  \"version\": 3,\n  \"commands\": {\"allow\": [\"ls\", "
                 "\"git\"], \"deny\": [\"git\"]}\n}\n");
  ASSERT_TRUE(e2e::OpenEditor(app));
  app.Key("x");  // ls goes
  app.Key("a");
  app.Type("make");
  app.Key("enter");
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "  git", "> make"}));
  app.Key("d");
  ASSERT_TRUE(app.WaitFor("What the next save changes")) << app.Dump();
  ASSERT_TRUE(app.WaitFor("! The file on disk holds comments: a save drops them."));
  EXPECT_TRUE(app.Shows("! The file on disk holds the member \"version\""));
  EXPECT_TRUE(app.Shows("! Commands Allow and Commands Deny both hold \"git\"."));
  // The file's own layout is no change: the diff is of the lists, on the first screen.
  EXPECT_TRUE(app.Shows("! The file's layout is rewritten: 5 lines become 35."));
  EXPECT_TRUE(app.Shows("Commands Allow: 1 removed, 1 added"));
  const auto removed = app.Find("-      \"ls\",");
  ASSERT_TRUE(removed) << app.Dump();
  EXPECT_EQ(app.CellAt(removed->first, removed->second).fg, e2e::Rgb::Hex("#FF4646"));
  const auto added = app.Find("+      \"make\"");
  ASSERT_TRUE(added) << app.Dump();
  EXPECT_EQ(app.CellAt(added->first, added->second).fg, e2e::Rgb::Hex("#04B575"));

  app.Key("s");
  ASSERT_TRUE(app.WaitFor("Saved & validated")) << app.Dump();
  EXPECT_TRUE(app.Shows("1-4:sub-tab"));
  app.Key("d");
  ASSERT_TRUE(app.WaitFor("No changes: the file on disk already holds this profile."))
      << app.Dump();
  EXPECT_TRUE(app.Shows("! Commands Allow and Commands Deny both hold \"git\"."));
  app.Key("d");
  ASSERT_TRUE(app.WaitFor("1-4:sub-tab"));
}

TEST(ChangesE2E, AOneLineProfileShowsItsOneRemovedAndOneAddedItemOnTheFirstScreen) {
  E2E app({.start = false});
  std::string items;
  for (int i = 0; i < 6; ++i)
    items += std::string(i ? "," : "") + "\"tool-" + std::to_string(i) + "\"";
  e2e::StartWith(app, R"({"commands":{"allow":[)" + items +
                          R"(],"deny":["rm"]},"network":{"block":true,"allow_domain":["x.org"]}})");
  ASSERT_TRUE(e2e::OpenEditor(app));
  app.Key("G");  // the last item goes, and one is added in its place at the end
  app.Key("x");
  app.Key("a");
  app.Type("tool-new");
  app.Key("enter");
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "  tool-0", "  tool-1", "  tool-2", "  tool-3",
                                  "  tool-4", "> tool-new"}))
      << app.Dump();
  app.Key("d");
  ASSERT_TRUE(app.WaitFor("Commands Allow: 1 removed, 1 added")) << app.Dump();
  EXPECT_TRUE(app.Shows("! The file's layout is rewritten: 1 line becomes 41.")) << app.Dump();
  const auto removed = app.Find("-      \"tool-5\"");
  const auto added = app.Find("+      \"tool-new\"");
  ASSERT_TRUE(removed) << app.Dump();
  ASSERT_TRUE(added) << app.Dump();
  EXPECT_LT(removed->first, 24);
  EXPECT_LT(added->first, 24);
  EXPECT_FALSE(app.Shows("@@ -1,1 ")) << app.Dump();  // the one line is not replaced whole
}

}  // namespace
