// Comment stripping, and how places in stripped text map back to the text as written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profile/internal/detail.h"
#include "profile/profile.h"

namespace pf {
namespace {

struct stripCase {
  std::string input;
  std::string output;
  const char* why;
};

TEST(StripJSONCComments, LeavesOutCommentsAndNothingElse) {
  const std::vector<stripCase> cases = {
      {"a//note\nb", "a\nb", "a line comment ends before the line feed, which stays"},
      {"a//note", "a", "a line comment may end the input"},
      {"1/*x*/2", "12", "a block comment leaves nothing, not even a space"},
      {"/**/x", "x", "the shortest block comment"},
      {"/*/x*/y", "y", "the asterisk that opens a block comment cannot also close it"},
      {"/*a**b**/c", "c", "the comment ends at the first asterisk followed by a slash"},
      {"{/*x", "{", "an unterminated block comment swallows the rest"},
      {"\"x://y\"", "\"x://y\"", "no line comment starts inside a string"},
      {"\"a/*b*/c\"", "\"a/*b*/c\"", "no block comment starts inside a string"},
      {"\"a\\\"//b", "\"a\\\"//b", "an escaped quotation mark does not end the string"},
      {"\"a\\\\\"//b", "\"a\\\\\"", "two backslashes escape each other"},
      {"'a//b'", "'a", "single quotes do not delimit strings"},
      {"a/b", "a/b", "a slash followed by another byte stays"},
      {"a/", "a/", "a slash as the last byte stays"},
      {"a*/b", "a*/b", "a closing sequence outside a comment is ordinary text"},
      {"/*//*/x", "x", "a line comment inside a block comment has no effect"},
      {"///*\nx", "\nx", "a block comment inside a line comment has no effect"},
      {"a//b\r\nc", "a\nc", "the carriage return belongs to the comment"},
      {"\"abc//x", "\"abc//x", "an unclosed string runs to the end"},
      {"\\\"//x", "\\\"//x", "a backslash outside a string is ordinary"},
      {"", "", "the empty input"},
      {"[1,2,]", "[1,2,]", "trailing commas stay"},
      {"\"\xC3\xA9//\"//\xE2\x80\xA8", "\"\xC3\xA9//\"", "UTF-8 passes through untouched"},
      {std::string("a\0//b", 5), std::string("a\0", 2), "a NUL byte is ordinary"},
  };
  for (const stripCase& c : cases) {
    EXPECT_EQ(stripJSONCComments(c.input), c.output) << c.why;
  }
}

TEST(StripJSONCComments, PlacesMapBackToTheTextAsWritten) {
  struct placeCase {
    std::string input;
    char mark;  // the byte whose place is asked for, once in the input
    textPosition want;
  };
  const std::vector<placeCase> cases = {
      {"ab@", '@', {1, 3}},
      {"a/*xyz*/@", '@', {1, 9}},
      {"a/*x\nyz*/@", '@', {2, 5}},
      {"//one\n//two\n  @", '@', {3, 3}},
      {"/*\n\n*/ /* \xC3\xA9\xC3\xA9 */@", '@', {3, 12}},  // columns count characters
      {"\xE2\x82\xAC\n\xE2\x82\xAC@", '@', {2, 2}},
      {"x/*", '\0', {1, 4}},  // the end, after an unterminated comment
  };
  for (const placeCase& c : cases) {
    std::string bytes = c.input;
    std::vector<commentCut> cuts;
    stripCommentsInPlace(bytes, &cuts);
    EXPECT_EQ(bytes, stripJSONCComments(c.input));
    const size_t at = c.mark == '\0' ? bytes.size() : bytes.find(c.mark);
    const textPosition got = positionOf(bytes, at, cuts);
    EXPECT_EQ(got.line, c.want.line) << c.input;
    EXPECT_EQ(got.column, c.want.column) << c.input;
  }
}

}  // namespace
}  // namespace pf
