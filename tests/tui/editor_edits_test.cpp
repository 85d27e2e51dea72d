// Undo and redo, search and the long-list moves of the Editor tab.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/text.h"
#include "runtime/utf8.h"
#include "tests/fixtures/testenv.h"
#include "tui/editor.h"
#include "tui/editor_edits.h"
#include "tui/search.h"
#include "tui/styles.h"

namespace tui {
namespace {

using pf::Profile;
using pf::TextList;

using Items = std::vector<std::string>;

using testenv::Press;

// Types text into whatever takes it, one key per character.
std::vector<std::string> typed(const std::string& text) {
  std::vector<std::string> keys;
  for (char c : text)
    keys.emplace_back(1, c);
  return keys;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Profile sample() {
  Profile p;
  p.Commands.Allow = Items{"git", "make", "ls"};
  p.FS.Read = Items{"/etc", "/usr"};
  p.Network.AllowDomain = Items{"example.org"};
  // Commands.Deny stays absent.
  return p;
}

struct UndoCase {
  const char* name;
  std::vector<std::string> keys;
  // After the keys: the place shown, the list's number and its items and cursor.
  editorTab subTab;
  std::int64_t listIdx;
  int list;
  TextList items;
  std::int64_t cursor;
};

class UndoTest : public testing::TestWithParam<UndoCase> {};

TEST_P(UndoTest, PutsTheListAndThePlaceBack) {
  const UndoCase& c = GetParam();
  const EditorModel e = Press(NewEditorModel(sample()), c.keys);
  EXPECT_EQ(e.subTab, c.subTab);
  EXPECT_EQ(e.listIdx, c.listIdx);
  EXPECT_EQ(ListByNumber(e, c.list).items, c.items);
  EXPECT_EQ(ListByNumber(e, c.list).cursor, c.cursor);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, UndoTest,
    testing::Values(
        // A removal comes back under the cursor, even seen from another sub-tab.
        UndoCase{"RemovalBackUnderCursor",
                 {"j", "x", "2", "u"},
                 tabCommands,
                 0,
                 0,
                 Items{"git", "make", "ls"},
                 1},
        UndoCase{
            "RemovalRedone", {"j", "x", "u", "ctrl+r"}, tabCommands, 0, 0, Items{"git", "ls"}, 1},
        UndoCase{"RemovalOfTheLast",
                 {"j", "j", "x", "k", "u"},
                 tabCommands,
                 0,
                 0,
                 Items{"git", "make", "ls"},
                 2},
        // An added item goes; a list that was absent is absent again, so the file is too.
        UndoCase{"AddUndone",
                 std::vector<std::string>{"right", "a"} + typed("rm") +
                     std::vector<std::string>{"enter", "u"},
                 tabCommands, 1, 1, std::nullopt, 0},
        UndoCase{"AddRedone",
                 std::vector<std::string>{"right", "a"} + typed("rm") +
                     std::vector<std::string>{"enter", "u", "ctrl+r"},
                 tabCommands, 1, 1, Items{"rm"}, 0},
        UndoCase{"AddToPresentList",
                 std::vector<std::string>{"2", "right", "a"} + typed("/opt") +
                     std::vector<std::string>{"enter", "1", "u"},
                 tabFilesystem, 1, 3, Items{"/etc", "/usr"}, 0},
        UndoCase{"EditUndone",
                 std::vector<std::string>{"j", "enter", "ctrl+u"} + typed("cmake") +
                     std::vector<std::string>{"enter", "u"},
                 tabCommands, 0, 0, Items{"git", "make", "ls"}, 1},
        UndoCase{"EditRedone",
                 std::vector<std::string>{"j", "enter", "ctrl+u"} + typed("cmake") +
                     std::vector<std::string>{"enter", "u", "ctrl+r"},
                 tabCommands, 0, 0, Items{"git", "cmake", "ls"}, 1},
        // A redo shows its change, wherever the cursor was moved before the undo.
        UndoCase{"EditRedoneAfterAMove",
                 std::vector<std::string>{"G", "enter", "end", "X", "enter", "g", "u", "ctrl+r"},
                 tabCommands, 0, 0, Items{"git", "make", "lsX"}, 2},
        UndoCase{"RemovalRedoneAfterAMove",
                 {"j", "x", "g", "u", "ctrl+r"},
                 tabCommands,
                 0,
                 0,
                 Items{"git", "ls"},
                 1},
        UndoCase{"AddRedoneAfterAMove",
                 std::vector<std::string>{"2", "right", "a"} + typed("/opt") +
                     std::vector<std::string>{"enter", "g", "u", "ctrl+r"},
                 tabFilesystem, 1, 3, Items{"/etc", "/usr", "/opt"}, 2},
        UndoCase{"EditUndoneAgainAfterARedo",
                 std::vector<std::string>{"j", "enter", "ctrl+u"} + typed("cmake") +
                     std::vector<std::string>{"enter", "u", "ctrl+r", "G", "u"},
                 tabCommands, 0, 0, Items{"git", "make", "ls"}, 1},
        // Nothing changed, nothing recorded: "u" undoes the change before.
        UndoCase{
            "CancelledAndBlankRecordNothing",
            std::vector<std::string>{"x", "a", "z", "esc", "a", " ", "enter", "enter", "esc", "u"},
            tabCommands, 0, 0, Items{"git", "make", "ls"}, 0},
        UndoCase{
            "NothingToUndo", {"j", "u", "u"}, tabCommands, 0, 0, Items{"git", "make", "ls"}, 1},
        // A new change drops what could be redone.
        UndoCase{"NewChangeDropsRedo",
                 {"x", "u", "j", "j", "x", "ctrl+r"},
                 tabCommands,
                 0,
                 0,
                 Items{"git", "make"},
                 1},
        UndoCase{"AllTheWayBack",
                 {"x", "x", "2", "right", "x", "u", "u", "u", "u"},
                 tabCommands,
                 0,
                 0,
                 Items{"git", "make", "ls"},
                 0}),
    [](const testing::TestParamInfo<UndoCase>& info) { return std::string(info.param.name); });

TEST(UndoTest, BlockSwitchComesBackOnNetwork) {
  const EditorModel e = Press(NewEditorModel(sample()), {"3", "b", "1"});
  ASSERT_TRUE(e.netBlock);
  const EditorModel undone = Press(e, {"u"});
  EXPECT_FALSE(undone.netBlock);
  EXPECT_EQ(undone.subTab, tabNetwork);
  EXPECT_TRUE(Press(undone, {"ctrl+r"}).netBlock);
}

TEST(UndoTest, EveryChangeUndoneGivesTheStartAndRedoneTheEnd) {
  const EditorModel start = NewEditorModel(sample());
  const EditorModel end =
      Press(start, std::vector<std::string>{"x", "a"} + typed("new") +
                       std::vector<std::string>{"enter", "3", "b", "enter", "ctrl+u"} +
                       typed("example.net") + std::vector<std::string>{"enter", "4", "a"} +
                       typed("A=1") + std::vector<std::string>{"enter"});
  EditorModel e = end;
  for (int i = 0; i < 5; ++i)
    e = Press(e, {"u"});
  EXPECT_EQ(e.Content(), start.Content());
  for (int i = 0; i < 5; ++i)
    e = Press(e, {"ctrl+r"});
  EXPECT_EQ(e.Content(), end.Content());
}

TEST(UndoTest, RestoringADraftIsOneChange) {
  EditorModel e = NewEditorModel(sample());
  EditorContent draft = e.Content();
  draft.lists[0] = Items{"kept"};
  draft.lists[8] = Items{"SECRET"};
  draft.netBlock = true;
  e.draft = draft;
  e = Press(e, {"j", "j", "R"});
  EXPECT_EQ(e.Content(), draft);
  EXPECT_EQ(e.lists[rowCommandsAllow].cursor, 0);  // kept inside the shorter list
  EXPECT_FALSE(e.draft);
  EXPECT_EQ(Press(e, {"R"}).Content(), draft);  // only once
  EXPECT_EQ(Press(e, {"u"}).Content(), NewEditorModel(sample()).Content());
}

// However many items a paste of lines adds, one undo takes them all back and one redo
// brings them all again, seen from any place.
TEST(UndoTest, APasteOfLinesIsOneChange) {
  const EditorModel start = Press(NewEditorModel(sample()), {"3", "a"});
  EditorModel e = start.Update(rt::PasteEvent{"a.example\ndropbox.com\nsub.box.net"}).first;
  ASSERT_EQ(e.lists[rowNetworkDomains].items,
            TextList(Items{"example.org", "a.example", "dropbox.com", "sub.box.net"}));
  EXPECT_FALSE(e.TakingText());
  EXPECT_EQ(e.history.undo.size(), 1u);
  const EditorModel pasted = e;
  e = Press(e, {"1", "u"});
  EXPECT_EQ(e.Content(), NewEditorModel(sample()).Content());
  EXPECT_EQ(e.subTab, tabNetwork);
  e = Press(e, {"ctrl+r"});
  EXPECT_EQ(e.Content(), pasted.Content());

  // A paste that adds nothing is no change.
  EXPECT_TRUE(start.Update(rt::PasteEvent{"\n\n"}).first.history.undo.empty());
  // One that was cut says so until the next key.
  const EditorModel cut = start.Update(rt::PasteEvent{"x.org\ny.o", true}).first;
  EXPECT_EQ(cut.lists[rowNetworkDomains].items, TextList(Items{"example.org", "x.org"}));
  ASSERT_TRUE(cut.BottomLine());
  EXPECT_NE(cut.BottomLine()->find("Paste cut at 1 MiB: the lines after it were not added"),
            std::string::npos);
  EXPECT_FALSE(Press(cut, {"j"}).BottomLine());
}

TEST(FindItemTest, NextMatchIgnoringCaseAndWrapping) {
  const TextList items = Items{"/usr/bin", "/ETC/hosts", "/home/Ärger", "/etc/passwd", "x"};
  struct Case {
    std::int64_t from;
    const char* needle;
    bool forward;
    std::optional<std::int64_t> want;
  };
  const Case cases[] = {
      {0, "etc", true, 1},      {1, "etc", true, 3},   {3, "etc", true, 1},  // wraps
      {1, "etc", false, 3},     {4, "/", true, 0},     {0, "ärger", true, 2},
      {0, "ÄRGER", true, 2},    {1, "hosts", true, 1},  // the cursor's own item comes last
      {0, "nowhere", true, {}}, {0, "", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.needle) + " from " + std::to_string(c.from));
    EXPECT_EQ(FindItem(items, c.from, c.needle, c.forward), c.want);
  }
  EXPECT_EQ(FindItem(std::nullopt, 0, "a", true), std::nullopt);
  EXPECT_EQ(FindItem(Items{}, 0, "a", true), std::nullopt);
}

// A list read from a file is searched where its items stand in the file's bytes: a match
// must lie within one item, whatever stands between them, at any place in a long item, and
// an item beyond ASCII is folded whole only where folding can give what an ASCII needle
// holds.
TEST(FindItemTest, ListReadFromAFile) {
  const std::string longItem = std::string(70, 'x') + "Needle" + std::string(30, 'y');
  const rt::Result<Profile> read =
      pf::DecodeProfile(R"({"commands": {"allow": ["alpha", ")" + longItem +
                        R"(", "café nowhere", "STRAẞE",)"
                        R"( "\u212aelvin", "tab\there", "ab","cd", /* zebra */ "Ǆ"]}})");
  ASSERT_TRUE(read.Ok()) << read.Err().message;
  const TextList& items = read.Value().Commands.Allow;
  ASSERT_TRUE(items.IsPacked());
  ASSERT_EQ(items.size(), 9u);
  struct Case {
    std::int64_t from;
    std::string needle;
    bool forward;
    std::optional<std::int64_t> want;
  };
  const Case cases[] = {
      {0, "NEEDLE", true, 1}, {0, "xneedley", true, 1},  // across the blocks read at once
      {0, "y", true, 1},      {2, "x", true, 1},        {0, "nowhere", true, 2},
      {0, "É NOW", true, 2},  {0, "strasse", true, 3},  {4, "ss", true, 3},
      {0, "KELVIN", true, 4}, {0, "\there", true, 5},   {0, "b\",\"c", true, {}},
      {0, "zebra", true, {}}, {0, "ǆ", true, 8},        {3, "a", false, 2},
      {0, "a", false, 6},     {5, "e", false, 4},       {6, "cd", false, 7},
      {7, "cd", false, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.needle + " from " + std::to_string(c.from));
    EXPECT_EQ(FindItem(items, c.from, c.needle, c.forward), c.want);
  }
  // The last byte of an item longer than a block, read apart from the blocks before it.
  EXPECT_EQ(FindItem(Items{"x", "0123456789abcdefghijZ"}, 0, "z", true), 1);
  EXPECT_EQ(FindItem(Items{"x", "0123456789abcdefghij\xff"}, 0, "\xff", true), 1);
}

// Every character whose case folding gives ASCII letters is found by them.
TEST(FindItemTest, EveryFoldingIntoASCIIIsFound) {
  for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    for (const char32_t folded : rt::CaseFolding(cp)) {
      if (folded >= 0x80) continue;
      std::string item = "-";
      rt::AppendUtf8(item, cp);
      SCOPED_TRACE(item);
      EXPECT_EQ(FindItem(TextList{item + "-"}, 0, std::string(1, static_cast<char>(folded)), true),
                0);
    }
  }
}

TEST(SearchTest, QueryOnTheBottomLineThenNAndShiftN) {
  Profile p;
  p.Commands.Allow = Items{"git", "make", "GITK", "ls", "tig"};
  EditorModel e = Press(NewEditorModel(p), {"/"});
  ASSERT_TRUE(e.TakingText());
  // While typing the query every printable key is text, none moves the list.
  e = Press(e, typed("gi"));
  ASSERT_TRUE(e.BottomLine());
  EXPECT_NE(e.BottomLine()->find("/gi"), std::string::npos);
  EXPECT_EQ(e.lists[rowCommandsAllow].cursor, 0);
  e = Press(e, {"enter"});
  EXPECT_FALSE(e.TakingText());
  EXPECT_EQ(e.lists[rowCommandsAllow].cursor, 2);
  EXPECT_FALSE(e.BottomLine());
  EXPECT_EQ(Press(e, {"n"}).lists[rowCommandsAllow].cursor, 0);
  EXPECT_EQ(Press(e, {"N"}).lists[rowCommandsAllow].cursor, 0);
  EXPECT_EQ(Press(e, {"n", "n"}).lists[rowCommandsAllow].cursor, 2);

  const EditorModel none =
      Press(e, std::vector<std::string>{"/"} + typed("zz") + std::vector<std::string>{"enter"});
  EXPECT_EQ(none.lists[rowCommandsAllow].cursor, 2);
  ASSERT_TRUE(none.BottomLine());
  EXPECT_NE(none.BottomLine()->find("No item matches zz"), std::string::npos);
  EXPECT_FALSE(Press(none, {"j"}).BottomLine());  // gone with the next key

  // A paste into the query is text, its line breaks spaces; no line of it searches.
  const EditorModel pastedQuery = Press(e, {"/"}).Update(rt::PasteEvent{"gi\nt\r"}).first;
  EXPECT_TRUE(pastedQuery.TakingText());
  EXPECT_EQ(pastedQuery.search.input.Value(), "gi t ");
  EXPECT_EQ(pastedQuery.lists[rowCommandsAllow].cursor, 2);

  const EditorModel cancelled =
      Press(e, std::vector<std::string>{"/"} + typed("ls") + std::vector<std::string>{"esc"});
  EXPECT_EQ(cancelled.lists[rowCommandsAllow].cursor, 2);
  EXPECT_EQ(Press(cancelled, {"n"}).lists[rowCommandsAllow].cursor,
            0);  // the last query searched stays
}

TEST(MoveKeysTest, PagesByTheItemsShownAndJumpsToTheEnds) {
  Profile p;
  p.Commands.Allow = testenv::Numbered(100);
  EditorModel e = NewEditorModel(p);
  e.viewRows = 20;  // 13 lines for the window: 12 items and a "more" line on the first page
  struct Case {
    std::vector<std::string> keys;
    std::int64_t want;
  };
  const Case cases[] = {
      {{"pgdown"}, 12},        {{"pgdown", "pgdown"}, 23},
      {{"pgdown", "pgup"}, 1}, {{"pgup"}, 0},
      {{"end"}, 99},           {{"G"}, 99},
      {{"end", "pgdown"}, 99}, {{"end", "home"}, 0},
      {{"G", "g"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.keys));
    const EditorModel moved = Press(e, c.keys);
    EXPECT_EQ(moved.lists[rowCommandsAllow].cursor, c.want);
    EXPECT_NE(
        moved.View(20).find(cursorStyle.Render("> ") + "item-" + std::to_string(c.want) + " "),
        std::string::npos);
  }
  // A list that fits moves by all of it; an empty one stays at 0.
  e.viewRows = 0;
  EXPECT_EQ(Press(e, {"pgdown"}).lists[rowCommandsAllow].cursor, 99);
  EXPECT_EQ(Press(e, {"right", "pgdown", "end"}).lists[rowCommandsDeny].cursor, 0);
}

}  // namespace
}  // namespace tui
