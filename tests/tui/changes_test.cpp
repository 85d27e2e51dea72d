// The changes view's parts: the line diff, the warnings and the view's keys.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/fileid.h"
#include "tests/fixtures/testenv.h"
#include "tui/changes.h"
#include "tui/changes_summary.h"
#include "tui/diff.h"
#include "tui/model.h"
#include "tui/save.h"
#include "tui/warnings.h"

namespace tui {
namespace {

using Items = std::vector<std::string>;

// The diff as text: one line each, marked as in a unified diff.
std::vector<std::string> shown(const LineDiff& diff) {
  std::vector<std::string> out;
  for (const DiffLine& line : diff.lines) {
    const char* mark = line.kind == DiffLine::lineRemoved ? "-"
                       : line.kind == DiffLine::lineAdded ? "+"
                       : line.kind == DiffLine::lineHunk  ? ""
                                                          : " ";
    out.push_back(mark + line.text);
  }
  return out;
}

std::string numbered(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i)
    text += "l" + std::to_string(i) + "\n";
  return text;
}

TEST(DiffDocumentsTest, HunksWithThreeLinesOfContext) {
  struct Case {
    const char* name;
    std::string before, after;
    std::vector<std::string> want;
    std::int64_t removed, added;
  };
  const Case cases[] = {
      {"Equal", "a\nb\n", "a\nb\n", {}, 0, 0},
      {"BothEmpty", "", "", {}, 0, 0},
      {"FromNothing", "", "a\nb", {"@@ -1,0 +1,2 @@", "+a", "+b"}, 0, 2},
      {"OneLineChanged",
       numbered(1, 10),
       numbered(1, 4) + "five\n" + numbered(6, 10),
       {"@@ -2,7 +2,7 @@", " l2", " l3", " l4", "-l5", "+five", " l6", " l7", " l8"},
       1,
       1},
      {"TwoHunksFarApart",
       numbered(1, 20),
       "one\n" + numbered(2, 19) + "twenty\n",
       {"@@ -1,4 +1,4 @@", "-l1", "+one", " l2", " l3", " l4", "@@ -17,4 +17,4 @@", " l17", " l18",
        " l19", "-l20", "+twenty"},
       2,
       2},
      {"LastLineFeedOnly", "a\nb", "a\nb\n", {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LineDiff diff = DiffDocuments(c.before, c.after);
    EXPECT_FALSE(diff.tooLarge);
    EXPECT_EQ(shown(diff), c.want);
    EXPECT_EQ(diff.removed, c.removed);
    EXPECT_EQ(diff.added, c.added);
  }
}

TEST(DiffDocumentsTest, PastTheBoundOnlyTheChangedRegionIsCounted) {
  std::string before, after;
  for (int i = 0; i < 3000; ++i) {
    before += "old " + std::to_string(i) + "\n";
    after += "new " + std::to_string(i) + "\n";
  }
  const std::string common = numbered(1, 50);
  const LineDiff diff = DiffDocuments(common + before + common, common + after + "x\n" + common);
  EXPECT_TRUE(diff.tooLarge);
  EXPECT_TRUE(diff.lines.empty());
  EXPECT_EQ(diff.removed, 3000);
  EXPECT_EQ(diff.added, 3001);
  // A large document with a small change is diffed whatever its size.
  const LineDiff small = DiffDocuments(common + before + common, common + before + "x\n" + common);
  EXPECT_FALSE(small.tooLarge);
  EXPECT_EQ(small.added, 1);
  EXPECT_EQ(small.removed, 0);
}

TEST(DiffDocumentsTest, PastTheBoundAFewEditsAreStillShownAsHunks) {
  // An item removed near the start of a long list and one added at its end: the region
  // between them is long, the edits few.
  struct Case {
    const char* name;
    std::string before, after;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"RemovedNearTheStartAddedAtTheEnd",
       numbered(1, 3000),
       numbered(1, 4) + numbered(6, 3000) + "new\n",
       {"@@ -2,7 +2,6 @@", " l2", " l3", " l4", "-l5", " l6", " l7", " l8", "@@ -2998,3 +2997,4 @@",
        " l2998", " l2999", " l3000", "+new"}},
      {"ChangesThatMeetAreOneHunk",
       numbered(1, 3000),
       numbered(1, 9) + "x\n" + numbered(11, 14) + "y\n" + numbered(16, 2990) + "z\n" +
           numbered(2991, 3000),
       {"@@ -7,12 +7,12 @@",
        " l7",
        " l8",
        " l9",
        "-l10",
        "+x",
        " l11",
        " l12",
        " l13",
        " l14",
        "-l15",
        "+y",
        " l16",
        " l17",
        " l18",
        "@@ -2988,6 +2988,7 @@",
        " l2988",
        " l2989",
        " l2990",
        "+z",
        " l2991",
        " l2992",
        " l2993"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LineDiff diff = DiffDocuments(c.before, c.after);
    EXPECT_FALSE(diff.tooLarge);
    EXPECT_EQ(shown(diff), c.want);
  }
}

// Documents of megabytes are compared in runs by a few threads: a change is found at the
// first or last byte of a run, counted from either end, and the hunk around it is the one
// a small document gets.
TEST(DiffDocumentsTest, LargeDocumentsAreCutAtTheirFirstAndLastChange) {
  const std::string before = numbered(1, 700000);  // about 5.6 MB
  std::vector<size_t> lineStarts = {0};
  for (size_t i = 0; i + 1 < before.size(); ++i) {
    if (before[i] == '\n') lineStarts.push_back(i + 1);
  }
  // The document with byte at made 'X', and the hunk of the line that holds it.
  const auto changedAt = [&](size_t at) {
    std::string after = before;
    after[at] = 'X';
    const size_t line = static_cast<size_t>(
        std::upper_bound(lineStarts.begin(), lineStarts.end(), at) - lineStarts.begin() - 1);
    const auto text = [&](const std::string& doc, size_t l) {
      return doc.substr(lineStarts[l], before.find('\n', lineStarts[l]) - lineStarts[l]);
    };
    std::vector<std::string> hunk = {"@@ -" + std::to_string(line - 2) + ",7 +" +
                                     std::to_string(line - 2) + ",7 @@"};
    for (size_t l = line - 3; l < line; ++l)
      hunk.push_back(" " + text(before, l));
    hunk.push_back("-" + text(before, line));
    hunk.push_back("+" + text(after, line));
    for (size_t l = line + 1; l <= line + 3; ++l)
      hunk.push_back(" " + text(before, l));
    return std::pair{after, hunk};
  };
  constexpr size_t run = size_t{256} << 10;
  const size_t end = before.size() - 1;  // the last byte, a line feed
  for (const size_t at : {size_t{40}, run - 1, run, 7 * run, 7 * run + 1, end - 1 - 3 * run,
                          end - 3 * run, end - 3 * run + 1, end - 40}) {
    SCOPED_TRACE(at);
    // Not a line feed, so that the change is of one line's text.
    const size_t in = before[at] == '\n' ? at - 1 : at;
    const auto [after, want] = changedAt(in);
    const LineDiff diff = DiffDocuments(before, after);
    EXPECT_EQ(shown(diff), want);
    EXPECT_EQ(diff.removed, 1);
    EXPECT_EQ(diff.added, 1);
  }
  EXPECT_TRUE(DiffDocuments(before, before).lines.empty());
  // A line more at the end: what both end with is bounded by what the start left.
  EXPECT_EQ(shown(DiffDocuments(before, before + "l700001\n")),
            (std::vector<std::string>{"@@ -699998,3 +699998,4 @@", " l699998", " l699999",
                                      " l700000", "+l700001"}));
}

EditorContent contentWith(EditorListRow list, pf::TextList items) {
  EditorContent c;
  c.lists[static_cast<size_t>(list)] = std::move(items);
  return c;
}

// Past the bound the view gives the sizes alone, each counted in the right number.
TEST(ChangesViewTest, TooManyChangesAreCountedInWords) {
  const struct {
    std::int64_t removed, added;
    std::string want;
  } cases[] = {
      {1, 2500, "Too many changes to show line by line: 1 line on disk becomes 2,500 new lines."},
      {3000, 1, "Too many changes to show line by line: 3,000 lines on disk become 1 new line."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    ChangesView view;
    view.open = true;
    view.result.diff.tooLarge = true;
    view.result.diff.removed = c.removed;
    view.result.diff.added = c.added;
    EXPECT_EQ(testenv::Lines(testenv::StripColours(view.View(0, 0))).back(), c.want);
  }
}

TEST(ContentWarningsTest, OneLineForEachThingASaveWouldNotKeepAsItReads) {
  struct Case {
    const char* name;
    EditorContent content;
    std::vector<std::string> want;
  };
  EditorContent allowDeny = contentWith(rowCommandsAllow, Items{"rm", "ls"});
  allowDeny.lists[rowCommandsDeny] = Items{"rm"};
  EditorContent paths = contentWith(rowFilesystemRead, Items{"/etc"});
  paths.lists[rowFilesystemDeny] = Items{"/etc", "/usr"};
  paths.lists[rowFilesystemWrite] = Items{"/usr"};
  EditorContent blocked = contentWith(rowNetworkDomains, Items{"example.org"});
  blocked.netBlock = true;
  EditorContent notBlocked = contentWith(rowNetworkDomains, Items{"example.org"});
  EditorContent manyOdd = contentWith(rowCommandsAllow, Items{"a\x01", " b", "c\x01", "ok"});
  manyOdd.lists[rowFilesystemRead] = Items{"d ", "e\x01", "f\x01"};
  manyOdd.lists[rowDenyVars] = Items{" g", "h\x01"};
  EditorContent manyBoth =
      contentWith(rowCommandsAllow, Items{"5", "4", "3", "x", "2", "1", "0", "9"});
  manyBoth.lists[rowCommandsDeny] = Items{"0", "1", "2", "3", "4", "5", "9"};
  const Case cases[] = {
      {"Nothing", EditorContent{}, {}},
      {"SetVarsWithoutEquals",
       contentWith(rowSetVars, Items{"A=1", "NOEQ"}),
       {"Set Vars: \"NOEQ\" has no \"=\" and is not written."}},
      {"SetVarsTwice",
       contentWith(rowSetVars, Items{"A=1", "B=2", "A=3", "A=4"}),
       {"Set Vars: \"A\" is given more than once; the last value is written."}},
      {"CommandAllowedAndDenied",
       allowDeny,
       {"Commands Allow and Commands Deny both hold \"rm\"."}},
      {"PathAllowedAndDenied",
       paths,
       {"Filesystem Read and Filesystem Deny both hold \"/etc\".",
        "Filesystem Write and Filesystem Deny both hold \"/usr\"."}},
      {"WhiteSpaceAtAnEnd",
       contentWith(rowDenyVars, Items{" AWS", "OK", "B\u00a0"}),
       {"Deny Vars: \" AWS\" has white space at its start or end.",
        "Deny Vars: \"B\u00a0\" has white space at its start or end."}},
      {"ControlCharacters",
       contentWith(rowCommandsAllow, Items{"a\tb"}),
       {"Commands Allow: \"a␉b\" holds control characters."}},
      {"ControlCharactersInLongItems",
       contentWith(rowCommandsDeny,
                   Items{"/usr/bin/abc\x7f-long",
                         "/usr/\x01"
                         "bin/tool",
                         "/usr/bin/caf\u00e9-\u00e9t\u00e9-ok", "/usr/local/bin/x~"}),
       {"Commands Deny: \"/usr/bin/abc\u2421-long\" holds control characters.",
        "Commands Deny: \"/usr/\u2401bin/tool\" holds control characters."}},
      {"DomainsWhileBlocking",
       blocked,
       {"Block is yes, so the domains listed in Network Allow Domains (1) have no effect."}},
      {"DomainsWithoutBlocking", notBlocked, {}},
      {"ManyOfAKindAreCounted",
       contentWith(rowSetVars, Items{"a", "b", "c", "d", "e", "f", "g"}),
       {"Set Vars: \"a\" has no \"=\" and is not written.",
        "Set Vars: \"b\" has no \"=\" and is not written.",
        "Set Vars: \"c\" has no \"=\" and is not written.",
        "Set Vars: \"d\" has no \"=\" and is not written.",
        "Set Vars: \"e\" has no \"=\" and is not written.", "… and 2 more like it"}},
      // Every kind counts what it does not show, across the lists that have it.
      {"ManyOddItemsAcrossListsAreCounted",
       manyOdd,
       {"Commands Allow: \"a␁\" holds control characters.",
        "Commands Allow: \" b\" has white space at its start or end.",
        "Commands Allow: \"c␁\" holds control characters.",
        "Filesystem Read: \"d \" has white space at its start or end.",
        "Filesystem Read: \"e␁\" holds control characters.", "… and 3 more like it"}},
      {"ManyBothAllowedAndDeniedAreCounted",
       manyBoth,
       {"Commands Allow and Commands Deny both hold \"5\".",
        "Commands Allow and Commands Deny both hold \"4\".",
        "Commands Allow and Commands Deny both hold \"3\".",
        "Commands Allow and Commands Deny both hold \"2\".",
        "Commands Allow and Commands Deny both hold \"1\".", "… and 2 more like it"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ContentWarnings(c.content), c.want);
  }
}

// A control character is found wherever it stands in an item of any length, the words and
// blocks the search takes at once and the overlapping last of them included; the bytes
// next to the controls, and those from 0x80 up, are none.
TEST(ContentWarningsTest, AControlCharacterIsFoundAtEveryPlace) {
  for (size_t length = 1; length <= 40; ++length) {
    for (size_t at = 0; at < length; ++at) {
      for (const char c : {'\x00', '\x01', '\x1f', '\x7f', ' ', '\x7e', '\x80', '\xff'}) {
        std::string item(length, 'a');
        item[at] = c;
        const bool control = static_cast<unsigned char>(c) < 0x20 || c == '\x7f';
        const std::vector<std::string> warnings =
            ContentWarnings(contentWith(rowCommandsAllow, Items{item}));
        const bool found =
            !warnings.empty() && warnings.front().ends_with(" holds control characters.");
        ASSERT_EQ(found, control) << "length " << length << ", byte "
                                  << int(static_cast<unsigned char>(c)) << " at " << at;
      }
    }
  }
}

// The texts a save adds to a list, looked up either in a table of the run that changed
// (shorter than the list held) or in one of the list held (shorter than the run).
TEST(AddedItemsTest, EachTextTheListHeldNotOnceInItsOrder) {
  Items longList;
  for (int i = 0; i < 40; ++i)
    longList.push_back("i" + std::to_string(i));
  Items longChanged = longList;
  longChanged.erase(longChanged.begin());  // the ends differ: the run is the whole list
  longChanged.push_back("new");
  longChanged.insert(longChanged.begin() + 10, "i39");  // held, at another place
  longChanged.insert(longChanged.begin() + 5, "new2");
  Items middle = longList;
  middle.insert(middle.begin() + 20, {"b", "a", "b", "i3"});
  struct Case {
    const char* name;
    pf::TextList held, items;
    std::vector<std::string_view> want;
  };
  const Case cases[] = {
      {"NothingHeld", std::nullopt, Items{"a", "b", "a"}, {"a", "b"}},
      {"NothingAdded", Items{"a", "b"}, Items{"b", "a", "b"}, {}},
      {"AnAddedTextHeldAtOneEnd", Items{"x", "a"}, Items{"a", "x", "a"}, {}},
      {"ARunShorterThanTheList", longList, middle, {"b", "a"}},
      {"ARunLongerThanTheList",
       Items{"a", "b"},
       Items{"c", "a", "d", "c", "b", "e"},
       {"c", "d", "e"}},
      {"TheWholeListDiffers", longList, longChanged, {"new2", "new"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AddedItems(c.held, c.items), c.want);
  }
}

TEST(AddedItemNotesTest, TheItemsASaveAddsWithTheirNotes) {
  testenv::TempDir dir;
  const NoteContext machine{dir.Dir("home"), dir.Dir("bin")};
  pf::Profile onDisk;
  onDisk.Commands.Allow = pf::TextList{"gti"};  // held already: no news
  onDisk.Env.SetVars = std::map<std::string, std::string>{{"OK", "1"}};
  EditorContent next = contentWith(rowCommandsAllow, Items{"gti", "mkae", "mkae"});
  next.lists[rowFilesystemRead] = Items{"~/nowhere", "~", "~/x*", "~/gone"};
  next.lists[rowNetworkDomains] = Items{"example.com", "exa mple.com"};
  next.lists[rowSetVars] = Items{"OK=1", "1X=2"};
  next.lists[rowDenyVars] = Items{"A B"};
  EXPECT_EQ(
      AddedItemNotes(onDisk, next, machine),
      (std::vector<std::string>{
          "Commands Allow adds \"mkae\": not on PATH",
          "Filesystem Read adds \"~/nowhere\": missing", "Filesystem Read adds \"~/gone\": missing",
          "Network Allow Domains adds \"exa mple.com\": not a host name",
          "Set Vars adds \"1X=2\": not a variable name", "… and 1 more like it"}));
  EXPECT_EQ(AddedItemNotes(onDisk, contentWith(rowCommandsAllow, Items{"gti"}), machine),
            std::vector<std::string>{})
      << "an item the file holds already has its note on the list, not here";

  // Through the comparison: a file not there yet adds every item.
  const rt::Msg msg = CompareWithDiskCmd(3, dir.At("none.json"), pf::Profile{},
                                         contentWith(rowDenyVars, Items{"A B"}))();
  const ChangesReadyMsg* ready = rt::MsgAs<ChangesReadyMsg>(msg);
  ASSERT_NE(ready, nullptr);
  EXPECT_EQ(ready->warnings,
            std::vector<std::string>{"Deny Vars adds \"A B\": not a variable name"});
}

Model press(Model m, const std::vector<std::string>& keys, rt::Cmd* last = nullptr) {
  for (const std::string& k : keys) {
    rt::Cmd cmd = m.UpdateInPlace(testenv::Key(k));
    if (last) *last = cmd;
  }
  return m;
}

TEST(ChangesViewTest, ShowsTheDiffOfTheFileOnDiskAndSavesFromIt) {
  testenv::TempDir dir;
  pf::Profile p;
  p.Commands.Allow = Items{"ls", "git"};
  p.Env.SetVars.emplace();  // a save writes the variables as present
  const std::string path = dir.File("p.json", pf::EncodeProfile(p));
  Model m = NewModelFrom(path, p, "", {});

  rt::Cmd cmd;
  m = press(m, {"tab", "d"}, &cmd);
  ASSERT_TRUE(m.changes.open);
  ASSERT_TRUE(cmd);
  EXPECT_FALSE(m.dirty);  // looking changes nothing
  m.UpdateInPlace(cmd());
  EXPECT_NE(m.View().find("No changes: the file on disk already holds this profile."),
            std::string::npos)
      << m.View();
  m = press(m, {"x", "a", "1"});  // ignored while the view is open
  EXPECT_TRUE(m.changes.open);
  EXPECT_EQ(m.tab, tabEditor);
  m = press(m, {"esc"});
  EXPECT_FALSE(m.changes.open);

  m = press(m, {"x", "d"}, &cmd);
  m.UpdateInPlace(cmd());
  const std::string view = m.View();
  EXPECT_NE(view.find("-      \"ls\","), std::string::npos) << view;
  EXPECT_EQ(m.changes.result.diff.removed, 1);
  EXPECT_EQ(m.changes.result.diff.added, 0);
  // A result that was asked for before the view was opened again is not shown.
  ChangesReadyMsg stale;
  stale.request = m.changes.request - 1;
  m.UpdateInPlace(stale);
  EXPECT_EQ(m.changes.result.diff.removed, 1);

  m = press(m, {"s"}, &cmd);
  EXPECT_FALSE(m.changes.open);
  EXPECT_EQ(m.statusMsg, "Saving...");
  EXPECT_TRUE(cmd);
}

TEST(ChangesViewTest, TheFileIsReadAgainOnceAnotherThanTheOneReadAtStartIsPutBack) {
  testenv::TempDir dir;
  pf::Profile p;
  p.Commands.Allow = Items{"ls", "git"};
  const std::string path = dir.File("p.json", pf::EncodeProfile(p));
  const rt::FileIdentity id = rt::IdentityOf(path);
  Model m = NewModelFrom(path, pf::LoadProfile(path).Value(), "", {}, id);
  // A copy put back that could not be read again: the lists are still those read at start.
  dir.File("p.json", "{\"commands\": ");
  m.interrupted = pf::RewriteRecord{path, path + ".copy"};
  PutBackMsg done;
  done.path = path;
  done.backup = path + ".copy";
  done.loadError = "line 1, column 14: unexpected end";
  done.fileId = rt::IdentityOf(path);
  m.UpdateInPlace(rt::Msg(done));

  rt::Cmd cmd;
  m = press(m, {"tab", "d"}, &cmd);
  ASSERT_TRUE(cmd);
  m.UpdateInPlace(cmd());
  EXPECT_NE(m.changes.result.err, "") << m.View();
}

TEST(ChangesViewTest, AComparisonThatFailedSaysWhy) {
  Model m = NewModelFrom("", pf::Profile{}, "", {});
  m = press(m, {"tab", "d"});
  ASSERT_TRUE(m.changes.open);
  ChangesReadyMsg failed;
  failed.request = m.changes.request;
  failed.failed = "cannot allocate memory";
  m.UpdateInPlace(failed);
  const std::string view = testenv::StripColours(m.View());
  EXPECT_NE(view.find("Changes: cannot allocate memory"), std::string::npos) << view;
  EXPECT_EQ(view.find("Reading the file on disk..."), std::string::npos) << view;
}

// The lines of a view between the tab bar and the bottom line of bottomLines lines, without
// colours.
// The view's lines on a short screen (the header above, then the view, then the bottom
// line's bottomLines).
std::vector<std::string> bodyOf(const Model& m, int bottomLines) {
  const std::vector<std::string> lines = testenv::Lines(testenv::StripColours(m.View()));
  return {lines.begin() + 1, lines.end() - bottomLines};
}

TEST(ChangesViewTest, WrapsALongWarningToANarrowScreenAndScrollsToTheLastLine) {
  testenv::TempDir dir;
  pf::Profile disk;
  disk.Commands.Allow = Items{"ls"};
  disk.Env.SetVars.emplace();
  const std::string path = dir.File("p.json", pf::EncodeProfile(disk));
  pf::Profile p = disk;
  const std::string item = "/usr/local/bin/deploy --target production";
  ASSERT_FALSE(std::filesystem::exists("/usr/local/bin/deploy"));
  p.Commands.Allow = Items{"ls", item};
  p.Commands.Deny = Items{item};

  Model m = NewModelFrom(path, p, "", {});
  m.UpdateInPlace(rt::ResizeEvent{40, 12});
  rt::Cmd cmd;
  m = press(m, {"tab", "d"}, &cmd);
  ASSERT_TRUE(cmd);
  m.UpdateInPlace(cmd());
  const std::vector<std::string> top = {
      "What the next save changes  (j/k,", "  pgup/pgdown scroll · esc or d closes ·", "  s saves)",
      "! Commands Allow and Commands Deny both", "  hold \"/usr/local/bin/deploy --target",
      "  production\".",
      // The note of the item added, which names no file on this machine; then the summary
      // and the diff.
      "! Commands Allow adds", "  \"/usr/local/bin/deploy --target", "  production\": missing",
      "↓ 22 more",  // the summary and the diff below, counted on the last row
  };
  EXPECT_EQ(bodyOf(m, 1), top);

  // The last line of the diff comes into view and no further, whatever the bottom line
  // takes: here one line, then a message wrapped at spaces over three.
  const std::vector<std::string> end = {
      "-    \"deny\": null",
      "+    \"deny\": [",
      "+      \"/usr/local/bin/deploy --target …",
      "+    ]",
      "   },",
      "   \"workdir\": {",
      "     \"access\": \"\"",
  };
  struct Case {
    const char* name;
    std::string errMsg;
    int bottomLines;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"OneLine",
       "",
       1,
       {"+      \"ls\",", "+      \"/usr/local/bin/deploy --target …", "     ],", end[0], end[1],
        end[2], end[3], end[4], end[5], end[6]}},
      {"ThreeLines",
       "Saved, but validation failed: the sandbox tool could not read its profile",
       3,
       {"     ],", end[0], end[1], end[2], end[3], end[4], end[5], end[6]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.errMsg = c.errMsg;
    m = press(m, {"pgdown", "pgdown", "pgdown", "pgdown"});
    EXPECT_EQ(bodyOf(m, c.bottomLines), c.want);
    const std::int64_t last = m.changes.scroll;
    m = press(m, {"j"});
    EXPECT_EQ(m.changes.scroll, last);
    m = press(m, {"pgup", "pgup", "pgup", "pgup", "pgup"});
    EXPECT_EQ(bodyOf(m, c.bottomLines).front(), top.front());
  }
}

TEST(ChangesViewTest, AfterTheScreenGrowsTheFirstKeyUpScrollsAtOnce) {
  testenv::TempDir dir;
  pf::Profile disk;
  disk.Commands.Allow = testenv::Numbered(60);
  const std::string path = dir.File("p.json", pf::EncodeProfile(disk));
  Model m = NewModelFrom(path, pf::Profile{}, "", {});
  m.UpdateInPlace(rt::ResizeEvent{40, 12});
  rt::Cmd cmd;
  m = press(m, {"tab", "d"}, &cmd);
  m.UpdateInPlace(cmd());
  m = press(m, std::vector<std::string>(20, "pgdown"));
  // On a taller screen the end comes sooner: the first "k" moves at once.
  m.UpdateInPlace(rt::ResizeEvent{40, 30});
  const std::string end = m.View();
  m = press(m, {"k"});
  EXPECT_NE(m.View(), end);
}

// The layout warning counts the lines of both documents, many bytes at a time: feeds at
// every place of a block, next to each other (more than a block's counters could hold),
// beside bytes with the high bit set, and in the few bytes after the last whole block.
TEST(LayoutWarningTest, CountsTheLinesOfBothDocuments) {
  std::string many;
  for (int i = 0; i < 1000; ++i)
    many += std::string(static_cast<size_t>(i % 19), i % 2 ? '\x8a' : 'x') + "\n";
  struct Case {
    const char* name;
    std::string onDisk, encoded, want;
  };
  const Case cases[] = {
      {"Same", "{\n}", "{\n}", ""},
      {"OneLineToTwo", "{}", "{\n}", "The file's layout is rewritten: 1 line becomes 2."},
      {"ALastFeedEndsTheLastLine", "a\nb\n", "a\nb",
       "The file's layout is rewritten: 2 lines become 2."},
      {"FeedsInARow", "\n\n\n\n\n\n\n\n\n", "x",
       "The file's layout is rewritten: 9 lines become 1."},
      {"HighBytesAreNoFeeds", std::string(17, '\x8a') + "\n" + std::string(6, '\x8b'),
       std::string(3, '\x0b') + "\x0a\x09", "The file's layout is rewritten: 2 lines become 2."},
      {"NothingButFeeds", std::string(10000, '\n'), "x",
       "The file's layout is rewritten: 10,000 lines become 1."},
      {"ThousandsOfLines", many, many + "x",
       "The file's layout is rewritten: 1,000 lines become 1,001."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LayoutWarning(c.onDisk, c.encoded), c.want);
  }
}

TEST(ChangeSummaryTest, OneLineForEachMemberThatChangesInTheTablesOrder) {
  pf::Profile base;
  base.Commands.Allow = Items{"a", "b", "c"};
  base.Env.SetVars = std::map<std::string, std::string>{{"A", "1"}, {"B", "2"}};
  base.Workdir.Access = "rw";
  struct Case {
    const char* name;
    std::function<void(pf::Profile&)> edit;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"Nothing", [](pf::Profile&) {}, {}},
      {"Reordered",
       [](pf::Profile& p) {
         p.Commands.Allow = Items{"c", "a", "b"};
       },
       {"Commands Allow: the same items in another order"}},
      {"MadePresent", [](pf::Profile& p) { p.FS.Deny = Items{}; }, {"Filesystem Deny: null → []"}},
      {"MadeAbsent", [](pf::Profile& p) { p.Env.SetVars.reset(); }, {"Set Vars: 2 removed"}},
      {"ValueChanged",
       [](pf::Profile& p) { (*p.Env.SetVars)["A"] = "9"; },
       {"Set Vars: 1 removed, 1 added"}},
      {"TextsAndSwitch",
       [](pf::Profile& p) {
         p.Workdir.Access = "ro";
         p.Network.Block = true;
         p.Network.AllowDomain = Items{"x.org"};
         p.Commands.Deny = Items{"rm"};
       },
       {"Commands Deny: 1 added", "Workdir Access: \"rw\" → \"ro\"", "Network Block: no → yes",
        "Network Allow Domains: 1 added"}},
      {"AnItemTwice",
       [](pf::Profile& p) {
         p.Commands.Allow = Items{"a", "b", "b", "c"};
       },
       {"Commands Allow: 1 added"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pf::Profile after = base;
    c.edit(after);
    EXPECT_EQ(ChangeSummary(base, after), c.want);
  }
  EXPECT_EQ(GroupedNumber(0), "0");
  EXPECT_EQ(GroupedNumber(999), "999");
  EXPECT_EQ(GroupedNumber(1037), "1,037");
  EXPECT_EQ(GroupedNumber(12345678), "12,345,678");
}

// The view's lines, without colours, from its top to the end of the first hunk.
std::vector<std::string> topOfView(const ChangesReadyMsg& ready) {
  ChangesView view;
  view.open = true;
  view.result = ready;
  std::vector<std::string> out;
  int hunkLines = -1;  // of the first hunk, after its header: at most 10 are kept
  for (const std::string& styled : view.Lines(0, 0)) {
    std::string line = testenv::StripColours(styled);
    if (line.starts_with("@@")) {
      if (hunkLines >= 0) break;
    } else if (hunkLines >= 0 && ++hunkLines > 10) {
      break;
    }
    if (line.starts_with("@@")) hunkLines = 0;
    out.push_back(std::move(line));
  }
  return out;
}

TEST(CompareWithDiskTest, SummaryFirstHunkAndWarningsForEachLayoutOnDisk) {
  // Every file on disk holds this profile, laid out in its own way.
  const std::string oneLine =
      R"({"commands":{"allow":["ls","git"],"deny":["rm"]},"network":{"block":true}})";
  const std::string fourSpaces =
      "{\n    \"commands\": {\n        \"allow\": [\n            \"ls\",\n            \"git\"\n"
      "        ],\n        \"deny\": [\"rm\"]\n    },\n    \"network\": {\"block\": true}\n}\n";
  const std::string commented =
      "// mine\n{\"commands\": {\"allow\": [\"ls\", /* the one */ \"git\"], \"deny\": [\"rm\"]},\n"
      " \"network\": {\"block\": true}}\n";
  const std::string unknown =
      "{\"version\": 2, \"commands\": {\"allow\": [\"ls\", \"git\"], \"deny\": [\"rm\"]},\n"
      " \"workdir\": {\"acceß\": \"rw\"}, \"ﬁlesystem\": {\"allow\": [\"/\"]},\n"
      " \"network\": {\"block\": true}}";
  pf::Profile base = pf::DecodeProfile(oneLine).Value();
  const std::string programs = pf::EncodeProfile(base);

  // The edits: one item of Commands Allow replaced, and Block switched off.
  pf::Profile replaced = base;
  replaced.Commands.Allow = Items{"ls", "make"};
  pf::Profile unblocked = base;
  unblocked.Network.Block = false;

  struct Case {
    const char* name;
    std::string onDisk;
    pf::Profile next;
    std::vector<std::string> want;
  };
  const std::vector<std::string> allowHunk = {
      "@@ -9,7 +9,7 @@", "   \"commands\": {", "     \"allow\": [",
      "       \"ls\",",  "-      \"git\"",     "+      \"make\"",
      "     ],",         "     \"deny\": [",   "       \"rm\""};
  const std::vector<std::string> blockHunk = {"@@ -25,7 +25,7 @@",
                                              "     \"deny\": null",
                                              "   },",
                                              "   \"network\": {",
                                              "-    \"block\": true,",
                                              "+    \"block\": false,",
                                              "     \"allow_domain\": null",
                                              "   },",
                                              "   \"environment\": {"};
  const auto with = [](std::vector<std::string> top, const std::vector<std::string>& hunk) {
    top.insert(top.end(), hunk.begin(), hunk.end());
    return top;
  };
  const Case cases[] = {
      {"ProgramsLayout", programs, replaced,
       with({"Commands Allow: 1 removed, 1 added", ""}, allowHunk)},
      {"OneLine", oneLine, replaced,
       with({"! The file's layout is rewritten: 1 line becomes 35.", "",
             "Commands Allow: 1 removed, 1 added", ""},
            allowHunk)},
      {"FourSpaces", fourSpaces, unblocked,
       with({"! The file's layout is rewritten: 10 lines become 35.", "", "Network Block: yes → no",
             ""},
            blockHunk)},
      {"Comments", commented, replaced,
       with({"! The file's layout is rewritten: 3 lines become 35.",
             "! The file on disk holds comments: a save drops them.", "",
             "Commands Allow: 1 removed, 1 added", ""},
            allowHunk)},
      {"UnknownMembersFoldedOrNot", unknown, unblocked,
       with({"! The file's layout is rewritten: 3 lines become 35.",
             "! The file on disk holds the member \"version\" (line 1, column 2), which this "
             "program does not know: a save drops it.",
             "! The file on disk holds the member \"workdir.acceß\" (line 2, column 14), which "
             "this program does not know: a save drops it.",
             "! The file on disk holds the member \"ﬁlesystem\" (line 2, column 30), which this "
             "program does not know: a save drops it.",
             "", "Network Block: yes → no", ""},
            blockHunk)},
      {"Unreadable",
       "{\"commands\": {\"allow\": [\"ls\",]}}",
       replaced,
       {"Cannot read the file on disk: line 1, column 30: trailing comma before \"]\". The whole "
        "of the next save is shown as added.",
        "", "Commands Allow: 2 added", "Commands Deny: 1 added", "Network Block: no → yes", "",
        "@@ -1,0 +1,35 @@", "+{", "+  \"meta\": {", "+    \"name\": \"\",",
        "+    \"description\": \"\"", "+  },", "+  \"groups\": {", "+    \"include\": null",
        "+  },", "+  \"commands\": {", "+    \"allow\": ["}},
  };
  testenv::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(std::string(c.name) + ".json", c.onDisk);
    std::vector<std::string> want = c.want;
    want.insert(
        want.begin(),
        "What the next save changes  (j/k, pgup/pgdown scroll · esc or d closes · s saves)");
    // Read from disk, and known from the start's read of the file (as a start reads it:
    // its identity first), which is then not read again: the same view, whether what the
    // read noted (comments, unknown members) is known or the bytes are decoded again.
    std::vector<std::optional<KnownFile>> knowns = {std::nullopt};
    const rt::FileIdentity id = rt::IdentityOf(path);
    if (rt::Result<pf::Profile> loaded = pf::LoadProfile(path); loaded.Ok())
      knowns.push_back(KnownFile{id, loaded.Value(), false, std::nullopt});
    pf::DecodeNotes notes;
    if (rt::Result<pf::Profile> loaded = pf::LoadProfile(path, notes); loaded.Ok())
      knowns.push_back(KnownFile{id, loaded.Value(), false, notes});
    for (const std::optional<KnownFile>& known : knowns) {
      SCOPED_TRACE(!known         ? "read from disk"
                   : known->notes ? "known from the start's read, with what it noted"
                                  : "known from the start's read");
      const rt::Msg msg = CompareWithDiskCmd(1, path, c.next, EditorContent{}, known)();
      const ChangesReadyMsg* ready = rt::MsgAs<ChangesReadyMsg>(msg);
      ASSERT_NE(ready, nullptr);
      EXPECT_EQ(topOfView(*ready), want);
    }
  }
}

TEST(CompareWithDiskTest, AKnownFileStandsForTheFileOnlyWhileItIsThatFile) {
  testenv::TempDir dir;
  pf::Profile base;
  base.Commands.Allow = Items{"ls", "git"};
  const std::string path = dir.File("p.json", pf::EncodeProfile(base));
  pf::Profile next = base;
  next.Commands.Allow = Items{"ls", "make"};
  const auto summaryOf = [&](const KnownFile& known) {
    const rt::Msg msg = CompareWithDiskCmd(1, path, next, EditorContent{}, known)();
    const ChangesReadyMsg* ready = rt::MsgAs<ChangesReadyMsg>(msg);
    return ready != nullptr ? ready->summary : std::vector<std::string>{"no message"};
  };
  // Written by this run: its profile is what the file holds, read or not.
  pf::Profile written = base;
  written.Commands.Allow = Items{"ls", "make", "cat"};
  dir.File("p.json", pf::EncodeProfile(written));
  EXPECT_EQ(summaryOf(KnownFile{rt::IdentityOf(path), written, true, std::nullopt}),
            Items{"Commands Allow: 1 removed"});
  // Another program has changed the file since: it is read again. (A file the start read
  // whose lists hold no bytes of it is read again too.)
  const rt::FileIdentity before = rt::IdentityOf(path);
  dir.File("p.json", pf::EncodeProfile(base) + "\n");
  ASSERT_NE(rt::IdentityOf(path), before);
  EXPECT_EQ(summaryOf(KnownFile{before, written, true, std::nullopt}),
            Items{"Commands Allow: 1 removed, 1 added"});
  EXPECT_EQ(summaryOf(KnownFile{rt::IdentityOf(path), written, false, std::nullopt}),
            Items{"Commands Allow: 1 removed, 1 added"});
}

TEST(CompareWithDiskTest, ReadsTheFileOnDiskOrSaysWhyNot) {
  testenv::TempDir dir;
  pf::Profile profile;
  profile.Commands.Allow = pf::TextList{"ls"};
  const std::string document = pf::EncodeProfile(profile);
  const std::string pipe = dir.At("pipe.json");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // A terabyte that takes no room: read whole, it would ask for a terabyte of memory.
  const std::string sparse = dir.File("sparse.json", "");
  ASSERT_EQ(::truncate(sparse.c_str(), off_t{1} << 40), 0);
  struct Case {
    const char* name;
    std::string path;
    bool changes;
    std::string err;
  } cases[] = {
      {"no file yet: every line is new", dir.At("missing.json"), true, ""},
      {"the same document", dir.File("same.json", document), false, ""},
      {"an older document", dir.File("older.json", "{}"), true, ""},
      // What cannot be read is compared with nothing: the whole next save is added.
      {"a pipe, which must not hang", pipe, true, "open " + pipe + ": not a regular file"},
      {"a sparse terabyte, never read", sparse, true, "read " + sparse + ": larger than 256 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const rt::Msg msg = CompareWithDiskCmd(7, c.path, profile, EditorContent{})();
    const ChangesReadyMsg* ready = rt::MsgAs<ChangesReadyMsg>(msg);
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(ready->request, 7u);
    EXPECT_EQ(ready->err, c.err);
    EXPECT_EQ(!ready->diff.lines.empty(), c.changes);
  }
}

}  // namespace
}  // namespace tui
