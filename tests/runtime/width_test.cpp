#include "runtime/width.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <string>

#include "runtime/text.h"

namespace {

TEST(CodePointWidth, WideNarrowAndZero) {
  const struct {
    char32_t cp;
    int width;
  } cases[] = {
      {U'a', 1},          {U'\u00e9', 1}, {U'\u2500', 1}, {U'\u4e2d', 2}, {U'\uff21', 2},
      {U'\U0001f600', 2}, {U'\u0301', 0}, {U'\u20dd', 0}, {U'\u200b', 0}, {U'\u200d', 0},
      {U'\x01', 0},       {U'\x1b', 0},   {U'\x7f', 0},   {U'\u0085', 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rt::CodePointWidth(c.cp), c.width) << "U+" << std::hex << uint32_t(c.cp);
  }
}

// ASCII is answered without the Unicode tables: the answers must be theirs.
TEST(CodePointWidth, AsciiAsTheTablesSayIt) {
  for (char32_t cp = 0; cp < 0x80; ++cp) {
    const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
    const bool zero = category == UTF8PROC_CATEGORY_CC || category == UTF8PROC_CATEGORY_MN ||
                      category == UTF8PROC_CATEGORY_ME;
    const int width = zero ? 0 : utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp));
    EXPECT_EQ(rt::CodePointWidth(cp), width) << "U+" << std::hex << uint32_t(cp);
    EXPECT_EQ(rt::IsInvisibleFormat(cp), category == UTF8PROC_CATEGORY_CF)
        << "U+" << std::hex << uint32_t(cp);
  }
}

TEST(CellWidth, CountsCellsAndSkipsEscapes) {
  const struct {
    std::string line;
    int width;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"\u4e2d\u6587x", 5},
      {"e\u0301", 1},
      {"\U0001f600!", 3},
      {"\x1b[1;38;2;1;2;3mab\x1b[0m", 2},
      {"\x1b[m\x1b[38;5;240mx", 1},
      {"\x1b]8;;http://host/\x07link\x1b]8;;\x1b\\", 4},  // OSC ended by BEL and by ST
      {"\x1b(Bok", 2},
      {"ab\x1b[12", 2},  // unfinished CSI runs to the end
      {"\xff"
       "a",
       2},  // an invalid byte shows as one replacement cell
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rt::CellWidth(c.line), c.width) << testing::PrintToString(c.line);
  }
}

TEST(CutToWidth, CutsByCellsKeepingEscapes) {
  const struct {
    std::string line;
    int width;
    std::string cut;
  } cases[] = {
      {"abcdef", 3, "abc"},
      {"abc", 10, "abc"},
      {"abc", 0, ""},
      {"abc", -1, ""},
      {"ab\u4e2d", 3, "ab"},  // the wide character would straddle the edge
      {"ab\u4e2dc", 4, "ab\u4e2d"},
      {"a\u4e2db", 2, "a"},        // nothing after a dropped character survives
      {"e\u0301x", 1, "e\u0301"},  // a combining mark stays with its base
      {"ab\u0301", 1, "a"},        // and goes with it
      {"\x1b[1mabc\x1b[0m", 2, "\x1b[1mab\x1b[0m"},
      {"\x1b[31mab\x1b[0m\x1b[32mcd\x1b[0m", 3, "\x1b[31mab\x1b[0m\x1b[32mc\x1b[0m"},
      {"\x1b]8;;u\x07link\x1b]8;;\x07", 2, "\x1b]8;;u\x07li\x1b]8;;\x07"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rt::CutToWidth(c.line, c.width), c.cut)
        << testing::PrintToString(c.line) << " at " << c.width;
  }
}

// A character followed by U+FE0F, the emoji presentation selector, takes two cells, as
// current Unicode has it; with U+FE0E, or alone, its own width. Cutting keeps the pair
// whole or drops it.
TEST(CellWidth, EmojiPresentationSequencesTakeTwoCells) {
  const struct {
    std::string line;
    int cells;
    int cutAt;
    std::string cut;
  } cases[] = {
      {"\u2714", 1, 1, "\u2714"},
      {"\u2714\ufe0f", 2, 1, ""},
      {"\u2714\ufe0f", 2, 2, "\u2714\ufe0f"},
      {"\u2714\ufe0e", 1, 1, "\u2714\ufe0e"},
      {"a\u2714\ufe0fb", 4, 2, "a"},
      {"a\u2714\ufe0fb", 4, 3, "a\u2714\ufe0f"},
      {"\u2764\ufe0f x", 4, 4, "\u2764\ufe0f x"},
      {"\U0001F600\ufe0f", 2, 2, "\U0001F600\ufe0f"},  // wide already: still two
      {"\ufe0f", 0, 0, "\ufe0f"},                      // a selector alone takes none
      {"\x1b[1m\u2714\x1b[0m\ufe0f", 1, 1, "\x1b[1m\u2714\x1b[0m\ufe0f"},  // not next to it
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rt::CellWidth(c.line), c.cells) << testing::PrintToString(c.line);
    EXPECT_EQ(rt::CutToWidth(c.line, c.cutAt), c.cut) << testing::PrintToString(c.line);
  }
}

}  // namespace
