/*
 * Drives an editable list of strings with keys, pastes and other messages, and compares its items,
 * cursor, mode, text input and drawn frame with expected values. Update returns the next list
 * together with a Command, so tests chain states through Press and Type and often branch several
 * cases from one starting list. While browsing, keys move the cursor or remove items; "a" and
 * "enter" open the text input, which then gets the messages until enter, esc or a paste with line
 * breaks returns to browsing. An absent list and an empty one are different values throughout,
 * though they are drawn alike. The view tests compare exact output including colours, so they
 * depend on the colour profile that is set for the whole program.
 */
#include "tui/list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/style.h"
#include "runtime/textinput.h"
#include "tests/fixtures/testenv.h"

namespace tui {
namespace {

using Items = std::vector<std::string>;

using testenv::Key;
using testenv::Numbered;
using testenv::Press;
using testenv::Type;

// An absent list stays absent when it is wrapped, and an empty one stays empty; the last check
// holds the second half of that.
TEST(EditableListTest, NewListStartsBrowsingWithoutFocus) {
  const EditableList absent = NewEditableList("T", std::nullopt);
  EXPECT_EQ(absent.title, "T");
  EXPECT_TRUE(absent.Items() == std::nullopt);
  EXPECT_EQ(absent.cursor, 0);
  EXPECT_EQ(absent.mode, listBrowse);
  EXPECT_FALSE(absent.IsEditing());
  EXPECT_FALSE(absent.input.Focused());
  EXPECT_EQ(NewEditableList("T", Items{}).Items(), pf::TextList(Items{}));
}

// One key pressed on a browsing list, with the state before and after. The name becomes part of
// the test's name, so it must be unique and made of letters, digits and underscores. The item
// fields can be absent as well as empty.
struct BrowseCase {
  const char* name;
  pf::TextList items;
  std::int64_t cursor;
  std::string key;
  pf::TextList wantItems;
  std::int64_t wantCursor;
};

class BrowseKeysTest : public testing::TestWithParam<BrowseCase> {};

// All cases share the end state: still browsing, input without focus, no Command. A key that opens
// the input can't be a row here, which is why "enter" appears just with empty and absent lists.
TEST_P(BrowseKeysTest, ChangesItemsAndCursorWithoutCommand) {
  const BrowseCase& c = GetParam();
  EditableList list = NewEditableList("T", c.items);
  // Set directly, without a key, so a row has to give an index that exists in its items, or 0 when
  // there are none.
  list.cursor = c.cursor;
  auto [next, cmd] = list.Update(Key(c.key));
  EXPECT_EQ(next.Items(), c.wantItems);
  EXPECT_EQ(next.cursor, c.wantCursor);
  EXPECT_EQ(next.mode, listBrowse);
  EXPECT_FALSE(next.input.Focused());
  EXPECT_FALSE(cmd);
}

const Items abc = {"a", "b", "c"};

// After a removal the cursor keeps its index if an item is still there: removing "b" at 1 leaves
// the cursor on "c". Removing "c" at 2 leaves two items, so the cursor drops to 1; with nothing
// left it is 0. Upper case letters and keys with Alt are different keys and must not act like the
// plain ones.
INSTANTIATE_TEST_SUITE_P(
    Keys, BrowseKeysTest,
    testing::Values(
        BrowseCase{"DownMoves", abc, 0, "j", abc, 1},
        BrowseCase{"ArrowDownMoves", abc, 1, "down", abc, 2},
        BrowseCase{"DownStopsAtLast", abc, 2, "j", abc, 2},
        BrowseCase{"UpMoves", abc, 2, "k", abc, 1},
        BrowseCase{"ArrowUpMoves", abc, 1, "up", abc, 0},
        BrowseCase{"UpStopsAtFirst", abc, 0, "k", abc, 0},
        BrowseCase{"DownOnEmpty", Items{}, 0, "j", Items{}, 0},
        BrowseCase{"UpOnAbsent", std::nullopt, 0, "k", std::nullopt, 0},
        BrowseCase{"RemoveMiddleKeepsCursor", abc, 1, "x", Items{"a", "c"}, 1},
        BrowseCase{"DeleteKeyRemovesToo", abc, 0, "delete", Items{"b", "c"}, 0},
        BrowseCase{"RemoveLastMovesCursorUp", abc, 2, "x", Items{"a", "b"}, 1},
        BrowseCase{"RemoveOnlyItemLeavesEmpty", Items{"a"}, 0, "x", Items{}, 0},
        BrowseCase{"RemoveOnEmpty", Items{}, 0, "x", Items{}, 0},
        BrowseCase{"RemoveOnAbsentStaysAbsent", std::nullopt, 0, "x", std::nullopt, 0},
        BrowseCase{"EnterOnEmpty", Items{}, 0, "enter", Items{}, 0},
        BrowseCase{"EnterOnAbsent", std::nullopt, 0, "enter", std::nullopt, 0},
        BrowseCase{"UpperCaseA", abc, 1, "A", abc, 1},
        BrowseCase{"UpperCaseX", abc, 1, "X", abc, 1}, BrowseCase{"AltA", abc, 1, "alt+a", abc, 1},
        BrowseCase{"AltX", abc, 1, "alt+x", abc, 1}, BrowseCase{"AltJ", abc, 1, "alt+j", abc, 1},
        BrowseCase{"UnnamedKey", abc, 1, "", abc, 1}, BrowseCase{"Escape", abc, 1, "esc", abc, 1}),
    [](const testing::TestParamInfo<BrowseCase>& info) { return std::string(info.param.name); });

// The string "j" is among the messages to show that the type of a message decides, not its text:
// it must not move the cursor as the key "j" would.
TEST(EditableListTest, BrowseIgnoresMessagesThatAreNotKeys) {
  EditableList list = NewEditableList("T", abc);
  list.cursor = 1;
  for (const rt::Msg& msg : {rt::Msg(rt::BlinkStartMsg{}), rt::Msg(rt::ResizeEvent{80, 24}),
                             rt::Msg(std::string("j"))}) {
    auto [next, cmd] = list.Update(msg);
    EXPECT_EQ(next.Items(), list.Items());
    EXPECT_EQ(next.cursor, 1);
    EXPECT_EQ(next.mode, listBrowse);
    EXPECT_FALSE(cmd);
  }
}

TEST(EditableListTest, OpeningAnInputModeFocusesAndStartsBlinking) {
  EditableList list = NewEditableList("T", Items{"first", "second"});
  // On the second item, so that a wrong index when the item is opened would show as "first".
  list.cursor = 1;

  // Both openings start from the same list: Update leaves the one it is called on as it was.
  auto [adding, addCmd] = list.Update(Key("a"));
  EXPECT_EQ(adding.mode, listAdding);
  EXPECT_TRUE(adding.IsEditing());
  EXPECT_TRUE(adding.input.Focused());
  EXPECT_EQ(adding.input.Value(), "");
  // The Command is what starts the cursor blinking; without it the input would have focus but a
  // still cursor.
  EXPECT_TRUE(testenv::Yields<rt::BlinkStartMsg>(addCmd));

  auto [editing, editCmd] = list.Update(Key("enter"));
  EXPECT_EQ(editing.mode, listEditing);
  EXPECT_TRUE(editing.input.Focused());
  // Editing starts with the text of the item under the cursor, where adding starts with nothing.
  EXPECT_EQ(editing.input.Value(), "second");
  EXPECT_TRUE(testenv::Yields<rt::BlinkStartMsg>(editCmd));
}

// The text is trimmed when it is confirmed, and the three spellings must all store the same item.
TEST(EditableListTest, AddingStoresTrimmedTextAtTheEnd) {
  const EditableList list = NewEditableList("T", Items{"a", "b"});
  // Plain spaces and Unicode white space (no-break space, ideographic space) both go.
  for (const std::string typed : {"  new item  ", "\u00a0new item\u3000", "new item"}) {
    SCOPED_TRACE(typed);
    auto [done, cmd] = Type(Press(list, {"a"}), typed).Update(Key("enter"));
    EXPECT_EQ(done.Items(), pf::TextList(Items{"a", "b", "new item"}));
    // The cursor goes to the new item: two items were there, so its index is 2.
    EXPECT_EQ(done.cursor, 2);
    EXPECT_EQ(done.mode, listBrowse);
    EXPECT_FALSE(done.input.Focused());
    EXPECT_FALSE(cmd);
  }
}

// Confirming blank text acts like leaving with esc. In particular, clearing an item and pressing
// enter doesn't remove it; that takes the remove key.
TEST(EditableListTest, BlankConfirmationStoresNothing) {
  EditableList list = NewEditableList("T", Items{"a", "b"});
  list.cursor = 0;
  // The third text is made of Unicode spaces, so a trim that knew just the ASCII ones would store
  // it as an item.
  for (const std::string typed : {"", "   ", "\u00a0\u2003"}) {
    SCOPED_TRACE(typed);
    const EditableList added = Press(Type(Press(list, {"a"}), typed), {"enter"});
    EXPECT_EQ(added.Items(), list.Items());
    EXPECT_EQ(added.cursor, 0);
    EXPECT_EQ(added.mode, listBrowse);
    EXPECT_FALSE(added.input.Focused());

    // Editing: the text is cleared with ctrl+u, then the blank text is confirmed.
    const EditableList edited = Press(Type(Press(list, {"enter", "ctrl+u"}), typed), {"enter"});
    EXPECT_EQ(edited.Items(), list.Items());
    EXPECT_EQ(edited.mode, listBrowse);
  }
}

// The item is replaced in place: its neighbours and the cursor stay where they were.
TEST(EditableListTest, EditingReplacesTheItemUnderTheCursor) {
  EditableList list = NewEditableList("T", Items{"a", "  padded  ", "c"});
  list.cursor = 1;
  // Confirming without typing stores the item trimmed.
  EXPECT_EQ(Press(list, {"enter", "enter"}).Items(), pf::TextList(Items{"a", "padded", "c"}));
  // The input holds the item untrimmed, "  padded  ", and X goes after its last space. Trimming
  // then takes the two leading spaces, while the two before X are inside the text and stay.
  const EditableList edited = Press(Type(Press(list, {"enter", "end"}), "X"), {"enter"});
  EXPECT_EQ(edited.Items(), pf::TextList(Items{"a", "padded  X", "c"}));
  EXPECT_EQ(edited.cursor, 1);
}

// Whatever the input before left its cursor at, an item opened for editing has the cursor
// after its last character: ctrl+u then clears all of it.
TEST(EditableListTest, OpeningAnItemPutsTheCursorAtItsEnd) {
  // The keys in before have to leave the list browsing, because the cursor is then set directly
  // and enter must open an item.
  const struct {
    const char* name;
    Items items;
    std::vector<std::string> before;  // keys pressed first, then down to the last item
    int position;                     // in code points
  } cases[] = {
      {"after an item was added", {"python3"}, {"a", "n", "p", "m", "enter"}, 7},
      {"after an edit left the cursor in front", {"ab", "python3"}, {"enter", "home", "esc"}, 7},
      {"a shorter item", {"a-long-item", "ab"}, {"enter", "esc"}, 2},
      {"wide characters", {"x", "日本語"}, {"enter", "left", "esc"}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditableList list = Press(NewEditableList("T", c.items), c.before);
    // Counts the items of the case, not those now in the list. In the first case "npm" was added
    // at index 1, but the cursor goes back to 0, to "python3".
    list.cursor = static_cast<std::int64_t>(c.items.size()) - 1;
    list = Press(list, {"enter"});
    // Three for "日本語", which is nine bytes and six cells wide.
    EXPECT_EQ(list.input.Position(), c.position);
    // ctrl+u clears from the cursor back to the start. With the cursor anywhere but at the end, a
    // rest of the old text would stay behind "node".
    const EditableList edited = Press(Type(Press(list, {"ctrl+u"}), "node"), {"enter"});
    EXPECT_EQ((*edited.Items())[static_cast<size_t>(edited.cursor)], "node");
  }
}

// Covers both ways into the input, since adding and editing have to drop the typed text alike.
TEST(EditableListTest, EscapeLeavesItemsAndCursorAlone) {
  EditableList list = NewEditableList("T", Items{"a", "b", "c"});
  list.cursor = 1;
  for (const char* opener : {"a", "enter"}) {
    SCOPED_TRACE(opener);
    auto [done, cmd] = Type(Press(list, {opener}), "zzz").Update(Key("esc"));
    EXPECT_EQ(done.Items(), list.Items());
    EXPECT_EQ(done.cursor, 1);
    EXPECT_EQ(done.mode, listBrowse);
    EXPECT_FALSE(done.input.Focused());
    EXPECT_FALSE(cmd);
  }
}

// Starts from an absent list, so the first confirmed item also creates the list. The "a" after the
// first enter opens the input again for the second one.
TEST(EditableListTest, SameValueCanBeAddedTwice) {
  const EditableList list = Press(
      Type(Press(Type(Press(NewEditableList("T", std::nullopt), {"a"}), "dup"), {"enter", "a"}),
           "dup"),
      {"enter"});
  EXPECT_EQ(list.Items(), pf::TextList(Items{"dup", "dup"}));
  EXPECT_EQ(list.cursor, 1);
}

// A list that was never there must not turn into an empty one just because its input was opened.
TEST(EditableListTest, PresenceOfItemsIsKept) {
  const EditableList absent = NewEditableList("T", std::nullopt);
  // Leaving an input mode without storing anything keeps the list absent.
  EXPECT_TRUE(Press(absent, {"a", "esc"}).Items() == std::nullopt);
  EXPECT_TRUE(Press(Type(Press(absent, {"a"}), "  "), {"enter"}).Items() == std::nullopt);
  // Added and removed again: empty, not absent.
  const EditableList emptied = Press(Type(Press(absent, {"a"}), "x"), {"enter", "x"});
  // The first "x" was typed into the input as text; the second comes after enter, when the list is
  // browsing again, and removes the item.
  EXPECT_EQ(emptied.Items(), pf::TextList(Items{}));
  EXPECT_EQ(emptied.cursor, 0);
}

// While the input is open, the keys that browse or remove lose that meaning.
TEST(EditableListTest, KeysWhileTakingInputGoToTheTextInput) {
  const EditableList list = NewEditableList("T", Items{"a", "b"});
  // "delete" edits the text instead of removing an item; "j", "k", "x" are typed.
  const EditableList typing =
      Press(Type(Press(list, {"a"}), "abc"), {"left", "delete", "x", "j", "k"});
  // From "abc", left puts the cursor before "c", delete takes the "c" out, and x, j and k are
  // typed after "ab".
  EXPECT_EQ(typing.input.Value(), "abxjk");
  EXPECT_EQ(typing.Items(), list.Items());
  EXPECT_EQ(typing.mode, listAdding);

  // "enter" with Alt held reaches the TextInput, which inserts nothing.
  const EditableList alt = Press(typing, {"alt+enter"});
  EXPECT_EQ(alt.input.Value(), "abxjk");
  // Still adding: enter confirms without Alt, so the text is neither stored nor lost.
  EXPECT_EQ(alt.mode, listAdding);
}

TEST(EditableListTest, MessagesThatAreNotKeysReachTheTextInput) {
  const EditableList adding = Press(NewEditableList("T", std::nullopt), {"a"});
  // A focused TextInput answers the blink start with its own timer Command.
  auto [next, cmd] = adding.Update(rt::BlinkStartMsg{});
  // The same message is ignored while browsing; here it has to be passed on, or the cursor would
  // never blink.
  EXPECT_TRUE(cmd);
  EXPECT_EQ(next.mode, listAdding);
}

// The input's filter applies when an item is opened, so what is confirmed can differ from what was
// stored even if nothing was typed.
TEST(EditableListTest, OpenedItemPassesTheTextInputFilter) {
  // Longer than the 200 characters the input accepts, so opening it cuts off 50.
  const std::string longItem(250, 'x');
  EditableList list = NewEditableList("T", Items{longItem, "tab\there\nline"});

  const EditableList openedLong = Press(list, {"enter"});
  EXPECT_EQ(openedLong.input.Value(), std::string(200, 'x'));
  // Confirming stores the cut text, while esc on the next line keeps all 250 characters of the
  // item.
  EXPECT_EQ(Press(openedLong, {"enter"}).Items()[0], std::string(200, 'x'));
  EXPECT_EQ(Press(openedLong, {"esc"}).Items()[0], longItem);

  list.cursor = 1;
  const EditableList openedControls = Press(list, {"enter"});
  // The tab and the line feed each become one space, which keeps the input on one line.
  EXPECT_EQ(openedControls.input.Value(), "tab here line");
  EXPECT_EQ(Press(openedControls, {"enter"}).Items()[1], "tab here line");
}

// Views as golden bytes, their attributes written as tags (testenv::Attrs): the frame gray
// while browsing and blue while typing, the cursor's mark bold yellow, notes italic gray.
using testenv::Attrs;

TEST(EditableListViewTest, BrowsingShowsTitleMarkerAndItems) {
  EditableList list = NewEditableList("Read", Items{"/etc", "/usr/lib", "~/x"});
  // On the middle item, so that rows without the mark are seen on both sides; they have two spaces
  // in its place to keep the texts aligned.
  list.cursor = 1;
  // The widest item sets the frame: 8 cells for "/usr/lib", 2 for the mark and 2 for the padding
  // make 12 between the corners.
  EXPECT_EQ(list.View(), Attrs("{gray}╭────────────╮{/}\n"
                               "{gray}│{/} Read       {gray}│{/}\n"
                               "{gray}│{/}   /etc     {gray}│{/}\n"
                               "{gray}│{/} {bold yellow}> {/}/usr/lib {gray}│{/}\n"
                               "{gray}│{/}   ~/x      {gray}│{/}\n"
                               "{gray}╰────────────╯{/}"));
}

// Three ways to have no items: absent, empty, and emptied by removing the last one. They must look
// the same.
TEST(EditableListViewTest, EmptyAndAbsentListsShowEmptyLine) {
  const std::string want = Attrs(
      "{gray}╭───────────╮{/}\n"
      "{gray}│{/} Deny      {gray}│{/}\n"
      "{gray}│{/} {italic gray}  (empty){/} {gray}│{/}\n"
      "{gray}╰───────────╯{/}");
  EXPECT_EQ(NewEditableList("Deny", std::nullopt).View(), want);
  EXPECT_EQ(NewEditableList("Deny", Items{}).View(), want);
  EXPECT_EQ(Press(NewEditableList("Deny", Items{"only"}), {"x"}).View(), want);
}

// The items aren't drawn while text is taken. The hint is the widest line with 34 cells, so the
// frame is equally wide when adding and when editing.
TEST(EditableListViewTest, InputModesShowOnlyTitleInputAndHintInActiveFrame) {
  const EditableList list = NewEditableList("Allow", Items{"git", "make"});
  // With nothing typed, the cursor stands on the first letter of the placeholder, which is why "e"
  // is reversed and the rest dim.
  EXPECT_EQ(Press(list, {"a"}).View(),
            Attrs("{blue}╭────────────────────────────────────╮{/}\n"
                  "{blue}│{/} Allow (adding)                     {blue}│{/}\n"
                  "{blue}│{/} > > {reverse}e{/}{dim}nter value...{/}                 {blue}│{/}\n"
                  "{blue}│{/} {italic gray}  enter to confirm · esc to cancel{/} {blue}│{/}\n"
                  "{blue}╰────────────────────────────────────╯{/}"));
  // "j" first moves to "make". The cursor after its last letter is drawn as a reversed space.
  EXPECT_EQ(Press(list, {"j", "enter"}).View(),
            Attrs("{blue}╭────────────────────────────────────╮{/}\n"
                  "{blue}│{/} Allow (editing)                    {blue}│{/}\n"
                  "{blue}│{/} > > make{reverse} {/}                          {blue}│{/}\n"
                  "{blue}│{/} {italic gray}  enter to confirm · esc to cancel{/} {blue}│{/}\n"
                  "{blue}╰────────────────────────────────────╯{/}"));
}

// The title given replaces the stored one for the drawing alone, and the mode is still added after
// it.
TEST(EditableListViewTest, ViewAsShowsAnotherTitleInEveryMode) {
  const EditableList list = NewEditableList("Set Vars (key=value)", Items{"A=1"});
  // The frame fits the title that is shown, 14 cells and the padding, not the longer one stored in
  // the list.
  EXPECT_EQ(list.ViewAs("Set Vars (1/2)"),
            Attrs("{gray}╭────────────────╮{/}\n"
                  "{gray}│{/} Set Vars (1/2) {gray}│{/}\n"
                  "{gray}│{/} {bold yellow}> {/}A=1          {gray}│{/}\n"
                  "{gray}╰────────────────╯{/}"));
  EXPECT_EQ(Press(list, {"a"}).ViewAs("Set Vars (1/2)"),
            Attrs("{blue}╭────────────────────────────────────╮{/}\n"
                  "{blue}│{/} Set Vars (1/2) (adding)            {blue}│{/}\n"
                  "{blue}│{/} > > {reverse}e{/}{dim}nter value...{/}                 {blue}│{/}\n"
                  "{blue}│{/} {italic gray}  enter to confirm · esc to cancel{/} {blue}│{/}\n"
                  "{blue}╰────────────────────────────────────╯{/}"));
}

// The width given is the screen's: the frame (4 cells) and the cursor's mark (2) keep to it.
TEST(EditableListViewTest, ItemsAreCutToTheWidthGivenWithAMark) {
  const EditableList list =
      NewEditableList("Allow", Items{"short", "a\tlonger item", "\u65e5\u672c\u8a9e wide"});
  // 13 less 6 leaves 7 cells for an item. The tab is drawn as one cell, so "a␉long" and the mark
  // "…" fill them; the three wide characters take 6 and the mark the seventh.
  EXPECT_EQ(list.View(0, 13), Attrs("{gray}╭───────────╮{/}\n"
                                    "{gray}│{/} Allow     {gray}│{/}\n"
                                    "{gray}│{/} {bold yellow}> {/}short   {gray}│{/}\n"
                                    "{gray}│{/}   a␉long… {gray}│{/}\n"
                                    "{gray}│{/}   日本語… {gray}│{/}\n"
                                    "{gray}╰───────────╯{/}"));
  // Now 6 cells are left. The third wide character would need cells 5 and 6 and leave none for the
  // mark, so the text ends after two characters and is 5 cells wide.
  EXPECT_EQ(list.View(0, 12), Attrs("{gray}╭──────────╮{/}\n"
                                    "{gray}│{/} Allow    {gray}│{/}\n"
                                    "{gray}│{/} {bold yellow}> {/}short  {gray}│{/}\n"
                                    "{gray}│{/}   a␉lon… {gray}│{/}\n"
                                    "{gray}│{/}   日本…  {gray}│{/}\n"
                                    "{gray}╰──────────╯{/}"))
      << "a wide character that does not fit is left out";
  EXPECT_EQ(testenv::Lines(testenv::StripColours(list.View(0, 12))).front(), "╭──────────╮")
      << "the frame is as wide as the screen";
  EXPECT_EQ(list.View(0, 0), list.View()) << "0 cuts nothing";

  // An item of megabytes costs the frame no more than the width it is drawn in.
  const EditableList huge = NewEditableList(
      "Allow", Items{std::string(4000000, 'y'), "\x1b" + std::string(4000000, 'z')});
  // The second item begins with an escape character, so the way control characters are drawn is
  // held to the same bound as plain text.
  EXPECT_LT(huge.View(0, 80).size(), 2048u);
}

TEST(EditableListViewTest, ControlCharactersInItemsAreDrawnVisibly) {
  // The third item holds a sequence that would clear the terminal's screen if it were written out
  // as it is.
  EditableList list = NewEditableList("T", Items{"a\tb", "c\nd", "e\x1b[2Jf"});
  const std::string view = list.View();
  // Each control character is drawn as one visible symbol of one cell, and the frame's width is
  // counted with those.
  EXPECT_EQ(view, Attrs("{gray}╭──────────╮{/}\n"
                        "{gray}│{/} T        {gray}│{/}\n"
                        "{gray}│{/} {bold yellow}> {/}a␉b    {gray}│{/}\n"
                        "{gray}│{/}   c␊d    {gray}│{/}\n"
                        "{gray}│{/}   e␛[2Jf {gray}│{/}\n"
                        "{gray}╰──────────╯{/}"));
  // Title, three items and the two frame lines: a line feed in an item adds no line.
  EXPECT_EQ(std::count(view.begin(), view.end(), '\n'), 5);
  // The search is for the whole sequence, since the colours of the view bring escape characters of
  // their own.
  EXPECT_EQ(view.find("\x1b[2J"), std::string::npos);
  // What is stored stays as it was.
  EXPECT_EQ(list.Items()[1], "c\nd");
}

TEST(EditableListViewTest, NotesStandDimBesideTheirItemsAndGiveWayFirst) {
  // The middle item gets no note below, so a row without one is seen between two that have one.
  EditableList list = NewEditableList("Allow", Items{"gti", "git", "tool-long"});
  EXPECT_EQ(list.View(), Attrs("{gray}╭─────────────╮{/}\n"
                               "{gray}│{/} Allow       {gray}│{/}\n"
                               "{gray}│{/} {bold yellow}> {/}gti       {gray}│{/}\n"
                               "{gray}│{/}   git       {gray}│{/}\n"
                               "{gray}│{/}   tool-long {gray}│{/}\n"
                               "{gray}╰─────────────╯{/}"))
      << "no notes until they are in";
  // Notes are looked up by an item's text. They are held by a shared pointer to const data, so a
  // new set is put in as a whole and not changed in place.
  list.notes = std::make_shared<const ItemNotes>(
      ItemNotes{{"gti", "not on PATH"}, {"tool-long", "missing"}});
  const std::string bothNotes =
      "{gray}╭──────────────────────╮{/}\n"
      "{gray}│{/} Allow                {gray}│{/}\n"
      "{gray}│{/} {bold yellow}> {/}gti{gray}  not on PATH{/}   {gray}│{/}\n"
      "{gray}│{/}   git                {gray}│{/}\n"
      "{gray}│{/}   tool-long{gray}  missing{/} {gray}│{/}\n"
      "{gray}╰──────────────────────╯{/}";
  // A note is drawn if the item, two spaces and the note fit in the width less 6. "tool-long
  // missing" needs 18 cells and so 24 columns; "gti  not on PATH" needs 16 and so 22. At 23 just
  // the first goes, at 21 both.
  const struct {
    int cols;
    std::string golden;
  } cases[] = {
      {0, bothNotes},
      // The frame, its padding and the marker take six cells of the width.
      {24, bothNotes},
      // One cell short of "tool-long  missing": that note goes, the item stays whole.
      {23,
       "{gray}╭────────────────────╮{/}\n"
       "{gray}│{/} Allow              {gray}│{/}\n"
       "{gray}│{/} {bold yellow}> {/}gti{gray}  not on PATH{/} {gray}│{/}\n"
       "{gray}│{/}   git              {gray}│{/}\n"
       "{gray}│{/}   tool-long        {gray}│{/}\n"
       "{gray}╰────────────────────╯{/}"},
      {21,
       "{gray}╭─────────────╮{/}\n"
       "{gray}│{/} Allow       {gray}│{/}\n"
       "{gray}│{/} {bold yellow}> {/}gti       {gray}│{/}\n"
       "{gray}│{/}   git       {gray}│{/}\n"
       "{gray}│{/}   tool-long {gray}│{/}\n"
       "{gray}╰─────────────╯{/}"},
      // No note where the item itself is cut.
      {10,
       "{gray}╭────────╮{/}\n"
       "{gray}│{/} Allow  {gray}│{/}\n"
       "{gray}│{/} {bold yellow}> {/}gti  {gray}│{/}\n"
       "{gray}│{/}   git  {gray}│{/}\n"
       "{gray}│{/}   too… {gray}│{/}\n"
       "{gray}╰────────╯{/}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cols);
    // No bound on the lines, so the width alone decides what is left out.
    EXPECT_EQ(list.View(0, c.cols), Attrs(c.golden));
  }
}

// The notes belong to the items and not to the rows of the window, so they must move along when
// items above are hidden.
TEST(EditableListViewTest, NotesFollowTheWindowOfALongList) {
  EditableList list = NewEditableList("T", Numbered(10));
  list.notes = std::make_shared<const ItemNotes>(
      ItemNotes{{"item-1", "missing"}, {"item-5", "missing"}, {"item-6", "missing"}});
  // The window shows items 4 to 6. The notes of 5 and 6 are drawn in its second and third rows,
  // and that of item-1 stays out of sight with its item.
  list.cursor = 5;
  EXPECT_EQ(list.View(8), Attrs("{gray}╭───────────────────╮{/}\n"
                                "{gray}│{/} T                 {gray}│{/}\n"
                                "{gray}│{/} {italic gray}  ↑ 4 more{/}        {gray}│{/}\n"
                                "{gray}│{/}   item-4          {gray}│{/}\n"
                                "{gray}│{/} {bold yellow}> {/}item-5{gray}  missing{/} {gray}│{/}\n"
                                "{gray}│{/}   item-6{gray}  missing{/} {gray}│{/}\n"
                                "{gray}│{/} {italic gray}  ↓ 3 more{/}        {gray}│{/}\n"
                                "{gray}╰───────────────────╯{/}"));
}

// Exact bytes without colour: the frame's layout and the attributes that remain.
class NoColorViewTest : public testing::Test {
 protected:
  // The colour profile is a setting of the whole program, not of one list, so it has to be put
  // back after each test or the coloured views in this file would fail.
  void SetUp() override { rt::SetColorProfile(rt::ColorProfile::noColor); }
  // Sets true colour as a fixed value instead of restoring what was there before; the coloured
  // views in this file are written for it.
  void TearDown() override { rt::SetColorProfile(rt::ColorProfile::trueColor); }
};

// The frame's colour goes, but bold and italic remain: they are attributes and not colours. The
// layout must be the same as with colours.
TEST_F(NoColorViewTest, BrowsingFrame) {
  EditableList list = NewEditableList("Allow", Items{"git", "cmake"});
  EXPECT_EQ(list.View(),
            "╭─────────╮\n"
            "│ Allow   │\n"
            "│ \x1b[1m> \x1b[0mgit   │\n"
            "│   cmake │\n"
            "╰─────────╯");
  EXPECT_EQ(NewEditableList("Deny", std::nullopt).View(),
            "╭───────────╮\n"
            "│ Deny      │\n"
            "│ \x1b[3m  (empty)\x1b[0m │\n"
            "╰───────────╯");
}

// A bounded browsing view shows a window of items around the cursor.

TEST(EditableListWindowTest, WholeListWhenItFits) {
  EditableList list = NewEditableList("T", Numbered(5));
  // Not on the first item, so a window opened without need would show.
  list.cursor = 3;
  // Title, five items and the frame make eight lines.
  EXPECT_EQ(list.View(8), list.View());
  EXPECT_EQ(list.View(100), list.View());
  // One line short of the eight needed, so the list is cut to a window and no longer looks like
  // the full view.
  EXPECT_NE(list.View(7), list.View());
  // A list taking input is never windowed.
  const EditableList adding = Press(list, {"a"});
  // The input's view is five lines high, which is more than the bound of 3, and still isn't cut.
  EXPECT_EQ(adding.View(3), adding.View());
}

TEST(EditableListWindowTest, HiddenItemsAreCountedAboveAndBelow) {
  EditableList list = NewEditableList("T", Numbered(10));
  list.cursor = 5;
  // Eight lines: the frame and the title leave five, a "more" line on each side and three
  // items (the second page: items 4 to 6).
  EXPECT_EQ(list.View(8), Attrs("{gray}╭────────────╮{/}\n"
                                "{gray}│{/} T          {gray}│{/}\n"
                                "{gray}│{/} {italic gray}  ↑ 4 more{/} {gray}│{/}\n"
                                "{gray}│{/}   item-4   {gray}│{/}\n"
                                "{gray}│{/} {bold yellow}> {/}item-5   {gray}│{/}\n"
                                "{gray}│{/}   item-6   {gray}│{/}\n"
                                "{gray}│{/} {italic gray}  ↓ 3 more{/} {gray}│{/}\n"
                                "{gray}╰────────────╯{/}"));
}

// The lines are those for items and counts, without the title and the frame. The window runs from
// first up to but not including last.
struct WindowCase {
  std::int64_t count, cursor, lines;
  std::int64_t first, last;
};

// The window moves by pages and not with each step of the cursor. With 5 lines the first page
// holds 4 items, since it needs one count, and a middle page 3, since it needs two. For 10 items
// the pages are 0 to 3 and 4 to 6; cursor 7 gets the last one, which starts at 10 - 4 = 6 so that
// it is full. Cursor 6 therefore stays on the middle page although the last one would show it too.
TEST(EditableListWindowTest, WindowForPages) {
  const WindowCase cases[] = {
      {5, 4, 5, 0, 5},    // fits whole
      {10, 0, 5, 0, 4},   // first page: 4 items and "↓"
      {10, 3, 5, 0, 4},   // still the first page
      {10, 4, 5, 4, 7},   // middle page: "↑", 3 items, "↓"
      {10, 6, 5, 4, 7},   // still the middle page
      {10, 7, 5, 6, 10},  // last page, aligned to the end: "↑" and 4 items
      {10, 9, 5, 6, 10},  // the last item
      {200, 199, 3, 198, 200}, {200, 100, 3, 100, 101},
      {10, 5, 2, 5, 6},  // too few lines for paging: the cursor's item alone
      {10, 0, 1, 0, 1},        {0, 0, 3, 0, 0},  // nothing to show
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.count << " items, cursor " << c.cursor << ", " << c.lines << " lines");
    // The cursor's item must be inside the window for any number of lines, even 1 or 2, where
    // there is no room for the counts.
    const ItemWindow w = WindowFor(c.count, c.cursor, c.lines);
    EXPECT_EQ(w.first, c.first);
    EXPECT_EQ(w.last, c.last);
  }
}

// A paste into the list's input: text without a line break is typed into it; text with
// line breaks adds an item per line that is not blank, the first line completing the text
// being typed, each through the input's filter and limit, and the list goes back to
// browsing.
// g++ 12 at -O3 takes the strings of this table's pastes for uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Carriage return, line feed and the two together all end a line. In the first case "z" completes
// "xy" to "xyz", and the blank lines between and after the addresses add nothing. In the editing
// case "2" completes "b", and the other lines go in right after it and before "c". In the typed
// case the tab becomes a space and the escape character is dropped, so "q" grows to "qs u[A".
TEST(EditableListPasteTest, LinesBecomeItemsAndPlainTextIsTyped) {
  // Above the limit of 200, which applies to a line taken from a paste as it does to typed text.
  const std::string longLine(300, 'w');
  const struct Case {
    const char* name;
    pf::TextList items;
    std::vector<std::string> keys;  // pressed before the paste
    rt::PasteEvent paste;
    pf::TextList wantItems;
    std::int64_t wantCursor;
    listMode wantMode;
    std::string wantInput;  // what the input holds while it still takes text
  } cases[] = {
      {"lines, the first completing the typed text",
       Items{"a"},
       {"a", "x", "y"},
       {"z\ndropbox.com\r\rsub.box.net\r\n \t\n"},
       Items{"a", "xyz", "dropbox.com", "sub.box.net"},
       3,
       listBrowse,
       ""},
      {"one line and its line break",
       Items{"a"},
       {"a"},
       {"b.org\r"},
       Items{"a", "b.org"},
       1,
       listBrowse,
       ""},
      {"no line break: typed, still adding",
       Items{"a"},
       {"a", "q"},
       {"s\tu\x1b[A"},
       Items{"a"},
       0,
       listAdding,
       "qs u[A"},
      {"editing: the first line ends the edit, the rest follow it",
       abc,
       {"j", "enter"},
       {"2\nb3\nb4"},
       Items{"a", "b2", "b3", "b4", "c"},
       3,
       listBrowse,
       ""},
      {"blank lines alone keep an absent list absent",
       std::nullopt,
       {"a"},
       {"\n \r\n"},
       std::nullopt,
       0,
       listBrowse,
       ""},
      {"each line cut to the limit",
       Items{},
       {"a"},
       {"x\n" + longLine},
       Items{"x", longLine.substr(0, 200)},
       1,
       listBrowse,
       ""},
      {"a cut paste leaves out its unfinished last line",
       Items{},
       {"a"},
       {"one\ntwo\nthr", true},
       Items{"one", "two"},
       1,
       listBrowse,
       ""},
  };
  // The flag set in the last case says that the paste was cut short. "thr" may then be half a line
  // and is not stored, while the two finished lines are.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditableList list = Press(NewEditableList("T", c.items), c.keys);
    // The list is moved into Update and not read again; what follows looks at next.
    auto [next, cmd] = std::move(list).Update(c.paste);
    EXPECT_EQ(next.Items(), c.wantItems);
    // The cursor ends on the last item added: 3 for "b4" in the editing case, although "c" comes
    // after it.
    EXPECT_EQ(next.cursor, c.wantCursor);
    EXPECT_EQ(next.mode, c.wantMode);
    EXPECT_EQ(next.input.Focused(), c.wantMode != listBrowse);
    // The input's text is compared just while it is still open; in the other rows wantInput has no
    // meaning.
    if (c.wantMode != listBrowse) {
      EXPECT_EQ(next.input.Value(), c.wantInput);
    }
  }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST(EditableListPasteTest, ABrowsingListIgnoresAPaste) {
  const EditableList list = NewEditableList("T", abc);
  // The text holds letters that are keys of a browsing list. Taken as keys, "x" would remove an
  // item and "a" would open the input.
  auto [next, cmd] = list.Update(rt::PasteEvent{"x\nd\na"});
  EXPECT_EQ(next.Items(), list.Items());
  EXPECT_EQ(next.mode, listBrowse);
  EXPECT_FALSE(cmd);
}

// Goes through 60 items with "j" and checks the view at each step: never higher than the bound,
// and the cursor's item always in it.
TEST(EditableListWindowTest, WalkingTheCursorKeepsItVisibleWithinTheBound) {
  // The frame and the title take three lines, so 4 and 5 leave one or two, too few for paging. 6
  // leaves three and pages of a single item, 8 gives pages of 3 and 13 pages of 8.
  for (const int maxLines : {4, 5, 6, 8, 13}) {
    SCOPED_TRACE(maxLines);
    EditableList list = NewEditableList("T", Numbered(60));
    int moves = 0;
    int lastFirst = 0;
    for (int i = 0; i < 60; ++i) {
      const std::string view = list.View(maxLines);
      ASSERT_LE(testenv::LineCount(view), maxLines) << "cursor " << i;
      // The colours are taken out first, so that the mark and the item's text stand next to each
      // other for the search.
      ASSERT_TRUE(testenv::MarkedItem(testenv::StripColours(view), i)) << "cursor " << i << "\n"
                                                                       << view;
      // Reads the number of the first item drawn: 5 is the length of "item-", and stoi stops at
      // the first character that is no digit. The count lines don't contain "item-", so they can't
      // be taken for an item.
      const int first = std::stoi(view.substr(view.find("item-") + 5));
      // Adds 1 when the window starts at another item than in the step before. lastFirst begins at
      // 0 because the first window does.
      moves += first != lastFirst;
      lastFirst = first;
      // The last press finds the cursor on the last item and changes nothing.
      list = Press(list, {"j"});
    }
    // Paged: the window stands still while the cursor walks inside a page of
    // maxLines - 5 items (frame, title and two "more" lines take the rest).
    if (maxLines >= 8) {
      EXPECT_LE(moves, 60 / (maxLines - 5) + 1);
    }
  }
}

}  // namespace
}  // namespace tui
