#include "runtime/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShowControls, ControlsAndBadBytesBecomeVisible) {
  const struct {
    std::string text;
    bool keepLineFeeds;
    std::string shown;
  } cases[] = {
      {"plain \u00e9 \u4e2d \U0001f600", false, "plain \u00e9 \u4e2d \U0001f600"},
      {"a\nb", true, "a\nb"},
      {"a\nb", false, "a\u240ab"},
      {"\x1b[31mred", true, "\u241b[31mred"},
      {std::string("\t\r\0", 3), true, "\u2409\u240d\u2400"},
      {"\x7f", false, "\u2421"},
      {"\xc2\x85\xc2\x9b", false, "\ufffd\ufffd"},  // C1 controls
      {"ok\x9bX", false, "ok\ufffdX"},              // a raw 8-bit CSI byte
      {"\xff", false, "\ufffd"},
      {"\xe4\xb8", false, "\ufffd\ufffd"},                      // truncated
      {"\xc0\xaf", false, "\ufffd\ufffd"},                      // overlong
      {"\xed\xa0\x80", false, "\ufffd\ufffd\ufffd"},            // surrogate
      {"\xf4\x90\x80\x80", false, "\ufffd\ufffd\ufffd\ufffd"},  // beyond U+10FFFF
      {"\u2028", false, "\u2028"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rt::ShowControls(c.text, c.keepLineFeeds), c.shown) << testing::PrintToString(c.text);
  }
}

TEST(TrimSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  const struct {
    std::string text;
    std::string trimmed;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"  a b  ", "a b"},
      {"\t\n\v\f a\r\n", "a"},
      {"\u00a0x\u3000", "x"},
      {"\u2003x\u2028\u0085", "x"},
      {" \U0001f600 ", "\U0001f600"},
      {"\u00e9 ", "\u00e9"},
      {"\u200bx", "\u200bx"},  // zero-width space is not white space
      {"a\xff ", "a\xff"},
      {" \x80", "\x80"},
      {"\x80 ", "\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rt::TrimSpace(c.text), c.trimmed) << testing::PrintToString(c.text);
  }
}

}  // namespace
