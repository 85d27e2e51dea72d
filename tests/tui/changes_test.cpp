// The changes view's parts: the line diff, the warnings and the view's keys.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/fixtures/testenv.h"
#include "tui/changes.h"
#include "tui/diff.h"
#include "tui/model.h"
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

TEST(DroppedPartsTest, CommentsAndUnknownMembersOutsideStrings) {
  struct Case {
    const char* name;
    const char* bytes;
    bool comments;
    std::vector<std::string> unknown;
  };
  const Case cases[] = {
      {"Plain", R"({"commands": {"allow": ["a"]}})", false, {}},
      {"KeysInAnyCase",
       R"({"Commands": {"ALLOW": null}, "environment": {"Set_Vars": {"X": "1"}}})",
       false,
       {}},
      {"LineComment", "{\n// hi\n\"meta\": {}}", true, {}},
      {"BlockComment", "{/* a */\"meta\": {}}", true, {}},
      {"MarkersInStrings",
       R"({"meta": {"name": "// not /* a comment", "description": "\"//"}})",
       false,
       {}},
      {"UnknownTopLevel", R"({"version": 2, "meta": {}})", false, {"version"}},
      {"UnknownField",
       R"({"network": {"block": true, "proxy": {"a": 1}}})",
       false,
       {"network.proxy"}},
      {"VariableNamesAreData", R"({"environment": {"set_vars": {"version": "1"}}})", false, {}},
      {"ArraysOfObjects",
       R"({"commands": {"allow": [{"x": 1}]}, "z": [1, {"y": 2}]})",
       false,
       {"z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DroppedParts got = FindDroppedParts(c.bytes);
    EXPECT_EQ(got.comments, c.comments);
    EXPECT_EQ(got.unknownMembers, c.unknown);
  }
}

EditorContent contentWith(int list, pf::TextList items) {
  EditorContent c;
  c.lists[static_cast<size_t>(list)] = std::move(items);
  return c;
}

TEST(ContentWarningsTest, OneLineForEachThingASaveWouldNotKeepAsItReads) {
  struct Case {
    const char* name;
    EditorContent content;
    std::vector<std::string> want;
  };
  EditorContent allowDeny = contentWith(0, Items{"rm", "ls"});
  allowDeny.lists[1] = Items{"rm"};
  EditorContent paths = contentWith(3, Items{"/etc"});
  paths.lists[5] = Items{"/etc", "/usr"};
  paths.lists[4] = Items{"/usr"};
  EditorContent blocked = contentWith(6, Items{"example.org"});
  blocked.netBlock = true;
  EditorContent notBlocked = contentWith(6, Items{"example.org"});
  const Case cases[] = {
      {"Nothing", EditorContent{}, {}},
      {"SetVarsWithoutEquals",
       contentWith(7, Items{"A=1", "NOEQ"}),
       {"Set Vars: \"NOEQ\" has no \"=\" and is not written."}},
      {"SetVarsTwice",
       contentWith(7, Items{"A=1", "B=2", "A=3", "A=4"}),
       {"Set Vars: \"A\" is given more than once; the last value is written."}},
      {"CommandAllowedAndDenied",
       allowDeny,
       {"Commands Allow and Commands Deny both hold \"rm\"."}},
      {"PathAllowedAndDenied",
       paths,
       {"Filesystem Read and Filesystem Deny both hold \"/etc\".",
        "Filesystem Write and Filesystem Deny both hold \"/usr\"."}},
      {"WhiteSpaceAtAnEnd",
       contentWith(8, Items{" AWS", "OK", "B\u00a0"}),
       {"Deny Vars: \" AWS\" has white space at its start or end.",
        "Deny Vars: \"B\u00a0\" has white space at its start or end."}},
      {"ControlCharacters",
       contentWith(0, Items{"a\tb"}),
       {"Commands Allow: \"a␉b\" holds control characters."}},
      {"DomainsWhileBlocking",
       blocked,
       {"Block is yes, so the domains listed in Network Allow Domains (1) have no effect."}},
      {"DomainsWithoutBlocking", notBlocked, {}},
      {"ManyOfAKindAreCounted",
       contentWith(7, Items{"a", "b", "c", "d", "e", "f", "g"}),
       {"Set Vars: \"a\" has no \"=\" and is not written.",
        "Set Vars: \"b\" has no \"=\" and is not written.",
        "Set Vars: \"c\" has no \"=\" and is not written.",
        "Set Vars: \"d\" has no \"=\" and is not written.",
        "Set Vars: \"e\" has no \"=\" and is not written.", "… and 2 more like it"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ContentWarnings(c.content), c.want);
  }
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
  changesReadyMsg stale;
  stale.request = m.changes.request - 1;
  m.UpdateInPlace(stale);
  EXPECT_EQ(m.changes.result.diff.removed, 1);

  m = press(m, {"s"}, &cmd);
  EXPECT_FALSE(m.changes.open);
  EXPECT_EQ(m.statusMsg, "Saving...");
  EXPECT_TRUE(cmd);
}

TEST(ChangesViewTest, AComparisonThatFailedSaysWhy) {
  Model m = NewModelFrom("", pf::Profile{}, "", {});
  m = press(m, {"tab", "d"});
  ASSERT_TRUE(m.changes.open);
  changesReadyMsg failed;
  failed.request = m.changes.request;
  failed.failed = "cannot allocate memory";
  m.UpdateInPlace(failed);
  const std::string view = testenv::StripColours(m.View());
  EXPECT_NE(view.find("Changes: cannot allocate memory"), std::string::npos) << view;
  EXPECT_EQ(view.find("Reading the file on disk..."), std::string::npos) << view;
}

// The lines of a view between the tab bar and the bottom line of bottomLines lines, without
// colours.
std::vector<std::string> bodyOf(const Model& m, int bottomLines) {
  const std::vector<std::string> lines = testenv::Lines(testenv::StripColours(m.View()));
  return {lines.begin() + 2, lines.end() - 1 - bottomLines};
}

TEST(ChangesViewTest, WrapsALongWarningToANarrowScreenAndScrollsToTheLastLine) {
  testenv::TempDir dir;
  pf::Profile disk;
  disk.Commands.Allow = Items{"ls"};
  disk.Env.SetVars.emplace();
  const std::string path = dir.File("p.json", pf::EncodeProfile(disk));
  pf::Profile p = disk;
  const std::string item = "/usr/local/bin/deploy --target production";
  p.Commands.Allow = Items{"ls", item};
  p.Commands.Deny = Items{item};

  Model m = NewModelFrom(path, p, "", {});
  m.UpdateInPlace(rt::ResizeEvent{40, 12});
  rt::Cmd cmd;
  m = press(m, {"tab", "d"}, &cmd);
  ASSERT_TRUE(cmd);
  m.UpdateInPlace(cmd());
  const std::vector<std::string> top = {
      "What the next save changes  (j/k,",
      "  pgup/pgdown scroll · esc or d closes",
      "  · s saves)",
      "! Commands Allow and Commands Deny both",
      "  hold \"/usr/local/bin/deploy --target",
      "  production\".",
      "",
      "@@ -8,9 +8,12 @@",
  };
  EXPECT_EQ(bodyOf(m, 1), top);

  // The last line of the diff comes into view and no further, whatever the bottom line
  // takes: here one line, then a message wrapped over two.
  const std::vector<std::string> end = {
      "-    \"deny\": null",
      "+    \"deny\": [",
      "+      \"/usr/local/bin/deploy --target p",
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
      {"OneLine", "", 1, {"     ],", end[0], end[1], end[2], end[3], end[4], end[5], end[6]}},
      {"TwoLines", "Saved, but validation failed: the sandbox tool could not read its profile", 2,
       end},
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
      {"a pipe, which must not hang", pipe, false, "open " + pipe + ": not a regular file"},
      {"a sparse terabyte, never read", sparse, false, "read " + sparse + ": larger than 256 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const rt::Msg msg = compareWithDiskCmd(7, c.path, profile, EditorContent{})();
    const changesReadyMsg* ready = rt::MsgAs<changesReadyMsg>(msg);
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(ready->request, 7u);
    EXPECT_EQ(ready->err, c.err);
    EXPECT_EQ(!ready->diff.lines.empty(), c.changes);
  }
}

}  // namespace
}  // namespace tui
