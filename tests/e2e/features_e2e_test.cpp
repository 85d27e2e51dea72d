// The help panel, undo, search and long-list moves in a real terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Every row fits the terminal, the panel's frame is whole and its last line closes it.
testing::AssertionResult panelFits(const E2E& app, int rows) {
  const std::vector<std::string> lines = e2e::FrameLines(app);
  if (lines.empty()) return testing::AssertionFailure() << "no whole frame\n" << app.Dump();
  if (lines.back() != "? or esc to close") {
    return testing::AssertionFailure() << "last line \"" << lines.back() << "\"\n" << app.Dump();
  }
  if (static_cast<int>(app.Rows().size()) > rows || app.Row(rows - 1) != e2e::helpLine)
    return testing::AssertionFailure() << "the bottom line is off the screen\n" << app.Dump();
  return testing::AssertionSuccess();
}

// Waits until the panel fits: a frame is read as the terminal receives it, so the text
// waited for may show before the rest of its frame has arrived.
testing::AssertionResult waitPanelFits(E2E& app, int rows) {
  if (app.WaitUntil([&] { return static_cast<bool>(panelFits(app, rows)); }, "the panel to fit")) {
    return testing::AssertionSuccess();
  }
  return panelFits(app, rows);
}

struct Size {
  int cols, rows;
};

class HelpPanelE2E : public testing::TestWithParam<Size> {};

TEST_P(HelpPanelE2E, FitsOnBothTabsAndScrolls) {
  const Size size = GetParam();
  E2E app({.cols = size.cols, .rows = size.rows, .start = false});
  e2e::StartWith(app, std::nullopt);  // no wrapper, no agent, no credentials: checks fail
  ASSERT_TRUE(app.WaitFor("> Launch scrivlet"));

  app.Key("?");
  ASSERT_TRUE(app.WaitFor("? or esc to close"));
  EXPECT_TRUE(waitPanelFits(app, size.rows));
  EXPECT_TRUE(app.Shows("Keys on the Dashboard"));
  // Keys of the tab beneath are ignored while it is open (the top-level keys: ViewsE2E).
  app.Key("l");
  app.Key("x");
  app.Key("j");
  // Scrolled to the end, the failing checks show their advice.
  for (int i = 0; i < 60; ++i)
    app.Key("j");
  EXPECT_TRUE(app.WaitFor("create the directory ~/.velmora")) << app.Dump();
  EXPECT_TRUE(waitPanelFits(app, size.rows));
  app.Key("esc");
  ASSERT_TRUE(app.WaitFor("> Launch scrivlet"));
  EXPECT_FALSE(app.Shows("? or esc to close"));

  app.Key("tab");
  ASSERT_TRUE(app.WaitFor("1-4:sub-tab"));
  app.Key("?");
  ASSERT_TRUE(app.WaitFor("Keys on the Editor tab"));
  EXPECT_TRUE(waitPanelFits(app, size.rows));
  app.Key("?");
  ASSERT_TRUE(app.WaitFor("1-4:sub-tab"));
  EXPECT_FALSE(app.Shows("? or esc to close"));
  // While an item is typed "?" is a character of it.
  app.Key("a");
  app.Type("?x");
  ASSERT_TRUE(app.WaitFor("> > ?x"));
  EXPECT_FALSE(app.Shows("? or esc to close"));
}

INSTANTIATE_TEST_SUITE_P(Sizes, HelpPanelE2E, testing::Values(Size{80, 24}, Size{40, 12}),
                         [](const testing::TestParamInfo<Size>& info) {
                           return std::to_string(info.param.cols) + "x" +
                                  std::to_string(info.param.rows);
                         });

TEST(UndoE2E, UndoneRemovalIsBackUnderTheCursorAndRedoTakesItAgain) {
  E2E app({.start = false});
  e2e::StartWith(app, "{\"commands\": {\"allow\": [\"ls\", \"git\", \"make\"]}}");
  ASSERT_TRUE(e2e::OpenEditor(app));
  app.Key("j");
  app.Key("x");
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "  ls", "> make"}));
  app.Key("2");
  ASSERT_TRUE(app.WaitFor("Allow (1/4)"));
  app.Key("u");
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "  ls", "> git", "  make"}));
  app.Key("ctrl+r");
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "  ls", "> make"}));
  app.Key("u");
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "  ls", "> git", "  make"}));
  // The history survives a save: the saved file holds the item, and undo still works.
  app.Key("s");
  ASSERT_TRUE(app.WaitFor("Saved & validated"));
  app.Key("x");
  app.Key("u");
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "  ls", "> git", "  make"}));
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

// The help panel and the changes view keep the top-level keys: "q" warns of unsaved changes,
// tab closes the view and switches tabs, "?" opens the help over the changes view, ctrl+s
// saves, and once nothing is unsaved "q" quits from the help panel.
TEST(ViewsE2E, TheTopLevelKeysWorkInEveryView) {
  E2E app({.start = false});
  e2e::StartWith(app, "{\"commands\": {\"allow\": [\"ls\", \"git\"]}}");
  ASSERT_TRUE(e2e::OpenEditor(app));
  e2e::Press(app, {"x", "d"});
  ASSERT_TRUE(app.WaitFor("esc or d closes"));
  app.Key("q");
  EXPECT_TRUE(e2e::WaitForRow(app, "  Unsaved changes! Press Q to force quit, or s to save."));
  EXPECT_TRUE(app.Shows("esc or d closes")) << "the view stays";
  app.Key("tab");
  ASSERT_TRUE(e2e::WaitForDashboard(app));
  EXPECT_FALSE(app.Shows("esc or d closes"));
  e2e::Press(app, {"tab", "d"});
  ASSERT_TRUE(app.WaitFor("esc or d closes"));
  app.Key("?");
  ASSERT_TRUE(app.WaitFor("? or esc to close"));
  app.Key("esc");
  ASSERT_TRUE(app.WaitFor("esc or d closes")) << "the changes view again";
  app.Key("?");
  ASSERT_TRUE(app.WaitFor("? or esc to close"));
  app.Key("ctrl+s");
  ASSERT_TRUE(app.WaitFor("Saved & validated")) << app.Dump();
  EXPECT_TRUE(app.Shows("? or esc to close"));
  app.Key("q");
  EXPECT_TRUE(app.ExitsWith(0));
  EXPECT_EQ(app.ReadFile(e2e::profileFile).value_or("").find("\"ls\""), std::string::npos);
}

}  // namespace
