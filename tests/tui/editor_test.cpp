/*
 * Follows the editor tab's model from one Profile to another: how its lists are built, how keys
 * reach a sub-tab or the list shown, what the views draw and what is written back. Press feeds
 * named keys to a model and returns the resulting one, so a test can go on using the earlier
 * model; Update is called directly where the returned command matters. subTab and listIdx decide
 * which entry of lists takes a key, until that list is taking text: then digits and arrows go to
 * its input. The golden views share tabLine and helpLine, so a change to either text touches
 * several tests.
 */
#include "tui/editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/textinput.h"
#include "tests/fixtures/testenv.h"
#include "tui/styles.h"

namespace tui {
namespace {

using Items = std::vector<std::string>;
using Vars = std::map<std::string, std::string>;

using testenv::Key;
using testenv::Lines;
using testenv::Numbered;
using testenv::Press;
using testenv::StripColours;

// A profile with every section filled in a different way.
pf::Profile sampleProfile() {
  pf::Profile p;
  p.Meta = {"scrivlet-velmora", "the agent's sandbox"};
  // Groups and Workdir, like Meta, have no list in the editor. They are filled so that the sync
  // test can see that they come through unchanged.
  p.Groups.Include = Items{"base", "dev"};
  p.Commands.Allow = Items{"git", "make"};
  p.Commands.Deny = Items{};  // present and empty
  p.Workdir.Access = "rw";
  p.FS.Allow = Items{"~/src"};
  p.FS.Read = Items{"/etc", "/usr/lib"};
  // FS.Write and FS.Deny stay absent.
  p.Network.Block = true;
  p.Network.AllowDomain = Items{"example.org"};
  // The name "A=B" holds the separator itself. It is listed as "A=B=c" and read back split at the
  // first "=", as "A" with the value "B=c", so this entry does not survive a round trip under its
  // own name.
  p.Env.SetVars = Vars{{"TERM", "xterm"}, {"EDITOR", "vi"}, {"A=B", "c"}};
  p.Env.DenyVars = Items{"AWS_SECRET"};
  return p;
}

TEST(EditorModelTest, BuiltFromTheProfile) {
  const EditorModel e = NewEditorModel(sampleProfile());
  EXPECT_EQ(e.subTab, tabCommands);
  EXPECT_EQ(e.listIdx, 0);
  EXPECT_TRUE(e.netBlock);

  // Holds a reference into the model's lists rather than a copy, so e has to outlive the table.
  // items is a TextList so that an absent list (std::nullopt) and a present, empty one (Items{})
  // stay two different expectations.
  struct Want {
    const EditableList& list;
    const char* title;
    pf::TextList items;
  };
  const Want wants[] = {
      {e.lists[rowCommandsAllow], "Allow", Items{"git", "make"}},
      {e.lists[rowCommandsDeny], "Deny", Items{}},
      {e.lists[rowFilesystemAllow], "Allow", Items{"~/src"}},
      {e.lists[rowFilesystemRead], "Read", Items{"/etc", "/usr/lib"}},
      {e.lists[rowFilesystemWrite], "Write", std::nullopt},
      {e.lists[rowFilesystemDeny], "Deny", std::nullopt},
      {e.lists[rowNetworkDomains], "Allow Domains", Items{"example.org"}},
      // Sorted by name.
      {e.lists[rowSetVars], "Set Vars (key=value)", Items{"A=B=c", "EDITOR=vi", "TERM=xterm"}},
      {e.lists[rowDenyVars], "Deny Vars", Items{"AWS_SECRET"}},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.title);
    EXPECT_EQ(w.list.title, w.title);
    EXPECT_EQ(w.list.Items(), w.items);
    EXPECT_EQ(w.list.mode, listBrowse);
    EXPECT_EQ(w.list.cursor, 0);
  }
}

// Sets subTab and listIdx by hand instead of pressing keys, so that a fault in key handling cannot
// hide one in the lookup from place to list.
TEST(EditorModelTest, ListsOfEachSubTab) {
  EditorModel e = NewEditorModel(sampleProfile());
  // These are the short titles: the Set Vars list itself is titled "Set Vars (key=value)", while
  // listTitles gives "Set Vars".
  const std::vector<std::vector<std::string>> titles = {{"Allow", "Deny"},
                                                        {"Allow", "Read", "Write", "Deny"},
                                                        {"Allow Domains"},
                                                        {"Set Vars", "Deny Vars"}};
  const EditableList* firsts[] = {&e.lists[rowCommandsAllow], &e.lists[rowFilesystemAllow],
                                  &e.lists[rowNetworkDomains], &e.lists[rowSetVars]};
  for (int tab = 0; tab < 4; ++tab) {
    SCOPED_TRACE(tab);
    e.subTab = static_cast<editorTab>(tab);
    e.listIdx = 0;
    EXPECT_EQ(e.listTitles(), titles[static_cast<size_t>(tab)]);
    EXPECT_EQ(e.listCount(), static_cast<std::int64_t>(titles[static_cast<size_t>(tab)].size()));
    // Compares addresses, not contents: currentList must return a reference to the very entry in
    // lists. Comparing items would not do, since two absent lists are equal.
    EXPECT_EQ(&e.currentList(), firsts[tab]);
  }
  e.subTab = tabFilesystem;
  e.listIdx = 2;
  EXPECT_EQ(&e.currentList(), &e.lists[rowFilesystemWrite]);
}

TEST(EditorModelTest, WithListStoresOnTheSubTabShown) {
  EditorModel e = NewEditorModel(pf::Profile{});
  e.subTab = tabFilesystem;
  // Index 3 counts within the sub-tab shown, so on Filesystem it means Deny, the fourth list
  // there. withList returns a changed copy; the lines below check the target, a neighbour and the
  // model it was called on.
  const EditorModel stored = e.withList(3, NewEditableList("X", Items{"new"}));
  EXPECT_EQ(stored.lists[rowFilesystemDeny].Items(), pf::TextList(Items{"new"}));
  EXPECT_TRUE(stored.lists[rowFilesystemAllow].Items() == std::nullopt);
  EXPECT_TRUE(e.lists[rowFilesystemDeny].Items() ==
              std::nullopt);  // the original is a value, unchanged

  // On Network the list goes to its one list whatever the index.
  e.subTab = tabNetwork;
  EXPECT_EQ(e.withList(1, NewEditableList("X", Items{"n"})).lists[rowNetworkDomains].Items(),
            pf::TextList(Items{"n"}));
  // An index beyond the sub-tab's lists changes nothing.
  e.subTab = tabCommands;
  // Commands has two lists, so 0 and 1 are the valid indices and 2 is the first one beyond them.
  const EditorModel beyond = e.withList(2, NewEditableList("X", Items{"n"}));
  EXPECT_TRUE(beyond.lists[rowCommandsAllow].Items() == std::nullopt);
  EXPECT_TRUE(beyond.lists[rowCommandsDeny].Items() == std::nullopt);
}

// One key press: before leads to the starting place, key is the press under test, and the want
// fields give the sub-tab, the list index and the block switch afterwards.
struct KeyCase {
  const char* name;
  std::vector<std::string> before;  // keys that set the scene
  std::string key;
  editorTab wantTab;
  std::int64_t wantIdx;
  bool wantBlock;
};

class EditorKeysTest : public testing::TestWithParam<KeyCase> {};

TEST_P(EditorKeysTest, SwitchesWithoutCommand) {
  const KeyCase& c = GetParam();
  pf::Profile p;
  // The switch starts off, so wantBlock is true just where "b" was pressed an odd number of times
  // on Network. "BlockTwiceOnNetwork" presses it once in before and once as key, and ends at
  // false.
  p.Network.Block = false;
  const EditorModel e = Press(NewEditorModel(p), c.before);
  // The last key goes through Update rather than Press because the command has to be seen: moving
  // between places and flipping the switch must leave nothing for the caller to run.
  auto [next, cmd] = e.Update(Key(c.key));
  EXPECT_EQ(next.subTab, c.wantTab);
  EXPECT_EQ(next.listIdx, c.wantIdx);
  EXPECT_EQ(next.netBlock, c.wantBlock);
  EXPECT_FALSE(cmd);
}

// The stops are tested from the edge itself: after "2" and three times "right" the index is 3, and
// a fourth "right" keeps it there, with no wrap to 0. A digit always starts at the first list,
// even for the sub-tab already shown: "2", "right", "right" gives index 2, and "2" again gives 0.
INSTANTIATE_TEST_SUITE_P(
    Keys, EditorKeysTest,
    testing::Values(
        KeyCase{"Two", {}, "2", tabFilesystem, 0, false},
        KeyCase{"Three", {}, "3", tabNetwork, 0, false}, KeyCase{"Four", {}, "4", tabEnv, 0, false},
        KeyCase{"OneFromEnv", {"4", "right"}, "1", tabCommands, 0, false},
        KeyCase{"DigitOfShownTabResetsList", {"2", "right", "right"}, "2", tabFilesystem, 0, false},
        KeyCase{"RightMoves", {}, "right", tabCommands, 1, false},
        KeyCase{"RightStopsAtLastCommands", {"right"}, "right", tabCommands, 1, false},
        KeyCase{"RightStopsAtFourthFilesystem",
                {"2", "right", "right", "right"},
                "right",
                tabFilesystem,
                3,
                false},
        KeyCase{"RightOnNetwork", {"3"}, "right", tabNetwork, 0, false},
        KeyCase{"LeftMoves", {"2", "right", "right"}, "left", tabFilesystem, 1, false},
        KeyCase{"LeftStopsAtFirst", {"4"}, "left", tabEnv, 0, false},
        KeyCase{"BlockOnNetwork", {"3"}, "b", tabNetwork, 0, true},
        KeyCase{"BlockTwiceOnNetwork", {"3", "b"}, "b", tabNetwork, 0, false},
        KeyCase{"BlockOnCommands", {}, "b", tabCommands, 0, false},
        KeyCase{"BlockOnFilesystem", {"2", "right"}, "b", tabFilesystem, 1, false},
        KeyCase{"BlockOnEnv", {"4"}, "b", tabEnv, 0, false},
        KeyCase{"FiveIsNoSubTab", {"2"}, "5", tabFilesystem, 0, false},
        KeyCase{"UpperCaseB", {"3"}, "B", tabNetwork, 0, false},
        KeyCase{"AltOne", {"2"}, "alt+1", tabFilesystem, 0, false}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// A digit resets the list index but not the cursors inside the lists. The keys put Deny's cursor
// at 1 and Read's at 2, leave for Commands and return; the last "right" is needed because "2"
// lands on Allow again.
TEST(EditorModelTest, SwitchingKeepsEachListsCursor) {
  pf::Profile p;
  p.Commands.Deny = Items{"a", "b"};
  p.FS.Read = Items{"a", "b", "c"};
  const EditorModel e =
      Press(NewEditorModel(p), {"right", "j", "2", "right", "j", "j", "1", "2", "right"});
  EXPECT_EQ(e.currentList().cursor, 2);
  EXPECT_EQ(e.lists[rowCommandsDeny].cursor, 1);
  EXPECT_EQ(e.lists[rowFilesystemAllow].cursor, 0);
}

TEST(EditorModelTest, OtherKeysGoToTheCurrentListOnly) {
  pf::Profile p;
  p.FS.Allow = Items{"a", "b"};
  p.FS.Read = Items{"r1", "r2", "r3"};
  // "j" moves to r2 and "x" removes it. The cursor stays at 1, which now holds r3.
  const EditorModel e = Press(NewEditorModel(p), {"2", "right", "j", "x"});
  EXPECT_EQ(e.lists[rowFilesystemRead].Items(), pf::TextList(Items{"r1", "r3"}));
  EXPECT_EQ(e.lists[rowFilesystemRead].cursor, 1);
  EXPECT_EQ(e.lists[rowFilesystemAllow].Items(), pf::TextList(Items{"a", "b"}));
  EXPECT_EQ(e.lists[rowFilesystemAllow].cursor, 0);

  auto [adding, cmd] = e.Update(Key("a"));
  EXPECT_TRUE(adding.lists[rowFilesystemRead].IsEditing());
  ASSERT_TRUE(cmd);
  // The command is a function that yields a message when called. MsgAs gives a null pointer for a
  // message of another type, so this checks that opening the input asks for the blinking to start.
  const rt::Msg msg = cmd();
  EXPECT_NE(rt::MsgAs<rt::BlinkStartMsg>(msg), nullptr);
}

TEST(EditorModelTest, MessagesThatAreNotKeysChangeNothingWhileBrowsing) {
  const EditorModel e = Press(NewEditorModel(sampleProfile()), {"3"});
  // The last message is a plain string "b", not a key event. The scene is Network, where the key
  // "b" would flip the switch, so a model that took the text for a key would show another Block
  // line.
  for (const rt::Msg& msg : {rt::Msg(rt::BlinkStartMsg{}), rt::Msg(rt::ResizeEvent{80, 24}),
                             rt::Msg(std::string("b"))}) {
    auto [next, cmd] = e.Update(msg);
    EXPECT_EQ(next.View(), e.View());
    EXPECT_FALSE(cmd);
  }
}

// Every key used here except "x" means something to the editor while browsing: digits change the
// sub-tab, "left" and "right" the list, "b" the switch on Network. With the input open they are
// text or cursor moves: "1", "b", "3", a step left and back, then "4", "x" give "1b34x" with the
// cursor at 5.
TEST(EditorModelTest, EverythingGoesToAListTakingInput) {
  const EditorModel adding = Press(NewEditorModel(sampleProfile()), {"2", "right", "a"});
  const EditorModel typed = Press(adding, {"1", "b", "3", "left", "right", "4", "x"});
  EXPECT_EQ(typed.subTab, tabFilesystem);
  EXPECT_EQ(typed.listIdx, 1);
  EXPECT_TRUE(typed.netBlock);
  EXPECT_EQ(typed.currentList().input.Value(), "1b34x");
  EXPECT_EQ(typed.currentList().input.Position(), 5);

  // "left" moves the TextInput's cursor rather than the list.
  const EditorModel moved = Press(typed, {"left", "left", "0"});
  EXPECT_EQ(moved.currentList().input.Value(), "1b304x");
  EXPECT_EQ(moved.listIdx, 1);

  // Messages that are not keys reach it too: the blink start answers with a timer.
  auto [blinking, cmd] = adding.Update(rt::BlinkStartMsg{});
  EXPECT_TRUE(cmd);
  EXPECT_TRUE(blinking.currentList().IsEditing());

  const EditorModel stored = Press(typed, {"enter"});
  EXPECT_EQ(stored.lists[rowFilesystemRead].Items(),
            pf::TextList(Items{"/etc", "/usr/lib", "1b34x"}));
}

// The views as golden text, read without colours; which sub-tab is drawn as the active
// one is asked of the styles apart.

const std::string tabLine = "    1 Commands     2 Filesystem     3 Network     4 Environment   ";
// Closes each golden view with no line break after it. The window tests also compare it with the
// last line of a shortened view.
const std::string helpLine =
    "  1-4:sub-tab  <-/->:switch list  a:add  x:remove  enter:edit  s/ctrl+s:save  "
    "Tab:dashboard  ?:help";

// The sub-tab labels drawn in the active tab's style.
std::vector<std::string> activeTabs(const std::string& view) {
  std::vector<std::string> active;
  for (const char* label : {"1 Commands", "2 Filesystem", "3 Network", "4 Environment"}) {
    // Searches for the label together with its style codes, so the view must be passed in before
    // StripColours. The result follows the order of the labels here; a view with one active tab
    // gives one item.
    if (view.find(activeTabStyle.Render(label)) != std::string::npos) active.push_back(label);
  }
  return active;
}

TEST(EditorViewTest, CommandsWithCounter) {
  const EditorModel e = NewEditorModel(sampleProfile());
  const std::string first = tabLine +
                            "\n\n"
                            "╭─────────────╮\n"
                            "│ Allow (1/2) │\n"
                            "│ > git       │\n"
                            "│   make      │\n"
                            "╰─────────────╯\n"
                            "\n" +
                            helpLine;
  EXPECT_EQ(StripColours(e.View()), first);
  EXPECT_EQ(activeTabs(e.View()), Items{"1 Commands"});
  // A present list without items is drawn with "(empty)" in place of an item and without the ">"
  // mark. The frame is sized by its longest line, here the title with its counter.
  const std::string second = tabLine +
                             "\n\n"
                             "╭────────────╮\n"
                             "│ Deny (2/2) │\n"
                             "│   (empty)  │\n"
                             "╰────────────╯\n"
                             "\n" +
                             helpLine;
  EXPECT_EQ(StripColours(Press(e, {"right"}).View()), second);
}

// Network has a single list, so its title carries no "(1/1)" counter. The Block line stands
// between the frame and the help, and toggling changes that line alone.
TEST(EditorViewTest, NetworkShowsOwnTitleAndBlockLine) {
  const EditorModel e = Press(NewEditorModel(sampleProfile()), {"3"});
  const std::string list = tabLine +
                           "\n\n"
                           "╭───────────────╮\n"
                           "│ Allow Domains │\n"
                           "│ > example.org │\n"
                           "╰───────────────╯\n";
  EXPECT_EQ(StripColours(e.View()), list + "\n  Block: yes  (b to toggle)\n\n" + helpLine);
  EXPECT_EQ(activeTabs(e.View()), Items{"3 Network"});
  EXPECT_EQ(StripColours(Press(e, {"b"}).View()),
            list + "\n  Block: no  (b to toggle)\n\n" + helpLine);
}

TEST(EditorViewTest, EnvironmentUsesShortTitle) {
  const EditorModel e = Press(NewEditorModel(sampleProfile()), {"4"});
  const std::string want = tabLine +
                           "\n\n"
                           "╭────────────────╮\n"
                           "│ Set Vars (1/2) │\n"
                           "│ > A=B=c        │\n"
                           "│   EDITOR=vi    │\n"
                           "│   TERM=xterm   │\n"
                           "╰────────────────╯\n"
                           "\n" +
                           helpLine;
  EXPECT_EQ(StripColours(e.View()), want);
  EXPECT_EQ(activeTabs(e.View()), Items{"4 Environment"});
  // The list's full title contains "key=value"; the view must take the short one from the
  // sub-tab's titles and add the counter to that.
  EXPECT_EQ(e.View().find("key=value"), std::string::npos);
}

// A screen too short for the list's window keeps the focus line: the one the editor names
// must hold the cursor's item, or the text being typed, below a wrapped notice too.
TEST(EditorViewTest, TheFocusLineHoldsTheCursorOrTheInput) {
  EditorModel unread = NewEditorModel(sampleProfile());
  // Set directly, since no file is read here. At a width of 40 this notice is too long for one
  // line, so it pushes the list down by more than one row, which FocusLine has to count in.
  unread.unreadable = "read /home/user/.config/vesk/profiles/p.json: permission denied";
  const struct {
    const char* name;
    EditorModel editor;
    std::string focus;
  } cases[] = {
      {"the first item", NewEditorModel(sampleProfile()), "│ > git"},
      {"a later item", Press(NewEditorModel(sampleProfile()), {"j"}), "│ > make"},
      {"adding", Press(NewEditorModel(sampleProfile()), {"2", "right", "a"}), "│ > > enter value"},
      {"below the notice", Press(unread, {"j"}), "│ > make"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const int rows : {1, 3}) {  // rows that leave the list a window of one row
      const std::vector<std::string> lines = testenv::Lines(StripColours(c.editor.View(rows, 40)));
      // FocusLine must get the same rows and width as View, because both decide where lines fall.
      // Its result counts from 0 and is checked against the number of lines before it is used as
      // an index.
      const size_t focus = static_cast<size_t>(c.editor.FocusLine(rows, 40));
      ASSERT_LT(focus, lines.size());
      // rfind with position 0 can match at the very start only, so this is a test for a prefix:
      // the padding and the right-hand frame after the item do not matter.
      EXPECT_EQ(lines[focus].rfind(c.focus, 0), 0u) << rows << " rows:\n"
                                                    << StripColours(c.editor.View(rows, 40));
    }
  }
}

TEST(EditorViewTest, CounterHeadsTheInputForms) {
  // Nothing has been typed yet, so the input shows its "enter value..." text. The confirm line is
  // the longest one and sets the width of the frame.
  const EditorModel adding = Press(NewEditorModel(sampleProfile()), {"2", "right", "a"});
  const std::string addingView = tabLine +
                                 "\n\n"
                                 "╭────────────────────────────────────╮\n"
                                 "│ Read (2/4) (adding)                │\n"
                                 "│ > > enter value...                 │\n"
                                 "│   enter to confirm · esc to cancel │\n"
                                 "╰────────────────────────────────────╯\n"
                                 "\n" +
                                 helpLine;
  EXPECT_EQ(StripColours(adding.View()), addingView);
  EXPECT_EQ(activeTabs(adding.View()), Items{"2 Filesystem"});

  // Editing opens the input with the item's own text, where adding opens it empty. The title still
  // has no counter, and the Block line stays below the form.
  const EditorModel editing = Press(NewEditorModel(sampleProfile()), {"3", "enter"});
  const std::string editingView = tabLine +
                                  "\n\n"
                                  "╭────────────────────────────────────╮\n"
                                  "│ Allow Domains (editing)            │\n"
                                  "│ > > example.org                    │\n"
                                  "│   enter to confirm · esc to cancel │\n"
                                  "╰────────────────────────────────────╯\n"
                                  "\n"
                                  "  Block: yes  (b to toggle)\n"
                                  "\n" +
                                  helpLine;
  EXPECT_EQ(StripColours(editing.View()), editingView);
}

TEST(EditorSyncTest, WritesTheNineFieldsAndTheSwitchOnly) {
  const pf::Profile original = sampleProfile();
  // Empty Commands.Allow by removing, flip the block, leave FS.Write absent, remove "TERM".
  const EditorModel e =
      Press(NewEditorModel(original), {"x", "x", "3", "b", "4", "j", "j", "x", "right", "x"});
  const std::string viewBefore = e.View();

  pf::Profile p = original;
  // Writes into a copy of the profile the model was built from, so a field that sync leaves alone
  // keeps its old value and can be compared with original below.
  e.SyncToProfile(p);
  // A list emptied by removals stays present and empty. It must not turn into an absent one, which
  // is what FS.Write and FS.Deny below have to remain.
  EXPECT_EQ(p.Commands.Allow, pf::TextList(Items{}));
  EXPECT_EQ(p.Commands.Deny, pf::TextList(Items{}));
  EXPECT_EQ(p.FS.Allow, pf::TextList(Items{"~/src"}));
  EXPECT_EQ(p.FS.Read, pf::TextList(Items{"/etc", "/usr/lib"}));
  EXPECT_TRUE(p.FS.Write == std::nullopt);
  EXPECT_TRUE(p.FS.Deny == std::nullopt);
  EXPECT_EQ(p.Network.AllowDomain, pf::TextList(Items{"example.org"}));
  EXPECT_FALSE(p.Network.Block);
  // "A=B" comes back under the part of its name before the first "=".
  EXPECT_EQ(p.Env.SetVars, pf::TextMap(Vars{{"A", "B=c"}, {"EDITOR", "vi"}}));
  EXPECT_EQ(p.Env.DenyVars, pf::TextList(Items{}));

  EXPECT_EQ(p.Meta, original.Meta);
  EXPECT_EQ(p.Groups, original.Groups);
  EXPECT_EQ(p.Workdir, original.Workdir);
  EXPECT_EQ(e.View(), viewBefore);
}

TEST(EditorSyncTest, SetVarsListDecidesTheMap) {
  // A profile without variables gives an absent list, and a present, empty map back.
  for (const pf::TextMap& vars : {pf::TextMap{}, pf::TextMap(Vars{})}) {
    pf::Profile start;
    start.Env.SetVars = vars;
    const EditorModel e = NewEditorModel(start);
    EXPECT_TRUE(e.lists[rowSetVars].Items() == std::nullopt);
    pf::Profile p;
    e.SyncToProfile(p);
    EXPECT_EQ(p.Env.SetVars, pf::TextMap(Vars{}));
    EXPECT_TRUE(p.Env.DenyVars == std::nullopt);
  }

  // Items without "=" are not written but stay in the list; a later name wins.
  EditorModel e = Press(NewEditorModel(pf::Profile{}), {"4"});
  // Read in order: NOEQUALS is skipped, X becomes 1, Y becomes 2, then X is overwritten with 3.
  // withList stores the items as they are, without the check made at enter.
  const Items items = {"NOEQUALS", "X=1", "Y=2", "X=3"};
  e = e.withList(0, NewEditableList("Set Vars (key=value)", items));
  pf::Profile p;
  e.SyncToProfile(p);
  EXPECT_EQ(p.Env.SetVars, pf::TextMap(Vars{{"X", "3"}, {"Y", "2"}}));
  EXPECT_EQ(e.lists[rowSetVars].Items(), pf::TextList(items));
}

// A Set Vars text that sets no variable is refused at enter with the form it takes, and the
// input stays open with the text to be mended; a blank text adds nothing, as in any list.
TEST(EditorSetVarsTest, ATextThatSetsNoVariableIsRefusedAtEnter) {
  // A text is refused when nothing but blanks stands before its first "=", or when it has no "="
  // at all. An empty value is fine ("FOO="), and so is a further "=" in the value ("FOO=a=b"). The
  // "enter", "ctrl+u" cases edit EDITOR=vi and clear it first, so that editing is held to the same
  // rule as adding.
  const struct {
    std::vector<std::string> open;  // the keys that open the input
    std::string text;
    bool refused;
  } cases[] = {
      {{"a"}, "FOO", true},
      {{"a"}, "=value", true},
      {{"a"}, "  =x ", true},
      {{"enter", "ctrl+u"}, "FOO", true},
      {{"a"}, "FOO=", false},
      {{"a"}, "FOO=a=b", false},
      {{"enter", "ctrl+u"}, "PAGER=less", false},
      {{"a"}, "   ", false},
  };
  pf::Profile start;
  start.Env.SetVars = Vars{{"EDITOR", "vi"}};
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    EditorModel e = testenv::Type(Press(Press(NewEditorModel(start), {"4"}), c.open), c.text);
    e = Press(e, {"enter"});
    // One flag answers both questions: a refused text keeps the input open and puts a word on the
    // bottom line, while an accepted or blank one closes the input and says nothing.
    EXPECT_EQ(e.currentList().IsEditing(), c.refused);
    EXPECT_EQ(e.BottomLine().has_value(), c.refused);
    if (c.refused) {
      EXPECT_EQ(StripColours(*e.BottomLine()), "  A variable to set is written NAME=value");
      // The text must be kept exactly as typed, outer blanks included: "  =x " is still there in
      // full.
      EXPECT_EQ(e.currentList().input.Value(), c.text);
      EXPECT_EQ(e.lists[rowSetVars].Items(), pf::TextList(Items{"EDITOR=vi"}));
      // A refused enter must not count as a change, or undo would have a step that does nothing.
      EXPECT_EQ(e.history.changes, 0U);
      // The word goes with the next key; the text is mended and kept.
      e = Press(testenv::Type(Press(e, {"ctrl+u"}), "OK=1"), {"enter"});
      EXPECT_FALSE(e.currentList().IsEditing());
      EXPECT_FALSE(e.BottomLine().has_value());
      // Looks for the item anywhere because its place depends on the case: after "a" the list is
      // EDITOR=vi, OK=1, after an edit it is OK=1 alone.
      EXPECT_NE(std::ranges::find(*e.lists[rowSetVars].Items(), "OK=1"),
                e.lists[rowSetVars].Items()->end());
    }
  }
  // Other lists take any text.
  const EditorModel deny =
      Press(testenv::Type(Press(NewEditorModel(start), {"4", "right", "a"}), "FOO"), {"enter"});
  EXPECT_EQ(deny.lists[rowDenyVars].Items(), pf::TextList(Items{"FOO"}));
}

// An item without "=" that came from elsewhere (a draft) is marked where it is listed: a
// save does not write it. The mark stays when the item is cut to the width.
TEST(EditorSetVarsTest, ItemsWithoutEqualsAreMarked) {
  EditorModel e = Press(NewEditorModel(pf::Profile{}), {"4"});
  EditorContent content = e.Content();
  // SetContent takes items past the check at enter, which is how such texts get into the list.
  // "=x" gets no mark: the mark asks just for an "=", as does parseKeyValueStrings, which files
  // "=v" under an empty name.
  content.lists[rowSetVars] = Items{"FOO", "BAR=1", "=x", "A_VERY_LONG_NAME_WITHOUT_ANY_EQUALS"};
  content.lists[rowDenyVars] = Items{"FOO"};
  e.SetContent(content);
  // Rows 0 means no limit on the height; the width of 40 is what forces the long name to be cut.
  // The slice below starts at index 4, after the tab line, a blank, the frame's top and the title,
  // and takes four items and the frame's bottom. The size check before it keeps the iterators in
  // range.
  const std::vector<std::string> lines = Lines(StripColours(e.View(0, 40)));
  ASSERT_GE(lines.size(), 9U);
  EXPECT_EQ(
      Items(lines.begin() + 4, lines.begin() + 9),
      (Items{"│ > FOO  (no \"=\": not written)         │",
             "│   BAR=1                              │", "│   =x                                 │",
             "│   A_VERY_LON…  (no \"=\": not written) │",
             "╰──────────────────────────────────────╯"}));
  // The comparison above ran on text without colours, so the style of the mark is checked apart,
  // on the raw view.
  EXPECT_NE(e.View().find(errorStyle.Render("  (no \"=\": not written)")), std::string::npos);
  const std::string deny = StripColours(Press(e, {"right"}).View());
  EXPECT_EQ(deny.find("not written"), std::string::npos) << "Deny Vars takes any name";
}

TEST(KeyValueStringsTest, OneItemPerEntrySortedByName) {
  EXPECT_TRUE(keyValueStrings(std::nullopt) == std::nullopt);
  EXPECT_TRUE(keyValueStrings(Vars{}) == std::nullopt);
  // The order is that of the map's names, so the empty name comes first as "=x". The value "=y" is
  // joined on unchanged, giving "c==y"; splitting at the first "=" brings it back whole.
  EXPECT_EQ(keyValueStrings(Vars{{"b", "2"}, {"a", ""}, {"", "x"}, {"c", "=y"}}),
            pf::TextList(Items{"=x", "a=", "b=2", "c==y"}));
}

TEST(KeyValueStringsTest, ParseSplitsAtTheFirstEquals) {
  struct Case {
    pf::TextList items;
    Vars want;
  };
  // Nothing is trimmed: " k = v " gives the name " k " and the value " v ". A text without "=",
  // the empty one included, is dropped, and for a repeated name the last item decides, so k ends
  // as 3.
  const Case cases[] = {
      {std::nullopt, {}},
      {Items{}, {}},
      {Items{"plain", ""}, {}},
      {Items{"k=v"}, {{"k", "v"}}},
      {Items{"k=a=b"}, {{"k", "a=b"}}},
      {Items{"=v"}, {{"", "v"}}},
      {Items{"k="}, {{"k", ""}}},
      {Items{" k = v "}, {{" k ", " v "}}},
      {Items{"k=1", "j=2", "k=3"}, {{"j", "2"}, {"k", "3"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items ? testing::PrintToString(*c.items) : "absent");
    EXPECT_EQ(parseKeyValueStrings(c.items), c.want);
  }
}

// Long lists: the editor text fits the rows it is given, around the cursor.

TEST(EditorWindowTest, PlainTextWheneverItFits) {
  const EditorModel e = Press(NewEditorModel(sampleProfile()), {"3"});
  // Tab line, blank, three frame lines and one item, blank, Block, blank, help: 10 lines.
  ASSERT_EQ(testenv::LineCount(e.View()), 10);
  // The view has exactly 10 lines, so 10 is the smallest limit that leaves it whole. 0 stands for
  // no limit and gives the same text as no argument.
  EXPECT_EQ(e.View(10), e.View());
  EXPECT_EQ(e.View(1000), e.View());
  EXPECT_EQ(e.View(0), e.View());
}

TEST(EditorWindowTest, LongListKeepsHeaderHelpAndCursorWhileWalking) {
  pf::Profile p;
  p.Commands.Allow = Numbered(200);
  p.Network.AllowDomain = Numbered(200);
  // Both sub-tabs are walked because Network has the Block line below its list, which takes rows
  // from the window and must stay visible too.
  for (const char* tab : {"1", "3"}) {
    SCOPED_TRACE(tab);
    EditorModel e = Press(NewEditorModel(p), {tab});
    // Taken from the view without a limit, so the shortened views are held to the same tab line,
    // colours included.
    const std::string header = Lines(e.View()).front();
    // In round i the cursor is on item i. The "j" of the last round is pressed on item 199 and
    // stays there, so the view after the loop is that of the list's end.
    for (int i = 0; i < 200; ++i) {
      const std::string view = e.View(20);
      const auto got = Lines(view);
      ASSERT_LE(got.size(), 20u) << "cursor " << i;
      ASSERT_EQ(got.front(), header) << "cursor " << i;
      ASSERT_EQ(StripColours(got.back()), helpLine) << "cursor " << i;
      ASSERT_TRUE(testenv::MarkedItem(StripColours(view), i)) << "cursor " << i << "\n" << view;
      if (std::string(tab) == "3") {
        // Counted from the end: the help line is last, a blank stands before it and the Block line
        // before that.
        ASSERT_EQ(got[got.size() - 3], "  Block: no  (b to toggle)") << "cursor " << i;
      }
      e = Press(e, {"j"});
    }
    // At the end only the line above the window counts what is hidden.
    const std::string last = e.View(20);
    EXPECT_NE(last.find("↑"), std::string::npos);
    EXPECT_EQ(last.find("↓"), std::string::npos);
  }
}

TEST(EditorWindowTest, HiddenCountsAddUpToTheList) {
  pf::Profile p;
  p.FS.Deny = Numbered(50);
  // "right" three times reaches index 3, the Deny list; twenty steps down then put the cursor well
  // inside the 50 items, so that some are hidden on both sides.
  EditorModel e = Press(NewEditorModel(p), {"2", "right", "right", "right"});
  for (int i = 0; i < 20; ++i)
    e = Press(e, {"j"});
  const std::string view = e.View(20);
  // 20 rows: the tab line, blank, frame (2), title, blank, help leave 13 for the window.
  EXPECT_EQ(testenv::LineCount(view), 20);
  const size_t up = view.find("↑ "), down = view.find("↓ ");
  ASSERT_NE(up, std::string::npos);
  ASSERT_NE(down, std::string::npos);
  // The arrow takes several bytes in UTF-8, so the offset is the byte length of the searched text
  // rather than 2. stoi reads the digits that follow and stops at the first other character.
  const int above = std::stoi(view.substr(up + std::string("↑ ").size()));
  const int below = std::stoi(view.substr(down + std::string("↓ ").size()));
  int shown = 0;
  for (size_t at = view.find("item-"); at != std::string::npos; at = view.find("item-", at + 1))
    ++shown;
  // Of the 13 rows left for the window, the two lines with the hidden counts take one each, which
  // leaves 11 items. The two counts must then make up the other 39.
  EXPECT_EQ(shown, 11);
  EXPECT_EQ(above + shown + below, 50);
  EXPECT_NE(view.find("Deny (4/4)"), std::string::npos);
}

}  // namespace
}  // namespace tui
