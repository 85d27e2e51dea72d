#include "tui/notes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/fixtures/testenv.h"

namespace tui {
namespace {

// A machine with a home holding a file, a directory and a program, and a search path of
// one directory holding "git" and a file "notes.txt" without an execute bit.
class NotesTest : public ::testing::Test {
 protected:
  NotesTest() {
    dir.File("home/data.txt", "x");
    dir.Dir("home/projects");
    dir.Script("home/bin/tool", "exit 0");
    dir.File("home/bin/readme", "not a program");
    dir.Script("bin/git", "exit 0");
    dir.File("bin/notes.txt", "x");
  }

  testenv::TempDir dir;
  NoteContext machine{dir.At("home"), dir.At("bin")};
};

TEST_F(NotesTest, EachItemIsLookedAtAsItsListSays) {
  const std::string home = dir.At("home");
  const struct {
    NoteKind kind;
    std::string item;
    std::string_view note;
  } cases[] = {
      // Commands: a bare name through the search path, a path as it stands.
      {noteCommand, "git", ""},
      {noteCommand, "git --no-pager log", ""},
      {noteCommand, "gti", "not on PATH"},
      {noteCommand, "notes.txt", "not on PATH"},  // the lookup wants an execute bit
      {noteCommand, home + "/bin/tool", ""},
      {noteCommand, "~/bin/tool --flag", ""},
      {noteCommand, "~/bin/nothing", "missing"},
      {noteCommand, "/nonexistent/bin/tool", "missing"},
      {noteCommand, "~/bin/readme", "not executable"},
      {noteCommand, "~/projects", "not executable"},
      {noteCommand, "./relative/tool", ""},  // where the sandbox starts is not known here
      {noteCommand, "git*", ""},
      {noteCommand, "", ""},
      // Filesystem: absolute paths and "~/" are looked for; globs are the tool's.
      {notePath, home + "/data.txt", ""},
      {notePath, "~/projects", ""},
      {notePath, "~", ""},
      {notePath, "~/projcets", "missing"},
      {notePath, home + "/data.txt/inside", "missing"},
      {notePath, "~/missing/*.txt", ""},
      {notePath, "/nonexistent/[ab]", ""},
      {notePath, "/nonexistent/file?", ""},
      {notePath, "relative/path", ""},
      {notePath, "~user/x", ""},
      // Network: RFC 1123 host names, "*." in front allowed; nothing is looked up.
      {noteHost, "example.com", ""},
      {noteHost, "*.example.com", ""},
      {noteHost, "a-b.c0.example", ""},
      {noteHost, "10.0.0.1", ""},
      {noteHost, "localhost", ""},
      {noteHost, "exa mple.com", "not a host name"},
      {noteHost, "https://example.com", "not a host name"},
      {noteHost, "example.com:443", "not a host name"},
      {noteHost, "-example.com", "not a host name"},
      {noteHost, "example-.com", "not a host name"},
      {noteHost, "example..com", "not a host name"},
      {noteHost, "example.com.", "not a host name"},
      {noteHost, "*.", "not a host name"},
      {noteHost, "a.*.example.com", "not a host name"},
      {noteHost, "ex_ample.com", "not a host name"},
      {noteHost, "bücher.example", "not a host name"},
      {noteHost, std::string(63, 'a') + ".com", ""},
      {noteHost, std::string(64, 'a') + ".com", "not a host name"},
      {noteHost, "", "not a host name"},
      // Environment: names as the shell takes them.
      {noteSetVar, "EDITOR=vim", ""},
      {noteSetVar, "_X1=", ""},
      {noteSetVar, "A=B=C", ""},
      {noteSetVar, "1X=y", "not a variable name"},
      {noteSetVar, "MY-VAR=y", "not a variable name"},
      {noteSetVar, "=y", "not a variable name"},
      {noteSetVar, "NOEQUALS", ""},  // not written at all, which its own mark says
      {noteVarName, "AWS_SECRET", ""},
      {noteVarName, "aws secret", "not a variable name"},
      {noteVarName, "X=Y", "not a variable name"},
      {noteVarName, "", "not a variable name"},
      {noteNone, "anything", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(ItemNote(c.kind, c.item, machine), c.note);
  }
}

TEST_F(NotesTest, WithoutAHomeOrASearchPathNothingIsGuessed) {
  const NoteContext bare{"", ""};
  EXPECT_EQ(ItemNote(notePath, "~/projects", bare), "");
  EXPECT_EQ(ItemNote(noteCommand, "~/bin/tool", bare), "");
  EXPECT_EQ(ItemNote(noteCommand, "git", bare), "not on PATH");
}

TEST_F(NotesTest, AListsNotesHoldItsNotedItemsOnly) {
  const pf::TextList items{"git", "gti", "~/data.txt", "gti"};
  const ItemNotes notes = NotesOf(noteCommand, items, machine);
  EXPECT_EQ(notes, (ItemNotes{{"gti", "not on PATH"}, {"~/data.txt", "not executable"}}));
  EXPECT_TRUE(NotesOf(noteCommand, pf::TextList(), machine).empty());
  EXPECT_TRUE(NotesOf(noteNone, items, machine).empty());
}

TEST_F(NotesTest, TheCommandYieldsTheNotesOfItsList) {
  const rt::Msg msg = ItemNotesCmd(7, 42, noteSetVar, pf::TextList{"1X=y", "OK=1"}, machine)();
  const auto* notes = rt::MsgAs<ItemNotesMsg>(msg);
  ASSERT_NE(notes, nullptr);
  EXPECT_EQ(notes->row, 7);
  EXPECT_EQ(notes->version, 42u);
  ASSERT_NE(notes->notes, nullptr);
  EXPECT_EQ(*notes->notes, (ItemNotes{{"1X=y", "not a variable name"}}));
}

}  // namespace
}  // namespace tui
