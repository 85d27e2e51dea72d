#include "runtime/elide.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/text.h"
#include "runtime/width.h"

namespace {

struct Case {
  std::string line;
  int width;
  std::string shown;
};

// Every cut leaves the mark where text went, fits the width and splits no character.
TEST(Elide, TheEndOfALineGivesWayToTheMark) {
  const Case cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "ab\u2026"},
      {"abcd", 1, "\u2026"},
      {"abcd", 0, ""},
      {"\u65e5\u672c\u8a9e", 5, "\u65e5\u672c\u2026"},
      {"\u65e5\u672c\u8a9e", 4, "\u65e5\u2026"},  // no half of a wide character
      {"e\u0301xyz", 3, "e\u0301x\u2026"},        // a combining mark stays with its letter
      {"\xff\xff"
       "abc",
       3, "\xff\xff\u2026"},  // a byte that is no UTF-8 takes a cell
      // The mark takes the style in force, and the reset after the cut is kept.
      {"\x1b[1mabcdef\x1b[0m", 4, "\x1b[1mabc\u2026\x1b[0m"},
      // Spaces that fill a line out lose nothing: they are cut with no mark.
      {"ab  \x1b[0m   ", 3, "ab \x1b[0m"},
      {"ab   c", 4, "ab \u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.line) + " in " + std::to_string(c.width));
    EXPECT_EQ(rt::ElideEnd(c.line, c.width), c.shown);
    EXPECT_LE(rt::CellWidth(rt::ElideEnd(c.line, c.width)), c.width);
  }
}

TEST(Elide, TheStartOfALineGivesWayToTheMark) {
  const Case cases[] = {
      {"abc", 3, "abc"},
      {"abcdef", 4, "\u2026def"},
      {"a\u65e5\u672c", 4, "\u2026\u672c"},  // the wide character that would not fit goes whole
      {"abe\u0301", 2, "\u2026e\u0301"},     // a combining mark keeps its letter
      {"xa\u0301", 1, "\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.line) + " in " + std::to_string(c.width));
    EXPECT_EQ(rt::ElideStart(c.line, c.width), c.shown);
  }
}

// Of the directories that may go, the run that leaves the most of the line goes.
TEST(Elide, APathLosesWholeDirectoriesFromItsMiddleAndKeepsItsEnd) {
  const std::string profile = "/home/me/.config/vesk/profiles/scrivlet-velmora.json (2026-12-21)";
  const Case cases[] = {
      {profile, 65, profile},
      {profile, 64, "/home/\u2026/.config/vesk/profiles/scrivlet-velmora.json (2026-12-21)"},
      {profile, 54, "/home/me/\u2026/profiles/scrivlet-velmora.json (2026-12-21)"},
      {profile, 50, "/\u2026/profiles/scrivlet-velmora.json (2026-12-21)"},
      {profile, 38, "/\u2026/scrivlet-velmora.json (2026-12-21)"},
      {profile, 20, "\u2026a.json (2026-12-21)"},  // not even the name fits: its end stays
      // A path after words; the words stay.
      {"resolves to /opt/very/long/dir/scrivlet", 30, "resolves to /\u2026/dir/scrivlet"},
      {"cannot be read: /a/b/c/x.json: line 5, trailing comma", 40,
       "cannot be read: \u2026 line 5, trailing comma"},
      // A name with a space ends the directories that may go.
      {"/home/John Smith/.config/x.json (d)", 33, "/\u2026/John Smith/.config/x.json (d)"},
      {"/home/John Smith/.config/x.json (d)", 20, "\u2026/.config/x.json (d)"},
      // No path: the end goes, as anywhere else.
      {"real scrivlet not found", 10, "real scri\u2026"},
      {"no ~/.velmora directory", 7, "no ~/.\u2026"},  // no directory in it to give up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + " in " + std::to_string(c.width));
    EXPECT_EQ(rt::ElidePath(c.line, c.width), c.shown);
  }
}

TEST(Elide, TheMarkIsThreeDotsWhereTheLocaleIsNotUtf8) {
  rt::SetGlyphSet(rt::GlyphSet::ascii);
  EXPECT_EQ(rt::ElideEnd("abcdefgh", 6), "abc...");
  EXPECT_EQ(rt::ElidePath("/a/bb/cc/name", 11), "/a/.../name");
  rt::SetGlyphSet(rt::GlyphSet::unicode);
}

}  // namespace
