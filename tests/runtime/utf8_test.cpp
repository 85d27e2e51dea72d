#include "runtime/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DecodeUtf8, TellsWellFormedBrokenAndCutShortApart) {
  const struct {
    std::string bytes;
    rt::Utf8Status status;
    char32_t cp;
    size_t length;
  } cases[] = {
      {"", rt::utf8Incomplete, 0xFFFD, 0},
      {"a\xff", rt::utf8Valid, 'a', 1},
      {"\xc3\xa9!", rt::utf8Valid, 0xE9, 2},
      {"\xe4\xb8\xad", rt::utf8Valid, 0x4E2D, 3},
      {"\xf0\x9f\x98\x80", rt::utf8Valid, 0x1F600, 4},
      {"\xf4\x8f\xbf\xbf", rt::utf8Valid, 0x10FFFF, 4},
      {"\xed\x9f\xbf", rt::utf8Valid, 0xD7FF, 3},
      // Broken: each counts as its first byte alone.
      {"\x80", rt::utf8Invalid, 0xFFFD, 1},              // a lone continuation byte
      {"\xc0\xaf", rt::utf8Invalid, 0xFFFD, 1},          // overlong
      {"\xe0\x80\x80", rt::utf8Invalid, 0xFFFD, 1},      // overlong
      {"\xf0\x8f\xbf\xbf", rt::utf8Invalid, 0xFFFD, 1},  // overlong
      {"\xed\xa0\x80", rt::utf8Invalid, 0xFFFD, 1},      // surrogate
      {"\xf4\x90\x80\x80", rt::utf8Invalid, 0xFFFD, 1},  // beyond U+10FFFF
      {"\xf5\x80\x80\x80", rt::utf8Invalid, 0xFFFD, 1},
      {"\xe4\x41\xad", rt::utf8Invalid, 0xFFFD, 1},  // cut by a byte that cannot go on
      {"\xf0\x9f\x98q", rt::utf8Invalid, 0xFFFD, 1},
      {"\xed\xa0", rt::utf8Invalid, 0xFFFD, 1},  // cut, but never a sequence
      // Cut short by the end: more bytes could still make it whole.
      {"\xe4", rt::utf8Incomplete, 0xFFFD, 1},
      {"\xe4\xb8", rt::utf8Incomplete, 0xFFFD, 1},
      {"\xf0\x9f\x98", rt::utf8Incomplete, 0xFFFD, 1},
  };
  for (const auto& c : cases) {
    const rt::Utf8Char ch = rt::DecodeUtf8(c.bytes);
    EXPECT_EQ(ch.status, c.status) << testing::PrintToString(c.bytes);
    EXPECT_EQ(ch.cp, c.cp) << testing::PrintToString(c.bytes);
    EXPECT_EQ(ch.length, c.length) << testing::PrintToString(c.bytes);
  }
}

TEST(AppendUtf8, EncodesWhatDecodeReads) {
  for (const char32_t cp :
       {U'a', U'\u00e9', U'\u07ff', U'\u0800', U'\uffff', U'\U00010000', U'\U0010ffff'}) {
    std::string bytes;
    rt::AppendUtf8(bytes, cp);
    const rt::Utf8Char ch = rt::DecodeUtf8(bytes);
    EXPECT_EQ(ch.status, rt::utf8Valid);
    EXPECT_EQ(ch.cp, cp);
    EXPECT_EQ(ch.length, bytes.size());
  }
}

}  // namespace
