// The help panel: its lines, its frame and scrolling, and the keys while it is open.
#include "tui/help.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/width.h"
#include "tests/fixtures/testenv.h"
#include "tui/model.h"

namespace tui {
namespace {

// Sends the keys in order, each to the model that the key before it returned. The model is taken
// by value, so a caller passing an lvalue keeps its own and can branch several presses from it.
// The Commands are not run here. When last is given it ends up with the last key's Command, and it
// is left as it was if keys is empty.
Model press(Model m, const std::vector<std::string>& keys, rt::Cmd* last = nullptr) {
  for (const std::string& k : keys) {
    // Update consumes the model it is called on, so m is moved from here and has to be assigned
    // again before the next turn.
    auto [next, cmd] = std::move(m).Update(testenv::Key(k));
    m = std::move(next);
    if (last) *last = cmd;
  }
  return m;
}

// Calls HelpLines at a wide and at a narrow width. In the wide form the text starts at cell 20: "u
// / ctrl+r" is 10 cells and 10 spaces follow it.
TEST(HelpLinesTest, KeysInAColumnOrAboveTheirTextWhenNarrow) {
  // An entry with an empty key is a heading or plain text and starts at the left edge; the second
  // entry has a key and gets the column.
  const std::vector<HelpEntry> entries = {{"", "Heading"},
                                          {"u / ctrl+r", "undo / redo the last change"}};
  EXPECT_EQ(
      HelpLines(entries, 80),
      (std::vector<std::string>{"Heading", "u / ctrl+r          undo / redo the last change"}));
  // 24 cells leave 20 inside the frame: the key goes above its text.
  EXPECT_EQ(
      HelpLines(entries, 24),
      (std::vector<std::string>{"Heading", "u / ctrl+r", "  undo / redo the", "  last change"}));
  // A detail longer than the screen is wrapped, not cut, and keeps its line breaks.
  const std::vector<std::string> detail =
      HelpLines({{"", "✗ a: /very/long/path/without/spaces/in/it\nline2"}}, 24);
  // Continued lines are indented by 4 cells, which leaves 16 of the 20 for text:
  // "/very/long/path/" is exactly 16, then "without/spaces/i", then the rest. The line break in
  // the text starts again without the indent.
  EXPECT_EQ(detail, (std::vector<std::string>{"✗ a:", "    /very/long/path/",
                                              "    without/spaces/i", "    n/it", "line2"}));
  // Measured in cells, not bytes: "✗" takes three bytes but one cell.
  for (const std::string& line : detail)
    EXPECT_LE(rt::CellWidth(line), 20);
}

// The arguments after the lines are the scroll position and the rows of the screen; 0 rows sets no
// bound. The closing line is the widest here, 17 cells, so the box is 21 wide with its padding and
// frame.
TEST(HelpPanelTest, FramedScrolledAndClosedByItsLastLine) {
  const std::vector<std::string> lines = {"one", "two", "three", "four"};
  EXPECT_EQ(testenv::StripColours(HelpPanel(lines, 0, 0)),
            "╭───────────────────╮\n│ one               │\n│ two               │\n"
            "│ three             │\n│ four              │\n│ ? or esc to close │\n"
            "╰───────────────────╯");
  // Six rows: the frame and the last line leave three; scrolled as far as it goes.
  EXPECT_EQ(MaxHelpScroll(4, 6), 1);
  // Scroll 5 is past the maximum of 1, so the panel is drawn as if scrolled by 1: "one" is gone
  // and the last three lines show.
  EXPECT_EQ(testenv::StripColours(HelpPanel(lines, 5, 6)),
            "╭───────────────────╮\n│ two               │\n"
            "│ three             │\n│ four              │\n"
            "│ ? or esc to close │\n╰───────────────────╯");
}

// While lines are below, the last row counts them; the box is as wide as its widest line
// wherever it is scrolled to.
TEST(HelpPanelTest, CountsTheLinesBelowAndKeepsItsWidth) {
  // The third line is the widest with 20 cells and sets the box to 24 in the three views below.
  const std::vector<std::string> lines = {"a", "b", "a rather longer line", "c", "d"};
  // Six rows leave three for the text. The count takes one of them, so two lines show and the
  // number is 5 - 2 = 3, including the line that the count displaced.
  EXPECT_EQ(testenv::StripColours(HelpPanel(lines, 0, 6)),
            "╭──────────────────────╮\n│ a                    │\n│ b                    │\n"
            "│ ↓ 3 more             │\n│ ? or esc to close    │\n╰──────────────────────╯");
  // Scroll 2 is the maximum for six rows (5 - 3). Nothing is below, so the count's row goes back
  // to the text and three lines show.
  EXPECT_EQ(testenv::StripColours(HelpPanel(lines, 2, 6)),
            "╭──────────────────────╮\n│ a rather longer line │\n│ c                    │\n"
            "│ d                    │\n│ ? or esc to close    │\n╰──────────────────────╯");
  EXPECT_EQ(testenv::StripColours(HelpPanel(lines, 3, 5)),
            "╭──────────────────────╮\n│ c                    │\n│ d                    │\n"
            "│ ? or esc to close    │\n╰──────────────────────╯")
      << "as wide as its widest line, out of view";
}

// HOME and PATH point into a temporary directory, so the results don't depend on the tools and
// logins of the machine. The directory is declared first and so is destroyed after the two
// variables.
TEST(HelpAdviceTest, EveryCheckHasAdviceAndFailingOnesShowIt) {
  testenv::TempDir home;
  testenv::ScopedEnv homeVar("HOME", home.Path());
  testenv::ScopedEnv pathVar("PATH", home.Dir("bin"));
  const std::vector<CheckResult> checks = RunChecks();
  // Stops the test on another count, because checks[5] is read below.
  ASSERT_EQ(checks.size(), 6u);
  for (const CheckResult& check : checks) {
    SCOPED_TRACE(check.Label);
    EXPECT_FALSE(FixAdvice(check.Label).empty());
  }
  const std::vector<HelpEntry> help = DashboardHelp(NewDashboardModel(checks));
  // The texts are joined so that the searches below don't depend on which entry holds them.
  std::string all;
  for (const HelpEntry& e : help)
    all += e.what + "\n";
  // Relies on the credentials check being the sixth and on it failing in the bare home directory.
  // Its detail is taken from the result, so that wording can change without touching this test.
  EXPECT_NE(all.find("✗ velmora credentials: " + checks[5].Detail), std::string::npos);
  EXPECT_NE(all.find("to fix: log in with the agent"), std::string::npos);
}

// The keys column of each tab's help, in the state that shows the most and the least.
TEST(HelpEntriesTest, EachTabListsItsKeysThenTheTopLevelOnes) {
  // An entry without a key becomes an empty string. The lists below therefore fix where such texts
  // stand and how many there are, but not their wording.
  const auto keysOf = [](const std::vector<HelpEntry>& entries) {
    std::vector<std::string> keys;
    for (const HelpEntry& e : entries)
      keys.push_back(e.key.empty() ? "" : e.key + ": " + e.what);
    return keys;
  };
  EXPECT_EQ(
      keysOf(DashboardHelp(NewDashboardModel({}))),
      (std::vector<std::string>{
          "", "j / down, k / up: move between the actions",
          "l: on Launch: run scrivlet in the sandbox",
          "v: on Validate: validate the profile (given up after 60 s)", "r: run the checks again",
          "tab: the Editor tab", "s, ctrl+s: save and validate the unsaved changes",
          "q, ctrl+c: quit (warns about unsaved changes)", "Q: quit at once", "?: this help",
          "ctrl+z: suspend to the shell (fg comes back)", "", ""}));
  // The texts under the keys (the notes, the backups, what a failure says), then the
  // top level's keys.
  const std::vector<std::string> topLevel = {"",
                                             "",
                                             "",
                                             "",
                                             "",
                                             "",
                                             "",
                                             "",
                                             "tab: the Dashboard tab",
                                             "q, ctrl+c: quit (warns about unsaved changes)",
                                             "Q: quit at once",
                                             "?: this help",
                                             "ctrl+z: suspend to the shell (fg comes back)"};
  EditorModel e = NewEditorModel(pf::Profile{});
  std::vector<std::string> least = {"",
                                    "1 2 3 4: Commands, Filesystem, Network, Environment",
                                    "left / right: the previous or next list",
                                    "j / down, k / up: move in the list",
                                    "pgdown / pgup: move by a page",
                                    "home / g, end / G: the first or the last item",
                                    "a: add an item (pasted lines: an item each)",
                                    "x / delete: remove the item under the cursor",
                                    "enter: edit the item under the cursor",
                                    "u / ctrl+r: undo / redo the last change",
                                    "/: search the list; enter jumps, esc cancels",
                                    "n / N: the next / previous item found",
                                    "d: what the next save changes in the file",
                                    "s, ctrl+s: save and validate (while typing an item: ctrl+s)"};
  // The editor's own keys come first, then the shared tail, which stays the same in the fuller
  // list below.
  least.insert(least.end(), topLevel.begin(), topLevel.end());
  EXPECT_EQ(keysOf(EditorHelp(e)), least);
  // On Network with a draft on offer: "b", "R" and "D" too.
  e.subTab = tabNetwork;
  // An empty draft is enough: the two extra keys depend on a draft being there, not on what it
  // holds.
  e.draft = EditorContent{};
  std::vector<std::string> most = least;
  // The two inserts must stay in this order. Index 9 puts "b" between enter and "u / ctrl+r"; that
  // moves the save key from 13 to 14, where "R" and "D" then go in before it.
  most.insert(most.begin() + 9, "b: block network access on or off");
  most.insert(most.begin() + 14, {"R: restore the edits kept from an earlier session",
                                  "D: discard those kept edits for good"});
  EXPECT_EQ(keysOf(EditorHelp(e)), most);
  // On Environment, the form of a variable to set, after the save's key.
  e.subTab = tabEnv;
  std::vector<std::string> texts;
  // The reverse of keysOf: here the wording of the entries without a key is kept, since that is
  // what is compared.
  for (const HelpEntry& entry : EditorHelp(e))
    texts.push_back(entry.key.empty() ? entry.what : entry.key);
  const auto save = std::find(texts.begin(), texts.end(), "s, ctrl+s");
  ASSERT_LT(std::distance(save, texts.end()), std::ssize(texts)) << "no save key";
  ASSERT_GE(std::distance(save, texts.end()), 3);
  EXPECT_EQ(*(save + 1), "  A Set Vars item is written NAME=value; enter refuses any other text,");
  EXPECT_EQ(*(save + 2), "  and one from elsewhere without \"=\" is marked: it is not written.");
  EXPECT_EQ(*(save + 3), "  A dim note beside an item says what it points at here: a command");
}

// Runs the same steps on both tabs. m is never changed, so both passes and the typing case at the
// end start from the same fresh model.
TEST(HelpKeysTest, OpensOnBothTabsIgnoresKeysAndQStillQuits) {
  Model m = NewModelFrom("/nonexistent/profile.json", pf::Profile{}, "", {});
  for (const char* tab : {"", "tab"}) {
    SCOPED_TRACE(tab);
    Model open = press(m, std::string(tab).empty() ? std::vector<std::string>{"?"}
                                                   : std::vector<std::string>{tab, "?"});
    ASSERT_TRUE(open.help.open);
    EXPECT_NE(open.View().find("? or esc to close"), std::string::npos);
    // Other keys do nothing: no save, nothing routed (the top-level keys: ModelViews).
    rt::Cmd cmd;
    // These keys would save, add, remove or pick a list if they got through to the tabs; with the
    // help open the tab and the unsaved state must stay as they were.
    const Model same = press(open, {"s", "a", "x", "1"}, &cmd);
    EXPECT_TRUE(same.help.open);
    EXPECT_EQ(same.tab, open.tab);
    EXPECT_EQ(same.dirty, open.dirty);
    EXPECT_FALSE(cmd);
    EXPECT_FALSE(press(open, {"esc"}).help.open);
    EXPECT_FALSE(press(open, {"?"}).help.open);
    const Model quit = press(open, {"Q"}, &cmd);
    EXPECT_TRUE(quit.quitting);
    // The Command is tested before it is called, then run, because the quit shows in the message
    // it returns.
    EXPECT_TRUE(cmd && rt::MsgAs<rt::QuitMsg>(cmd()) != nullptr);
  }
  // While a list takes text "?" is text.
  const Model typing = press(m, {"tab", "a", "?"});
  EXPECT_FALSE(typing.help.open);
  EXPECT_EQ(typing.editor.currentList().input.Value(), "?");
}

TEST(HelpKeysTest, ScrollsWithinTheScreen) {
  Model m = NewModelFrom("/nonexistent/profile.json", pf::Profile{}, "", {});
  m = std::move(m).Update(rt::ResizeEvent{40, 12}).first;
  m = press(m, {"tab", "?"});
  const std::string first = m.View();
  // Far more presses than the help has lines. The scroll must stop at its end instead of counting
  // on, which the bound of 200 below checks.
  for (int i = 0; i < 200; ++i)
    m = press(m, {"j"});
  const int most = m.help.scroll;
  EXPECT_GT(most, 0);
  EXPECT_LT(most, 200);
  EXPECT_NE(m.View(), first);
  EXPECT_NE(m.View().find("this help"), std::string::npos);  // the last entry is reached
  // One "k" moves back by exactly one line, so the surplus "j" presses have left nothing to undo
  // first.
  EXPECT_EQ(press(m, {"k"}).help.scroll, most - 1);
  // Starts at 1 because the last row has no line feed after it.
  int rows = 1;
  for (char c : m.View())
    rows += c == '\n';
  EXPECT_LE(rows, 12);
  // On a taller screen the end comes sooner: the first "k" moves at once.
  m = std::move(m).Update(rt::ResizeEvent{40, 30}).first;
  // The scroll reached on 12 rows can be past the end for 30 rows. It has to be brought back into
  // range before "k" counts, or the first presses would change nothing on the screen.
  const std::string end = m.View();
  EXPECT_NE(press(m, {"k"}).View(), end);
}

}  // namespace
}  // namespace tui
