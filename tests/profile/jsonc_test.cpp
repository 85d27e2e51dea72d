// Comments in a profile: the reader takes them as if they were not there, wherever they
// stand outside strings, and names the place of an error in the file as written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profile/profile.h"

namespace pf {
namespace {

// What decoding doc gives, the place of a failure left out: the profile's file form, or
// the reason it was rejected.
std::string outcome(const std::string& doc) {
  rt::Result<Profile> r = DecodeProfile(doc);
  if (r.Ok()) return "loads as " + EncodeProfile(r.Value());
  const std::string& message = r.Err().message;  // "line L, column C: reason"
  return "fails: " + message.substr(message.find(": ") + 2);
}

struct CommentCase {
  std::string input;
  std::string output;  // the input as the reader takes it
  const char* why;
  bool endsInComment = false;  // so whatever follows it is part of the comment too
};

TEST(ProfileComments, AreReadAsIfLeftOutAndNothingElseIs) {
  const std::vector<CommentCase> cases = {
      {"a//note\nb", "a\nb", "a line comment ends before the line feed, which stays"},
      {"a//note", "a", "a line comment may end the input"},
      {"1/*x*/2", "12", "a block comment leaves nothing, not even a space"},
      {"/**/x", "x", "the shortest block comment"},
      {"t/**/rue", "true", "nor inside a word"},
      {"/*/x*/y", "y", "the asterisk that opens a block comment cannot also close it"},
      {"/*a**b**/c", "c", "the comment ends at the first asterisk followed by a slash"},
      {"{/*x", "{", "an unterminated block comment swallows the rest", true},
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
  // Each case as the whole document, and at the end of the items of a list and of a
  // member's value; then with the rest of the document after it, on a line of its own.
  const std::vector<std::pair<std::string, std::string>> places = {
      {"", ""},
      {R"({"commands":{"allow":[)", ""},
      {R"({"meta":{"name":)", ""},
      {R"({"commands":{"allow":[)", "\n]}}"},
      {R"({"meta":{"name":)", "\n},\"groups\":{\"include\":[\"g\"]}}"},
  };
  for (const CommentCase& c : cases) {
    for (const auto& [before, after] : places) {
      if (c.endsInComment && !after.empty()) continue;
      const std::string doc = before + c.input + after;
      EXPECT_EQ(outcome(doc), outcome(before + c.output + after)) << c.why << ": " << doc;
    }
  }
  // Read as text, the markers inside strings come back whole.
  rt::Result<Profile> p = DecodeProfile(R"({"commands":{"allow":["x://y", /* a */ "a\"//b"]}})");
  ASSERT_TRUE(p.Ok()) << p.Err().message;
  EXPECT_EQ(p.Value().Commands.Allow, TextList(std::vector<std::string>{"x://y", "a\"//b"}));
}

TEST(ProfileComments, ErrorsNameTheirPlaceInTheTextAsWritten) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{\"ab\":@", "line 1, column 7: expected a value, found \"@\""},
      {"[/*xyz*/@", "line 1, column 9: expected a value or \"]\", found \"@\""},
      {"[/*x\nyz*/@", "line 2, column 5: expected a value or \"]\", found \"@\""},
      {"//one\n//two\n  @", "line 3, column 3: expected a value, found \"@\""},
      // Columns count characters, in comments too.
      {"/*\n\n*/ /* \xC3\xA9\xC3\xA9 */@", "line 3, column 12: expected a value, found \"@\""},
      {"[\"\xE2\x82\xAC\",\n\"\xE2\x82\xAC\"@",
       "line 2, column 4: expected \",\" or \"]\", found \"@\""},
      {"[/*", "line 1, column 4: expected a value or \"]\", found the end of the document"},
      // Only comments before it: the document starts with the byte-order mark.
      {"/**/\xEF\xBB\xBF{}", "line 1, column 5: expected a value, found a byte-order mark"},
      {" \xEF\xBB\xBF{}", "line 1, column 2: expected a value, found U+FEFF (a byte-order mark)"},
      // A comment inside what would be one word.
      {"[tr/**/ux]", "line 1, column 2: expected a value or \"]\", found \"trux\""},
  };
  for (const auto& [doc, want] : cases) {
    rt::Result<Profile> r = DecodeProfile(doc);
    ASSERT_FALSE(r.Ok()) << doc;
    EXPECT_EQ(r.Err().message, want) << doc;
  }
}

}  // namespace
}  // namespace pf
