/*
 * Checks lexical path cleaning and joining, the splitting of a colon-separated list, the reading
 * of HOME, and the test for whether a path may exist. The cleaning, joining and splitting tests
 * are tables of input and wanted result, and their paths need not exist. The HOME test changes
 * this process's environment, one block for each state of the variable. The last test works on
 * real files, links and permissions in a temporary directory.
 */
#include "runtime/path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/testenv.h"

namespace {

namespace fs = std::filesystem;

TEST(CleanPathTest, NormalisesLexically) {
  struct Case {
    const char* in;
    const char* want;
  };
  // A ".." takes away the name before it, vanishes at the root and stays at the front of a
  // relative path. So "a/../.." drops "a" and leaves "..", while "/../a/../../b" ends as "/b".
  const Case cases[] = {
      {"", "."},
      {".", "."},
      {"./", "."},
      {"/", "/"},
      {"//", "/"},
      {"a", "a"},
      {"a/", "a"},
      {"a//b///c", "a/b/c"},
      {"/a/./b/.", "/a/b"},
      {"./a", "a"},
      {"a/b/../c", "a/c"},
      {"a/b/c/../../d", "a/d"},
      {"a/..", "."},
      {"a/../..", ".."},
      {"../a", "../a"},
      {"../../a/..", "../.."},
      {"/..", "/"},
      {"/../a/../../b", "/b"},
      {"/a/b/../../..", "/"},
      {"..a/b..", "..a/b.."},
      {".hidden/./x", ".hidden/x"},
      {"~/bin", "~/bin"},
      {"a/ b /c", "a/ b /c"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rt::CleanPath(c.in), c.want) << "'" << c.in << "'";
}

TEST(JoinPathTest, SkipsEmptyElementsAndCleans) {
  struct Case {
    std::initializer_list<std::string_view> elements;
    const char* want;
  };
  // Nothing but empty elements gives "", not the "." that CleanPath makes of "". A later element
  // with a leading slash does not start afresh: "/a" and "/b" give "/a/b".
  const Case cases[] = {
      {{}, ""},
      {{""}, ""},
      {{"", ""}, ""},
      {{"", ".local", "bin", "scrivlet"}, ".local/bin/scrivlet"},
      {{"/home/u", ".local", "bin", "scrivlet"}, "/home/u/.local/bin/scrivlet"},
      {{"/home/u/", ".velmora"}, "/home/u/.velmora"},
      {{"/home//u/./", "", "x"}, "/home/u/x"},
      {{".", "scrivlet"}, "scrivlet"},
      {{"./", "vesk"}, "vesk"},
      {{"bin/", "vesk"}, "bin/vesk"},
      {{"/", "vesk"}, "/vesk"},
      {{"/opt/tools/..", "vesk"}, "/opt/vesk"},
      {{"a", "../../b"}, "../b"},
      {{"/a", "/b"}, "/a/b"},
      {{"."}, "."},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (std::string_view e : c.elements)
      shown += "[" + std::string(e) + "]";
    EXPECT_EQ(rt::JoinPath(c.elements), c.want) << shown;
  }
}

TEST(SplitPathListTest, KeepsEveryEntryEmptyOnesIncluded) {
  const struct {
    std::string pathList;
    std::vector<std::string> entries;
  } cases[] = {
      {"", {}},
      {"/bin", {"/bin"}},
      {"/usr/bin:/bin", {"/usr/bin", "/bin"}},
      {":/bin", {"", "/bin"}},
      {"/bin:", {"/bin", ""}},
      {"/a::/b", {"/a", "", "/b"}},
      {":", {"", ""}},
      {"rel/dir:/bin", {"rel/dir", "/bin"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rt::SplitPathList(c.pathList), c.entries) << c.pathList;
  }
}

TEST(HomeDirTest, ReadsHomeAndTreatsEmptyAsUnset) {
  {
    testenv::ScopedEnv home("HOME", std::nullopt);
    // HomeDir gives "" both for an unset and for an empty HOME; GetEnv tells the two apart.
    EXPECT_EQ(rt::HomeDir(), "");
    EXPECT_EQ(rt::GetEnv("HOME"), std::nullopt);
  }
  {
    testenv::ScopedEnv home("HOME", "");
    EXPECT_EQ(rt::HomeDir(), "");
    EXPECT_EQ(rt::GetEnv("HOME"), std::optional<std::string>(""));
  }
  {
    testenv::ScopedEnv home("HOME", "/home/some one/");
    EXPECT_EQ(rt::HomeDir(), "/home/some one/");
    EXPECT_EQ(rt::JoinPath({rt::HomeDir(), ".velmora"}), "/home/some one/.velmora");
  }
}

TEST(MayExist, ALinkToNothingAndAMissingDirectoryAreNothing) {
  testenv::TempDir tmp;
  EXPECT_TRUE(rt::MayExist(tmp.File("f", "x")));
  EXPECT_TRUE(rt::MayExist(tmp.Link("good", tmp.At("f"))));
  EXPECT_FALSE(rt::MayExist(tmp.Link("dangling", tmp.At("gone"))));
  EXPECT_FALSE(rt::MayExist(tmp.At("no/such/dir/f")));
  EXPECT_FALSE(rt::MayExist(tmp.At("f/under-a-file")));
  // As a user without privileges, so that the case runs under root too.
  const std::string locked = tmp.Dir("locked");
  // The file is made while its directory can still be entered, and the temporary directory is
  // opened to other users so that "locked" is the one barrier in the way.
  tmp.File("locked/f", "x");
  ::chmod(tmp.Path().c_str(), 0755);
  fs::permissions(locked, fs::perms::none);
  EXPECT_EQ(testenv::AsUnprivileged(
                [&] { return std::string(rt::MayExist(locked + "/f") ? "may exist" : "absent"); }),
            "may exist")
      << "what cannot be looked into may exist";
  fs::permissions(locked, fs::perms::owner_all);
}

}  // namespace
