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
  const auto removed = app.Find("-  \"version\": 3,");
  ASSERT_TRUE(removed) << app.Dump();
  EXPECT_EQ(app.CellAt(removed->first, removed->second).fg, e2e::Rgb::Hex("#FF4646"));
  app.Key("pgdown");
  ASSERT_TRUE(app.WaitFor("+      \"make\"")) << app.Dump();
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

}  // namespace
