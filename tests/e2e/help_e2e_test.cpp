// The "?" panel in a real terminal: it fits on both tabs at two sizes, scrolls to the
// checks' advice, ignores other keys while open, and is text while an item is typed.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using e2e::E2E;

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
