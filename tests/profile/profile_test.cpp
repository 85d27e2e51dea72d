// The profile's location, its reader (accepted and rejected documents, error texts) and
// its writer (exact bytes), and the two together on random profiles.
#include "profile/profile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "profile/internal/decode.h"
#include "profile/internal/encode.h"
#include "tests/fixtures/testenv.h"

namespace pf {
namespace {

namespace fs = std::filesystem;

std::string fixture(const std::string& name) {
  return testenv::ReadFile(testenv::FixturePath("profile/" + name));
}

using testenv::TempDir;

Profile decoded(std::string_view bytes) {
  rt::Result<Profile> r = DecodeProfile(bytes);
  EXPECT_TRUE(r.Ok()) << bytes << "\n  -> " << (r.Ok() ? "" : r.Err().message);
  return r.Ok() ? r.Value() : Profile{};
}

// ---------------------------------------------------------------------------------------
// Location

TEST(DefaultProfilePath, JoinsHomeAndCleansLexically) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/home/user", "/home/user/.config/vesk/profiles/scrivlet-velmora.json"},
      {"/home/user/", "/home/user/.config/vesk/profiles/scrivlet-velmora.json"},
      {"/home//user/./x/..", "/home/user/.config/vesk/profiles/scrivlet-velmora.json"},
      {"rel", "rel/.config/vesk/profiles/scrivlet-velmora.json"},
  };
  for (const auto& [home, want] : cases) {
    testenv::ScopedEnv homeVar("HOME", home);
    rt::Result<std::string> got = DefaultProfilePath("scrivlet-velmora.json");
    ASSERT_TRUE(got.Ok()) << home;
    EXPECT_EQ(got.Value(), want) << home;
  }
  for (const std::optional<std::string>& none :
       {std::optional<std::string>(""), std::optional<std::string>()}) {
    testenv::ScopedEnv homeVar("HOME", none);
    EXPECT_FALSE(DefaultProfilePath("scrivlet-velmora.json").Ok());
  }
}

// ---------------------------------------------------------------------------------------
// Reader: what it accepts

struct AcceptCase {
  std::string doc;
  std::function<void(Profile&)> want;  // applied to a new Profile
};

TEST(DecodeProfile, AcceptedDocuments) {
  using List = std::vector<std::string>;
  using Map = std::map<std::string, std::string>;
  const std::vector<AcceptCase> cases = {
      {"{}", [](Profile&) {}},
      {"null", [](Profile&) {}},
      {" \t\r\n{ } \n", [](Profile&) {}},
      {R"({"meta":null,"commands":{"allow":null},"network":{"block":null}})", [](Profile&) {}},
      {R"({"commands":{"allow":[],"deny":["a","","a"]}})",
       [](Profile& p) {
         p.Commands.Allow = List{};
         p.Commands.Deny = List{"a", "", "a"};
       }},
      {R"({"network":{"block":true,"allow_domain":["x.org"]}})",
       [](Profile& p) {
         p.Network.Block = true;
         p.Network.AllowDomain = List{"x.org"};
       }},
      {R"({"environment":{"set_vars":{"B":"2","":"empty key","N":null}}})",
       [](Profile& p) {
         p.Env.SetVars = Map{{"B", "2"}, {"", "empty key"}, {"N", ""}};
       }},
      {R"({"environment":{"set_vars":{}}})", [](Profile& p) { p.Env.SetVars = Map{}; }},
      // Every member in every section.
      {R"({"meta":{"name":"n","description":"d"},"groups":{"include":["g"]},)"
       R"("commands":{"allow":["a"],"deny":["d"]},"workdir":{"access":"rw"},)"
       R"("filesystem":{"allow":["1"],"read":["2"],"write":["3"],"deny":["4"]},)"
       R"("network":{"block":false,"allow_domain":[]},)"
       R"("environment":{"set_vars":{"K":"V"},"deny_vars":["X"]}})",
       [](Profile& p) {
         p.Meta = {"n", "d"};
         p.Groups.Include = List{"g"};
         p.Commands = {List{"a"}, List{"d"}};
         p.Workdir.Access = "rw";
         p.FS = {List{"1"}, List{"2"}, List{"3"}, List{"4"}};
         p.Network.AllowDomain = List{};
         p.Env = {Map{{"K", "V"}}, List{"X"}};
       }},
  };
  for (const AcceptCase& c : cases) {
    Profile want;
    c.want(want);
    EXPECT_EQ(decoded(c.doc), want) << c.doc;
  }
}

TEST(DecodeProfile, KeysMatchExactlyThenUnderSimpleCaseFolding) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"Commands":{"ALLOW":["x"]}})", true},
      {R"({"cOmMaNdS":{"Allow":["x"]}})", true},
      {R"({"commands":{"\u0061llow":["x"]}})", true},  // escapes decode before matching
      {"{\"commands\":{\"\xE2\x84\xAA\":1, \"allow\":[\"x\"]}}", true},  // an unknown key
      // U+017F LONG S and U+212A KELVIN SIGN fold onto "s" and "k".
      {"{\"environment\":{\"\xC5\xBF"
       "et_vars\":{\"x\":\"1\"}}}",
       true},
      {"{\"networ\xE2\x84\xAA\":{\"block\":true}}", true},
      // Characters that fold only under full folding, or only by Turkic rules, or
      // that are merely lower-cased to ASCII, reach nothing.
      {"{\"\xEF\xAC\x81lesystem\":{\"allow\":[\"x\"]}}", false},  // U+FB01 LATIN SMALL LIGATURE FI
      {"{\"groups\":{\"\xC4\xB1nclude\":[\"x\"]}}", false},       // U+0131 DOTLESS I
      {"{\"groups\":{\"\xC4\xB0nclude\":[\"x\"]}}", false},       // U+0130 I WITH DOT ABOVE
      {"{\"commands \":{\"allow\":[\"x\"]}}", false},
  };
  for (const auto& [doc, reaches] : cases) {
    const Profile p = decoded(doc);
    const bool reached =
        p.Commands.Allow || p.Env.SetVars || p.Network.Block || p.FS.Allow || p.Groups.Include;
    EXPECT_EQ(reached, reaches) << doc;
  }
  // The exact match reaches the member; folding reaches the same one.
  const Profile p = decoded(R"({"network":{"BLOCK":true},"NETWORK":{"allow_domain":["d"]}})");
  EXPECT_TRUE(p.Network.Block);
  EXPECT_EQ(p.Network.AllowDomain, TextList(std::vector<std::string>{"d"}));
}

TEST(DecodeProfile, RepeatedKeysApplyInDocumentOrder) {
  const Profile p =
      decoded(R"({"commands":{"allow":["a"],"deny":["d"]},)"
              R"( "commands":{"allow":["b","c"]},)"  // replaces allow, leaves deny
              R"( "filesystem":{"read":["r"],"read":null},)"
              R"( "environment":{"set_vars":{"A":"1","B":"2"},"set_vars":{"B":"3","C":"4"}},)"
              R"( "meta":{"name":"first","name":null},)"  // null leaves the text as it was
              R"( "network":{"block":true},"network":{"block":null}})");
  EXPECT_EQ(p.Commands.Allow, TextList(std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(p.Commands.Deny, TextList(std::vector<std::string>{"d"}));
  EXPECT_FALSE(p.FS.Read);
  EXPECT_EQ(p.Env.SetVars,
            TextMap(std::map<std::string, std::string>{{"A", "1"}, {"B", "3"}, {"C", "4"}}));
  EXPECT_EQ(p.Meta.Name, "first");
  EXPECT_TRUE(p.Network.Block);

  // A member repeated within set_vars: the later value wins; a null map makes it absent.
  EXPECT_EQ(decoded(R"({"environment":{"set_vars":{"K":"1","K":"2"}}})").Env.SetVars,
            TextMap(std::map<std::string, std::string>{{"K", "2"}}));
  EXPECT_FALSE(decoded(R"({"environment":{"set_vars":{"K":"1"},"set_vars":null}})").Env.SetVars);
}

TEST(DecodeProfile, UnknownMembersAreSkippedWhateverTheyHold) {
  const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  const std::string deepObjects = [] {
    std::string s;
    for (int i = 0; i < 200'000; ++i)
      s += "{\"k\":";
    s += "1e400";
    for (int i = 0; i < 200'000; ++i)
      s += '}';
    return s;
  }();
  const std::vector<std::string> unknown = {
      "1e400",
      "-0.0e-99999",
      std::string(100'000, '9'),
      "\"" + std::string(1 << 20, 'x') + "\"",
      R"({"commands":{"allow":5},"a":[1,true,false,null,{},[],"s"]})",
      deep,
      deepObjects,
  };
  for (const std::string& value : unknown) {
    const std::string doc =
        R"({"version":)" + value + R"(,"commands":{"extra":)" + value + R"(,"allow":["x"]}})";
    const Profile p = decoded(doc);
    EXPECT_EQ(p.Commands.Allow, TextList(std::vector<std::string>{"x"})) << value.substr(0, 40);
  }
}

TEST(DecodeProfile, NotesTheMembersItSkipsWithTheirPlaceAndComments) {
  struct Case {
    const char* name;
    std::string bytes;
    bool comments;
    std::vector<SkippedMember> skipped;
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
      {"UnknownTopLevel", R"({"version": 2, "meta": {}})", false, {{"version", 1, 2}}},
      {"UnknownField",
       "{\"network\": {\"block\": true,\n  \"proxy\": {\"a\": 1}}}",
       false,
       {{"network.proxy", 2, 3}}},
      {"VariableNamesAreData", R"({"environment": {"set_vars": {"version": "1"}}})", false, {}},
      {"ArraysOfObjects",
       R"({"commands": {"allow": ["x"]}, "z": [1, {"y": 2}]})",
       false,
       {{"z", 1, 32}}},
      // Simple folding keeps "ß" and the ligature "ﬁ", so neither key is a member's.
      {"SharpSIsNoDoubleS", R"({"workdir": {"acceß": "rw"}})", false, {{"workdir.acceß", 1, 14}}},
      {"LigatureIsNoTwoLetters",
       "{\"ﬁlesystem\": {\"allow\": [\"/\"]},\n\"Workdir\": {\"Mode\": 1}}",
       false,
       {{"ﬁlesystem", 1, 2}, {"Workdir.Mode", 2, 13}}},
      {"SectionSpelledInCaps", R"({"NETWORK": {"Proxy": 1}})", false, {{"NETWORK.Proxy", 1, 14}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecodeNotes notes;
    const rt::Result<Profile> p = DecodeProfile(c.bytes, notes);
    ASSERT_TRUE(p.Ok()) << p.Err().message;
    EXPECT_EQ(notes.comments, c.comments);
    EXPECT_EQ(notes.skipped, c.skipped);
  }
  // A document that does not decode notes nothing.
  DecodeNotes notes;
  EXPECT_FALSE(DecodeProfile("{\"version\": 1, // x\n", notes).Ok());
  EXPECT_EQ(notes, DecodeNotes{});
}

TEST(DecodeProfile, StringsDecodeEscapesAndReplaceWhatIsNotUnicode) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(\"\\\/\b\f\n\r\t)", "\"\\/\b\f\n\r\t"},
      {R"(\u00e9\u00E9\u20ac)", "\xC3\xA9\xC3\xA9\xE2\x82\xAC"},
      {R"(a\u0000b)", std::string("a\0b", 3)},
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},  // a surrogate pair
      {"\xF0\x9F\x98\x80\xC3\xA9", "\xF0\x9F\x98\x80\xC3\xA9"},
      // Each surrogate escape that is not part of a high-low pair: one U+FFFD.
      {R"(\ud83dx)", fffd + "x"},
      {R"(\ude00\ud83d)", fffd + fffd},
      {R"(\ud83d\ud83d\ude00)", fffd + "\xF0\x9F\x98\x80"},
      {R"(\ud83d\n)", fffd + "\n"},
      // Both ends of both surrogate ranges, and the code points just outside them.
      {R"(\ud800\udc00)", "\xF0\x90\x80\x80"},  // U+10000
      {R"(\ud835\udfff)", "\xF0\x9D\x9F\xBF"},  // U+1D7FF
      {R"(\udbff\udc00)", "\xF4\x8F\xB0\x80"},  // U+10FC00
      {R"(\udbff\udfff)", "\xF4\x8F\xBF\xBF"},  // U+10FFFF
      {R"(\udc00\udfff\udbff)", fffd + fffd + fffd},
      {R"(\ud7ff\ue000)", "\xED\x9F\xBF\xEE\x80\x80"},
      // Each byte that is not part of well-formed UTF-8: one U+FFFD.
      {"a\xFF"
       "b",
       "a" + fffd + "b"},
      {"\xC0\xAF", fffd + fffd},  // an overlong "/"
      {"\xE2\x82"
       "x",
       fffd + fffd + "x"},                              // a sequence cut short
      {"\xED\xA0\x80", fffd + fffd + fffd},             // a surrogate written as UTF-8
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // past U+10FFFF
      {"\x80\xC3\xA9", fffd + "\xC3\xA9"},
  };
  // As a name, as the items of a list around a plain one, and all in one list, whose
  // decoded texts are kept together apart from the bytes.
  std::string all = R"({"commands":{"allow":[)";
  TextList::Items wantAll;
  for (const auto& [raw, want] : cases) {
    EXPECT_EQ(decoded(R"({"meta":{"name":")" + raw + R"("}})").Meta.Name, want) << raw;
    EXPECT_EQ(
        decoded(R"({"commands":{"allow":[")" + raw + R"(","p",")" + raw + R"("]}})").Commands.Allow,
        TextList({want, "p", want}))
        << raw;
    all += "\"" + raw + "\",\"p\",";
    wantAll.insert(wantAll.end(), {want, "p"});
  }
  all.back() = ']';
  EXPECT_EQ(decoded(all + "}}").Commands.Allow, TextList(wantAll));
}

// The string scan and the skip over white space read several bytes at a time: each byte
// that ends a run is found wherever it stands, also near the end of the document.
TEST(DecodeProfile, WhatEndsAStringOrWhiteSpaceIsFoundAtEveryOffset) {
  const std::string fffd = "\xEF\xBF\xBD";
  for (size_t at = 0; at <= 40; ++at) {
    const std::string a(at, 'a'), name = R"({"meta":{"name":")";
    EXPECT_EQ(decoded(name + a + R"("}})").Meta.Name, a);
    EXPECT_EQ(decoded(name + a + R"(\n)" + a + R"("}})").Meta.Name, a + "\n" + a);
    EXPECT_EQ(decoded(name + a + "\xC3\xA9" + a + R"("}})").Meta.Name, a + "\xC3\xA9" + a);
    EXPECT_EQ(decoded(name + a + "\xFF" + a + R"("}})").Meta.Name, a + fffd + a);
    const rt::Result<Profile> control = DecodeProfile(name + a + "\x01" + a + R"("}})");
    ASSERT_FALSE(control.Ok());
    EXPECT_EQ(control.Err().message, "line 1, column " + std::to_string(18 + at) +
                                         ": control character U+0001 inside a string (write "
                                         "it as an escape)");
    const rt::Result<Profile> open = DecodeProfile(name + a);
    ASSERT_FALSE(open.Ok());
    EXPECT_EQ(open.Err().message, "line 1, column 17: a string that is never closed");

    const std::string s(at, ' ');
    const Profile spaced = decoded("{" + s + R"("commands":{"allow":[)" + s + R"("x",)" + s +
                                   "//c\n" + s + "\t" + s + R"("y")" + s + "/*c*/" + s + "]}}" + s);
    EXPECT_EQ(spaced.Commands.Allow, TextList({"x", "y"})) << at << " spaces";
  }
}

// ---------------------------------------------------------------------------------------
// Reader: what it rejects, and what it says

TEST(DecodeProfile, SyntaxErrorsNameTheirPlaceAndWhatWasWrong) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "line 1, column 1: the document holds no JSON value"},
      {" \n\t", "line 2, column 2: the document holds no JSON value"},
      {"\xEF\xBB\xBF{}", "line 1, column 1: expected a value, found a byte-order mark"},
      {std::string("{}\0", 3),
       "line 1, column 3: expected the end of the document, found a NUL byte"},
      {std::string("{\"meta\":{\"name\":\"a\0\"}}", 22),
       "line 1, column 19: a NUL byte inside a string"},
      {"{} {}", "line 1, column 4: expected the end of the document, found \"{\""},
      {"{\"meta\":{},}", "line 1, column 12: trailing comma before \"}\""},
      {"{\n  \"commands\": {\n    \"allow\": [\"a\",]\n  }\n}",
       "line 3, column 19: trailing comma before \"]\""},
      {"{\"version\":[[1,],2]}", "line 1, column 16: trailing comma before \"]\""},
      {"{\"version\":{\"a\":1,}}", "line 1, column 19: trailing comma before \"}\""},
      {"{'meta':{}}",
       "line 1, column 2: expected a quoted key or \"}\", found \"'\" (strings take double "
       "quotation marks)"},
      {"{meta:{}}", "line 1, column 2: expected a quoted key or \"}\", found \"meta\""},
      {"{\"meta\" {}}", "line 1, column 9: expected \":\" after the key, found \"{\""},
      {"{\"meta\":{} \"groups\":{}}", "line 1, column 12: expected \",\" or \"}\", found a string"},
      {"{\"commands\":{\"allow\":[\"a\" \"b\"]}}",
       "line 1, column 27: expected \",\" or \"]\", found a string"},
      {"{\"meta\":}", "line 1, column 9: expected a value, found \"}\""},
      {"[1,,2]", "line 1, column 4: expected a value or \"]\", found \",\""},
      {"{\"a\":[", "line 1, column 7: expected a value or \"]\", found the end of the document"},
      {"{\"a\":", "line 1, column 6: expected a value, found the end of the document"},
      {"{\f}", "line 1, column 2: expected a quoted key or \"}\", found U+000C"},
      {"{\xC2\xA0}", "line 1, column 2: expected a quoted key or \"}\", found U+00A0"},
      {"{\xFF}",
       "line 1, column 2: expected a quoted key or \"}\", found the byte 0xFF, which is not UTF-8"},
      {"{\"a\":\xEF\xBB\xBF"
       "1}",
       "line 1, column 6: expected a value, found U+FEFF (a byte-order mark)"},
      {"{\"a\":tru}", "line 1, column 6: expected a value, found \"tru\""},
      {"{\"a\":True}", "line 1, column 6: expected a value, found \"True\""},
      {"{\"a\":nullx}", "line 1, column 6: expected a value, found \"nullx\""},
      {"{\"a\":01}", "line 1, column 6: invalid number: no leading zeros are allowed"},
      {"{\"a\":1.}", "line 1, column 6: invalid number: a digit must follow \".\""},
      {"{\"a\":-}", "line 1, column 6: invalid number: a digit must follow \"-\""},
      {"{\"a\":1e+}", "line 1, column 6: invalid number: the exponent has no digits"},
      {"{\"a\":.5}", "line 1, column 6: expected a value, found \".\""},
      {"{\"a\":+1}", "line 1, column 6: expected a value, found \"+\""},
      {"{\"a\":\"x\ny\"}", "line 1, column 8: a line feed inside a string (write it as \\n)"},
      {"{\"a\":\"x\ty\"}",
       "line 1, column 8: control character U+0009 inside a string (write it as an escape)"},
      {"{\"a\":\"\\x\"}", "line 1, column 7: invalid escape \"\\x\" in a string"},
      {"{\"a\":\"\\u12g4\"}",
       "line 1, column 7: \"\\u\" in a string must be followed by four hexadecimal digits"},
      {"{\"a\":\"abc", "line 1, column 6: a string that is never closed"},
      {std::string(100'000, '['),
       "line 1, column 100001: expected a value or \"]\", found the end of the document"},
  };
  for (const auto& [doc, want] : cases) {
    rt::Result<Profile> r = DecodeProfile(doc);
    ASSERT_FALSE(r.Ok()) << doc;
    EXPECT_EQ(r.Err().message, want) << doc;
  }
}

TEST(DecodeProfile, ValuesOfTheWrongKindFailTheLoad) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[]", "line 1, column 1: the profile must be a JSON object"},
      {"\"profile\"", "line 1, column 1: the profile must be a JSON object"},
      {R"({"network":{"block":"true"}})", "line 1, column 21: \"block\" must be true or false"},
      {R"({"network":{"block":0}})", "line 1, column 21: \"block\" must be true or false"},
      {R"({"meta":[]})", "line 1, column 9: \"meta\" must be an object"},
      {R"({"meta":{"name":5}})", "line 1, column 17: \"name\" must be a string"},
      {R"({"commands":{"allow":"ls"}})", "line 1, column 22: \"allow\" must be a list of strings"},
      {R"({"commands":{"allow":["ls",["x"]]}})",
       "line 1, column 28: every item of \"allow\" must be a string"},
      {R"({"environment":{"set_vars":[]}})",
       "line 1, column 28: \"set_vars\" must be an object of strings"},
      {R"({"environment":{"set_vars":{"A":1}}})",
       "line 1, column 33: every value in \"set_vars\" must be a string"},
      // The first wrong kind is the one reported...
      {R"({"meta":{"name":1},"network":{"block":2}})",
       "line 1, column 17: \"name\" must be a string"},
      // ...but decoding goes on, and a syntax error after it is reported instead.
      {R"({"network":{"block":"true"},})", "line 1, column 29: trailing comma before \"}\""},
      {R"({"meta":[1,,2]})", "line 1, column 12: expected a value or \"]\", found \",\""},
  };
  for (const auto& [doc, want] : cases) {
    rt::Result<Profile> r = DecodeProfile(doc);
    ASSERT_FALSE(r.Ok()) << doc;
    EXPECT_EQ(r.Err().message, want) << doc;
  }
}

// ---------------------------------------------------------------------------------------
// Loading a file

TEST(LoadProfile, ReadsTheFileWithComments) {
  const TempDir dir;
  const std::string path = dir.File("p.json", fixture("hand-written.jsonc"));
  rt::Result<Profile> r = LoadProfile(path);
  ASSERT_TRUE(r.Ok()) << r.Err().message;
  EXPECT_EQ(r.Value().Meta.Name, "scrivlet-velmora");
  EXPECT_FALSE(r.Value().FS.Write);  // commented out
  // Mixed-case keys come back in their own spelling, unknown members and comments go.
  EXPECT_EQ(EncodeProfile(r.Value()), fixture("hand-written.json"));
}

TEST(LoadProfile, ErrorsNameTheFileAndThePlaceAsWritten) {
  const TempDir dir;
  const std::string commented = dir.File("c.json",
                                         "{\n"
                                         "  /* a comment\n"
                                         "     of two lines */ \"meta\": {}, // more\n"
                                         "  \"commands\": {\"allow\": [1]}\n"
                                         "}");
  const std::string fifo = dir.At("fifo.json");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string endless = dir.At("zero.json");
  ASSERT_EQ(::symlink("/dev/zero", endless.c_str()), 0);
  const std::string huge = dir.File("huge.json", "");
  ASSERT_EQ(::truncate(huge.c_str(), (off_t{256} << 20) + 1), 0);  // sparse: costs no disk
  const std::vector<std::pair<std::string, std::string>> cases = {
      {commented, commented + ": line 4, column 26: every item of \"allow\" must be a string"},
      {dir.File("bom.json", "\xEF\xBB\xBF{}"),
       dir.Path() + "/bom.json: line 1, column 1: expected a value, found a byte-order mark"},
      {dir.File("empty.json", ""),
       dir.Path() + "/empty.json: line 1, column 1: the document holds no JSON value"},
      {dir.File("comments.json", "// nothing\n/* here */"),
       dir.Path() + "/comments.json: line 2, column 11: the document holds no JSON value"},
      {dir.At("missing.json"), "open " + dir.Path() + "/missing.json: no such file or directory"},
      {dir.Path(), "read " + dir.Path() + ": is a directory"},
      {fifo, "read " + fifo + ": not a regular file"},  // and the open does not wait for a writer
      {endless, "read " + endless + ": not a regular file"},
      {huge, "read " + huge + ": larger than 256 MiB"},
  };
  for (const auto& [path, want] : cases) {
    rt::Result<Profile> r = LoadProfile(path);
    ASSERT_FALSE(r.Ok()) << path;
    EXPECT_EQ(r.Err().message, want);
  }
}

// Whether this process maps path now.
bool mapsFile(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.ends_with(" " + path)) return true;
  }
  return false;
}

// A large file is mapped, not read: its lists are those of its bytes decoded, escapes and
// the last item included, and once its bytes are the process's own (the mapping gone) a
// rewrite of the file in place, cut short, changes no list.
TEST(LoadProfile, ALargeFileIsMappedAndItsListsOutliveARewriteInPlace) {
  const TempDir dir;
  std::string doc = "{\"commands\": {\"allow\": [\"tab\\there\"";
  for (int i = 0; doc.size() < (size_t{3} << 20); ++i)
    doc += ", \"item" + std::to_string(i) + "\"";
  doc += ", \"last\"]}}";
  const std::string path = dir.File("large.json", doc);
  rt::Result<Profile> loaded = LoadProfile(path);
  ASSERT_TRUE(loaded.Ok()) << loaded.Err().message;
  rt::Result<Profile> decoded = DecodeProfile(doc);
  ASSERT_TRUE(decoded.Ok());
  const TextList& allow = loaded.Value().Commands.Allow;
  EXPECT_EQ(allow, decoded.Value().Commands.Allow);
  EXPECT_EQ(allow[0], "tab\there");
  EXPECT_EQ(allow[allow.size() - 1], "last");

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (mapsFile(path) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_FALSE(mapsFile(path)) << "the bytes were never made the process's own";
  std::ofstream(path, std::ios::trunc) << "{}";
  EXPECT_EQ(allow[1], "item0");
  EXPECT_EQ(allow[allow.size() - 1], "last");
  EXPECT_EQ(EncodeProfile(loaded.Value()), EncodeProfile(decoded.Value()));
}

// ---------------------------------------------------------------------------------------
// Writer

TEST(EncodeProfile, AnEmptyEditorGivesTheThirtyLineFile) {
  Profile p;
  p.Env.SetVars.emplace();
  const std::string want = fixture("empty-editor.json");
  ASSERT_EQ(std::count(want.begin(), want.end(), '\n'), 29) << "fixture damaged";
  EXPECT_EQ(EncodeProfile(p), want);
}

TEST(EncodeProfile, ListsAndTheMapKeepTheirThreeStates) {
  Profile p;
  p.Commands.Allow = std::vector<std::string>{"ls", "git"};
  p.Commands.Deny = std::vector<std::string>{};
  p.Env.SetVars = std::map<std::string, std::string>{{"B", "2"}, {"a", "3"}, {"A", "1"}};
  const std::string out = EncodeProfile(p);
  EXPECT_NE(out.find("  \"commands\": {\n"
                     "    \"allow\": [\n"
                     "      \"ls\",\n"
                     "      \"git\"\n"
                     "    ],\n"
                     "    \"deny\": []\n"
                     "  },\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("    \"set_vars\": {\n"
                     "      \"A\": \"1\",\n"
                     "      \"B\": \"2\",\n"
                     "      \"a\": \"3\"\n"
                     "    },\n"
                     "    \"deny_vars\": null\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\"allow\": null,\n    \"read\": null"), std::string::npos);
  // What was read as [] or null is written back so.
  EXPECT_EQ(EncodeProfile(decoded(out)), out);
}

// The JSON form of one text, as the writer puts it in the file.
std::string written(std::string_view text) {
  Profile p;
  p.Meta.Name = std::string(text);
  const std::string out = EncodeProfile(p);
  const std::string head = "    \"name\": ";
  const size_t from = out.find(head) + head.size();
  return out.substr(from, out.find(",\n    \"description\"") - from);
}

TEST(EncodeProfile, EscapesStringsByTheTable) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", R"("")"},
      {"plain text 123 /~", R"("plain text 123 /~")"},
      {"\"\\", R"("\"\\")"},
      {"\n\r\t", R"("\n\r\t")"},
      {"\b\f", R"("\u0008\u000c")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x1b[31m", R"("\u001b[31m")"},
      {"\x7f", "\"\x7f\""},
      {"<a href=\"x\">&amp;</a>", R"("\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e")"},
      {"\xE2\x80\xA8|\xE2\x80\xA9", R"("\u2028|\u2029")"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"\xE2\x80\xA7\xE2\x80\xAA", "\"\xE2\x80\xA7\xE2\x80\xAA\""},  // the separators' neighbours
      // One \ufffd for each byte that is not part of well-formed UTF-8.
      {"a\xFF"
       "b",
       R"("a\ufffdb")"},
      {"\xE2\x80", R"("\ufffd\ufffd")"},
      {"\xC0\xAF", R"("\ufffd\ufffd")"},
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xF0\x9F\x98", R"("\ufffd\ufffd\ufffd")"},
      {"\xE2\x80\xE2\x80\xA8", R"("\ufffd\ufffd\u2028")"},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(written(text), want);
  }
}

TEST(EncodeProfile, EscapesAtEveryPlaceOfALongText) {
  // Plain runs are passed over sixteen bytes at a time (a text shorter than that, eight):
  // whatever stands at any place of a block, or in the last few bytes, is still found.
  const std::vector<std::pair<std::string, std::string>> escapes = {
      {"\"", R"(\")"},       {"\\", R"(\\)"},          {"\n", R"(\n)"},
      {"\x01", R"(\u0001)"}, {"\x1f", R"(\u001f)"},    {"<", R"(\u003c)"},
      {">", R"(\u003e)"},    {"&", R"(\u0026)"},       {"\xE2\x80\xA8", R"(\u2028)"},
      {"\xFF", R"(\ufffd)"}, {"\xC3\xA9", "\xC3\xA9"},
  };
  for (const auto& [text, want] : escapes) {
    for (size_t before = 0; before <= 33; ++before) {
      for (size_t after : {0, 1, 7, 8, 9, 15, 16, 17}) {
        const std::string plain = "path/to/a-file_with-no-escapes.txt";
        const std::string a = plain.substr(0, before), b = plain.substr(0, after);
        EXPECT_EQ(written(a + text + b), "\"" + a + want + b + "\"")
            << before << " before, " << after << " after";
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Reader and writer together

// Random profiles: texts from a mix of ASCII, escapes, controls, separators and
// characters of every UTF-8 length; lists and the map in each of their three states.
// With bytes that are not UTF-8 mixed in, each profile comes with the one it must read
// back as: each such byte replaced by U+FFFD.
class ProfileGenerator {
 public:
  explicit ProfileGenerator(unsigned seed) : rng(seed) {}

  /// A random profile and the profile it reads back as.
  std::pair<Profile, Profile> Next(bool withInvalidBytes) {
    invalidBytes = withInvalidBytes;
    Profile raw, want;
    const std::vector<std::function<std::string&(Profile&)>> texts = {
        [](Profile& p) -> std::string& { return p.Meta.Name; },
        [](Profile& p) -> std::string& { return p.Meta.Description; },
        [](Profile& p) -> std::string& { return p.Workdir.Access; },
    };
    for (const auto& of : texts)
      std::tie(of(raw), of(want)) = text();
    const std::vector<std::function<TextList&(Profile&)>> lists = {
        [](Profile& p) -> TextList& { return p.Groups.Include; },
        [](Profile& p) -> TextList& { return p.Commands.Allow; },
        [](Profile& p) -> TextList& { return p.Commands.Deny; },
        [](Profile& p) -> TextList& { return p.FS.Allow; },
        [](Profile& p) -> TextList& { return p.FS.Read; },
        [](Profile& p) -> TextList& { return p.FS.Write; },
        [](Profile& p) -> TextList& { return p.FS.Deny; },
        [](Profile& p) -> TextList& { return p.Network.AllowDomain; },
        [](Profile& p) -> TextList& { return p.Env.DenyVars; },
    };
    for (const auto& of : lists) {
      const size_t state = pick(3);
      if (state == 0) continue;  // absent
      of(raw).Edit();
      of(want).Edit();
      for (size_t n = state == 1 ? 0 : 1 + pick(5); n > 0; --n) {
        auto [r, w] = text();
        of(raw).Edit().push_back(std::move(r));
        of(want).Edit().push_back(std::move(w));
      }
    }
    raw.Network.Block = want.Network.Block = pick(2) == 1;
    if (pick(3) > 0) {
      raw.Env.SetVars.emplace();
      for (size_t n = pick(6); n > 0; --n) {
        std::string key = text().first;
        (*raw.Env.SetVars)[key] = text().first;
      }
      // Read back in the order written, a later key that reads the same as an earlier
      // one wins.
      want.Env.SetVars.emplace();
      for (const auto& [k, v] : *raw.Env.SetVars)
        (*want.Env.SetVars)[fixed(k)] = fixed(v);
    }
    return {raw, want};
  }

 private:
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }

  // Bytes that are not UTF-8, and how many of them. No piece ends in a byte that a
  // following piece could complete, and none starts with a continuation byte, so pieces
  // keep their meaning side by side.
  struct Piece {
    std::string bytes;
    size_t invalid = 0;
  };

  std::pair<std::string, std::string> text() {
    using namespace std::string_literals;
    // clang-format off
    static const std::vector<std::string> valid = {
        "a", "Z", "0", " ", "/", "\"", "\\", "<", ">", "&", "\n", "\r", "\t", "\b", "\f", "\0"s,
        "\x01", "\x1f", "\x7f", "\xC3\xA9", "\xE2\x82\xAC", "\xE2\x80\xA8", "\xE2\x80\xA9",
        "\xEF\xBB\xBF", "\xEF\xBF\xBD", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "//", "/*",
        "*/", "\\u0041", "ls -la", "~/.ssh"};
    // clang-format on
    static const std::vector<Piece> invalid = {
        {"\xFF", 1}, {"\xC0\xAF", 2}, {"\xED\xA0\x80", 3}, {"\xF5\x80", 2}, {"\xF0\x9F\x98", 3}};
    std::string raw, want;
    for (size_t n = pick(8); n > 0; --n) {
      if (invalidBytes && pick(5) == 0) {
        const Piece& p = invalid[pick(invalid.size())];
        raw += p.bytes;
        for (size_t k = 0; k < p.invalid; ++k)
          want += "\xEF\xBF\xBD";
      } else {
        const std::string& p = valid[pick(valid.size())];
        raw += p;
        want += p;
      }
      pieces[raw] = want;
    }
    return {raw, want};
  }

  // What a generated text reads back as.
  std::string fixed(const std::string& raw) const { return raw.empty() ? raw : pieces.at(raw); }

  std::mt19937 rng;
  bool invalidBytes = false;
  std::map<std::string, std::string> pieces;  // every text made so far, and its reading
};

TEST(ProfileRoundTrip, EncodeThenDecodeGivesTheSameProfileAndBytes) {
  ProfileGenerator gen(20240611);
  for (int i = 0; i < 400; ++i) {
    const Profile p = gen.Next(false).first;
    const std::string bytes = EncodeProfile(p);
    // The texts hold "//", "/*" and "*/": read back whole, they were taken as text and
    // not as comments.
    rt::Result<Profile> back = DecodeProfile(bytes);
    ASSERT_TRUE(back.Ok()) << back.Err().message << "\n" << bytes;
    ASSERT_EQ(back.Value(), p) << bytes;
    ASSERT_EQ(EncodeProfile(back.Value()), bytes);
  }
}

TEST(ProfileRoundTrip, BytesThatAreNotUTF8ReadBackAsOneReplacementEach) {
  ProfileGenerator gen(77);
  for (int i = 0; i < 300; ++i) {
    const auto [raw, want] = gen.Next(true);
    const std::string bytes = EncodeProfile(raw);
    rt::Result<Profile> back = DecodeProfile(bytes);
    ASSERT_TRUE(back.Ok()) << back.Err().message << "\n" << bytes;
    ASSERT_EQ(back.Value(), want) << bytes;
  }
}

TEST(EncodeProfile, MadeOnThreadsItIsTheSameDocument) {
  // Large enough for several threads: about 6 MB over four lists and the variables.
  Profile p;
  p.Env.SetVars.emplace();
  for (int i = 0; i < 60'000; ++i) {
    const std::string item =
        "/srv/data-" + std::to_string(i) + (i % 7 == 0 ? "\t\"é\"" : "") + std::string(80, 'x');
    (i % 2 ? p.Commands.Allow : p.FS.Read).Edit().push_back(item);
    if (i % 3 == 0) p.Network.AllowDomain.Edit().push_back(std::to_string(i) + ".example");
    if (i % 100 == 0) (*p.Env.SetVars)["V" + std::to_string(i)] = item;
  }
  const std::string whole = EncodeProfile(p);
  ASSERT_GT(whole.size(), size_t{6} << 20);
  for (size_t threads : {0, 1, 2, 3, 8}) {
    SCOPED_TRACE(threads);
    EXPECT_TRUE(EncodeProfile(p, threads) == whole);
  }
  EXPECT_EQ(EncodeProfile(Profile{}, 4), EncodeProfile(Profile{}));
}

TEST(EncodeProfile, PartsBetweenPlacesMakeTheDocument) {
  // Random profiles, and one with long lists whose elements a plan judges from a sample.
  std::vector<Profile> profiles;
  ProfileGenerator gen(4021);
  for (int i = 0; i < 150; ++i)
    profiles.push_back(gen.Next(i % 3 == 0).first);
  Profile big;
  for (size_t i = 0; i < 3000; ++i) {
    big.FS.Read.Edit().push_back(std::string(i % 97, 'r') + (i % 10 == 0 ? "<&>" : ""));
    big.FS.Deny.Edit().push_back(std::to_string(i));
  }
  profiles.push_back(big);
  for (const Profile& p : profiles) {
    const std::string whole = EncodeProfile(p);
    const DocumentPlace start{0, 0}, end{profileMembers.size(), 0};
    // Cut at each place in turn: the document's, the sections' and the members' openings
    // and closings must each fall on one side only.
    std::vector<DocumentPlace> places;
    for (size_t m = 0; m < profileMembers.size(); ++m) {
      const TextList* list =
          profileMembers[m].kind == memberList ? &profileMembers[m].list(p) : nullptr;
      const size_t n = list != nullptr && *list ? std::max<size_t>((*list)->size(), 1) : 1;
      for (size_t item = 0; item < n; ++item)
        places.push_back({m, item});
    }
    places.push_back(end);
    if (&p == &profiles.back()) places.clear();  // too many to try each
    for (const DocumentPlace& at : places) {
      std::string parts;
      EncodeProfilePart(p, start, at, parts);
      EncodeProfilePart(p, at, end, parts);
      ASSERT_EQ(parts, whole) << "cut before member " << at.member << " item " << at.item;
    }
    // A plan's pieces, none empty, make the document in order.
    for (size_t pieceSize : {size_t{1}, size_t{50}, size_t{400}, size_t{1} << 20}) {
      const std::vector<DocumentPlace> cuts = PlanPieces(p, pieceSize);
      ASSERT_GE(cuts.size(), 2u);
      EXPECT_EQ(cuts.front(), start);
      EXPECT_EQ(cuts.back(), end);
      std::string pieces;
      for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        std::string piece;
        EncodeProfilePart(p, cuts[k], cuts[k + 1], piece);
        ASSERT_FALSE(piece.empty()) << "piece " << k << " of pieces of " << pieceSize;
        pieces += piece;
      }
      ASSERT_EQ(pieces, whole) << "pieces of " << pieceSize;
    }
  }
}

// The profile decoded from doc with its lists packed in doc's bytes, as a load makes it.
Profile packedFrom(const std::shared_ptr<const std::string>& doc) {
  rt::Result<Profile> decoded =
      DecodeShared(std::shared_ptr<const char[]>(doc, doc->data()), doc->size());
  EXPECT_TRUE(decoded.Ok()) << (decoded.Ok() ? "" : decoded.Err().message);
  return decoded.Ok() ? decoded.Value() : Profile{};
}

// What StreamProfile hands over, put together, and how many of those bytes it handed over
// straight from doc.
struct Streamed {
  std::string bytes;
  size_t fromDoc = 0;
};

Streamed streamOf(const Profile& p, const std::string& doc, size_t flushAt) {
  Streamed out;
  std::string buffer;
  const bool ok = StreamProfile(p, buffer, flushAt, [&](std::string_view part) {
    EXPECT_FALSE(part.empty());
    if (part.data() >= doc.data() && part.data() + part.size() <= doc.data() + doc.size())
      out.fromDoc += part.size();
    out.bytes += part;
    return true;
  });
  EXPECT_TRUE(ok);
  return out;
}

std::string replacedAll(std::string s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

TEST(StreamProfile, HandsOverTheEncodingWhateverLayoutTheFileHas) {
  // Long lists in which texts the encoding escapes, or that decoding changes, stand among
  // plain ones.
  const std::vector<std::string> odd = {
      "a<b",         "x&y",  "q>r",           "tab\there",   "quote\"d",
      "back\\slash", "café", "line\u2028sep", "para\u2029x", ""};
  Profile source;
  const std::string plain(40, 'p');
  for (size_t i = 0; i < 3000; ++i) {
    const std::string text = "/usr/bin/tool-" + std::to_string(i) + plain;
    source.Commands.Allow.Edit().push_back(i % 250 == 7 ? odd[i / 250 % odd.size()] : text);
    source.FS.Read.Edit().push_back(i % 1000 == 0 ? text + odd[i % 3] : text);
  }
  source.Network.AllowDomain.Edit().push_back("example.org");
  source.FS.Write.Edit();  // present and empty
  source.Env.SetVars.emplace();
  (*source.Env.SetVars)["A"] = "b<c";
  const std::string own = EncodeProfile(source);
  ASSERT_NE(own.find("\\u003c"), std::string::npos);

  const struct {
    const char* name;
    std::string doc;
    bool mostlyFromDoc;  // the file's own bytes are what the encoding writes, escapes and all
  } files[] = {
      {"the program's layout", own, true},
      // the same texts, but those the encoding escapes stand raw in the file
      {"the program's layout with raw <, >, & and separators",
       replacedAll(
           replacedAll(replacedAll(replacedAll(replacedAll(own, "\\u003c", "<"), "\\u003e", ">"),
                                   "\\u0026", "&"),
                       "\\u2028", "\u2028"),
           "\\u2029", "\u2029"),
       true},
      {"one line",
       replacedAll(replacedAll(replacedAll(own, "\n      ", ""), "\n    ", ""), "\n", ""), false},
      {"indented two more", replacedAll(own, "\n  ", "\n    "), false},
      {"a gap as long as the program's, but not the same",
       replacedAll(own, "\",\n      \"", "\" ,\n     \""), false},
      {"comments between the elements", replacedAll(own, "\",\n      \"", "\", /**/\n\""), false},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    ASSERT_EQ(file.doc == own, &file == &files[0]);
    const auto doc = std::make_shared<const std::string>(file.doc);
    const Profile p = packedFrom(doc);
    ASSERT_EQ(EncodeProfile(p), own) << "the file holds the same profile";
    EXPECT_EQ(EncodesAs(p, *doc), file.doc == own);
    for (size_t flushAt : {size_t{1}, size_t{333}, size_t{16} << 10}) {
      const Streamed out = streamOf(p, *doc, flushAt);
      ASSERT_TRUE(out.bytes == own) << "flushed at " << flushAt;
      if (file.mostlyFromDoc) {
        EXPECT_GT(out.fromDoc * 100, own.size() * 99) << out.fromDoc << " of " << own.size();
      }
    }
  }

  // Bytes the encoding runs past, or that run past it, are not its bytes.
  {
    const auto doc = std::make_shared<const std::string>(own);
    const Profile p = packedFrom(doc);
    EXPECT_TRUE(EncodesAs(p, *doc));
    EXPECT_FALSE(EncodesAs(p, doc->substr(0, doc->size() - 1)));
    EXPECT_FALSE(EncodesAs(p, *doc + "\n"));
    EXPECT_FALSE(EncodesAs(p, ""));
  }

  // Lists changed after the load: their texts are encoded, the packed ones around them
  // still come from the file.
  const auto doc = std::make_shared<const std::string>(own);
  Profile edited = packedFrom(doc);
  edited.Commands.Allow.Edit()[1500] = "changed <here>";
  edited.FS.Read.Edit().push_back("/added");
  edited.Network.AllowDomain = std::nullopt;
  const Streamed out = streamOf(edited, *doc, 1000);
  EXPECT_TRUE(out.bytes == EncodeProfile(edited));
  EXPECT_FALSE(MostlyPacked(edited));
  EXPECT_TRUE(MostlyPacked(packedFrom(doc)));
}

}  // namespace
}  // namespace pf
