#include "runtime/fit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(LeadingChars, CountsCharactersAsShowControlsReadsThem) {
  const struct {
    std::string text;
    size_t count;
    std::string start;
  } cases[] = {
      {"abc", 2, "ab"},
      {"abc", 5, "abc"},
      {"abc", 0, ""},
      {"\u00e9\u4e2d\U0001f600x", 3, "\u00e9\u4e2d\U0001f600"},
      {"e\u0301x", 2, "e\u0301"},  // a combining mark is a character of its own
      {"\xff\xe4\xb8\xadz", 2, "\xff\xe4\xb8\xad"},
      {"\xe4\xb8z", 2, "\xe4\xb8"},  // a cut sequence is two bad bytes
      {"\x1b[2J", 2, "\x1b["},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rt::LeadingChars(c.text, c.count), c.start)
        << testing::PrintToString(c.text) << ", " << c.count;
  }
}

TEST(FirstLines, KeepsAtMostThatManyLines) {
  const struct {
    std::string text;
    size_t lines;
    std::string first;
  } cases[] = {
      {"a\nb\nc", 2, "a\nb"}, {"a\nb\nc", 3, "a\nb\nc"}, {"a\nb\nc", 9, "a\nb\nc"},
      {"a\nb\nc", 1, "a"},    {"a\nb\nc", 0, ""},        {"a\n", 1, "a"},
      {"a\n", 2, "a\n"},      {"\n\n\n", 2, "\n"},       {"", 1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rt::FirstLines(c.text, c.lines), c.first)
        << testing::PrintToString(c.text) << ", " << c.lines;
  }
}

TEST(WrapAtSpaces, BreaksAtTheLastSpaceThatFits) {
  using Lines = std::vector<std::string>;
  const struct {
    std::string line;
    int width;
    int indent;
    Lines lines;
  } cases[] = {
      {"one two three", 0, 2, {"one two three"}},
      {"", 5, 2, {""}},
      {"one two three", 9, 2, {"one two", "  three"}},
      {"one two", 5, 2, {"one", "  two"}},              // the space at the break goes
      {"one two three", 7, 2, {"one two", "  three"}},  // a space just past the width
      {"abcdefgh", 4, 1, {"abcd", " efg", " h"}},       // no space: cut where it fills
      {" abcdefg", 4, 0, {" abc", "defg"}},             // a space at the start is no break
      {"ab cd", 4, 9, {"ab", "  cd"}},                  // the indent is at most half the width
      {"\u65e5x", 1, 0, {"\u65e5", "x"}},               // wider than the room: alone
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rt::WrapAtSpaces(c.line, c.width, c.indent), c.lines)
        << testing::PrintToString(c.line) << " at " << c.width;
  }
}

TEST(FitPieces, WholePiecesAsManyAsFitAndTheLastAlways) {
  const std::vector<std::string> pieces = {"a:add", "x:a-long-remove", "e:edit", "?:help"};
  const struct {
    int width;
    const char* want;
  } cases[] = {
      {0, "  a:add  x:a-long-remove  e:edit  ?:help"},
      {40, "  a:add  x:a-long-remove  e:edit  ?:help"},
      {39, "  a:add  x:a-long-remove  ?:help"},
      {32, "  a:add  x:a-long-remove  ?:help"},
      {31, "  a:add  e:edit  ?:help"},  // the long piece left out, a later one fits
      {23, "  a:add  e:edit  ?:help"},
      {22, "  a:add  ?:help"},
      {15, "  a:add  ?:help"},
      {14, "  ?:help"},
      {3, "  ?:help"},  // the last piece even past the width
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(rt::FitPieces(pieces, "  ", "  ", c.width), c.want);
  }
  // Cells are counted, not bytes: 15 cells, 20 bytes.
  EXPECT_EQ(rt::FitPieces({"日本:x", "?:help"}, "", " · ", 15), "日本:x · ?:help");
  EXPECT_EQ(rt::FitPieces({"日本:x", "?:help"}, "", " · ", 14), "?:help");
}

TEST(ShownText, OutsideTextIsMadeSafeAndCutToTheWidthWithAMark) {
  std::string accented = "e";
  for (int i = 0; i < 20; ++i)
    accented += "\u0301";
  const struct {
    std::string text;
    int cols;
    std::string shown;
  } cases[] = {
      {"plain", 0, "plain"},
      {"a\tb\nc", 0, "a\u2409b\u240ac"},
      {"abcdef", 3, "ab…"},
      {"abc", 3, "abc"},
      {"\u65e5\u672c\u8a9e", 5, "\u65e5\u672c\u2026"},
      {"\u65e5\u672c\u8a9e", 4, "\u65e5\u2026"},  // a wide character that would straddle goes
      {"a\x1b[2Jb", 4, "a\u241b[\u2026"},
      // Characters of no width: more than cols + 1 characters fit, and all are kept.
      {accented + "xyz", 3, accented + "x\u2026"},
      {accented + "xy", 3, accented + "xy"},
      {std::string(5000000, 'x'), 4, "xxx\u2026"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rt::ShownText(c.text, c.cols), c.shown)
        << testing::PrintToString(c.text.substr(0, 40)) << ", " << c.cols;
  }
}

TEST(WrapToWidth, BreaksWideLinesIntoIndentedPiecesUpToTheLineBound) {
  const struct {
    std::string text;
    int width;
    int maxLines;
    std::string wrapped;
    bool leftOut;
  } cases[] = {
      {"abcdef", 6, 0, "abcdef", false},
      {"abcdefgh", 4, 0, "abcd\n  ef\n  gh", false},
      {"abcdefgh", 4, 2, "abcd\n  ef", true},
      {"abcd\nefgh", 4, 0, "abcd\nefgh", false},  // each line on its own, none too wide
      {"abcde\nfg", 4, 2, "abcd\n  e", true},
      {"a\u65e5\u672c\u8a9e", 4, 0, "a\u65e5\n  \u672c\n  \u8a9e",
       false},  // no wide character is split
      {"\xff\xfe\xfd\xfc\xfb", 4, 0, "\xff\xfe\xfd\xfc\n  \xfb", false},  // a bad byte takes a cell
      {"abcdefgh", 3, 1, "abcdefgh", false},  // no room beside the indent: left as it is
      {"abcdefgh", 0, 1, "abcdefgh", false},
  };
  for (const auto& c : cases) {
    const rt::WrappedText w = rt::WrapToWidth(c.text, c.width, c.maxLines, "  ");
    EXPECT_EQ(w.text, c.wrapped) << testing::PrintToString(c.text) << " at " << c.width;
    EXPECT_EQ(w.leftOut, c.leftOut) << testing::PrintToString(c.text) << " at " << c.width;
  }
}

TEST(ShownLines, FirstRowsLinesEachMadeSafeAndCut) {
  EXPECT_EQ(rt::ShownLines("abcdef\nx\x1by\nthird", 2, 3), "ab\u2026\nx\u241by");
  EXPECT_EQ(rt::ShownLines("a\tb\nc", 0, 0), "a\u2409b\nc");
  EXPECT_EQ(rt::ShownLines("one\ntwo", 1, 0), "one");
}

TEST(ShownWrapped, OutsideTextIndentedSafeAndWrappedAtSpacesToTheScreen) {
  EXPECT_EQ(rt::ShownWrapped("abcdefgh\x07", 6, 0, "  "), "  abcd\n  efgh\n  \u2407");
  EXPECT_EQ(rt::ShownWrapped("ab\ncd", 6, 0, "  "), "  ab\n  cd");
  // A message breaks between its words, never inside one that fits on a line.
  EXPECT_EQ(rt::ShownWrapped("Save failed: open /p: no space", 16, 0, "  "),
            "  Save failed:\n  open /p: no\n  space");
  EXPECT_EQ(rt::ShownWrapped("one two three four", 9, 2, "  "), "  one two\n  three");
  // Only what the rows can hold is read and wrapped, however long the text.
  EXPECT_EQ(rt::ShownWrapped(std::string(5000000, 'x'), 6, 2, "  "), "  xxxx\n  xxxx");
  std::string accented = "e";
  for (int i = 0; i < 20; ++i)
    accented += "\u0301";
  EXPECT_EQ(rt::ShownWrapped(accented + "xyz", 6, 1, "  "), "  " + accented + "xyz");
}

}  // namespace
