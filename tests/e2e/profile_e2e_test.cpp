// The profile as the program finds it at start, in a real terminal: a hand-kept file with
// comments fills the Editor; a broken one is reported and never replaced behind the
// user's back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using e2e::E2E;

const std::string profileFile = ".config/vesk/profiles/scrivlet-velmora.json";
const std::string helpLine = "  q:quit  Tab:switch tabs";

void startWith(E2E& app, const std::string& profile) {
  app.WriteScript("vesk", e2e::ReadFixture("bin/vesk"));
  app.WriteFile(profileFile, profile);
  app.Start();
}

bool showsRow(const E2E& app, const std::string& text) {
  for (const std::string& row : app.Rows()) {
    if (row == text) return true;
  }
  return false;
}

testing::AssertionResult waitForRow(E2E& app, const std::string& text) {
  return app.WaitUntil([&] { return showsRow(app, text); }, "a row reading \"" + text + "\"");
}

// The bottom line from the row that starts with prefix, its wrapped continuation rows
// joined on; spaces are left out, since a row's trailing blanks are not kept.
std::string wrappedLine(const E2E& app, const std::string& prefix) {
  const std::vector<std::string> rows = app.Rows();
  std::string joined;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].starts_with(prefix)) continue;
    joined = rows[i];
    for (size_t j = i + 1; j < rows.size() && rows[j].starts_with("  "); ++j)
      joined += rows[j];
    break;
  }
  std::erase(joined, ' ');
  return joined;
}

testing::AssertionResult waitForLine(E2E& app, const std::string& prefix, std::string text) {
  std::erase(text, ' ');
  return app.WaitUntil([&] { return wrappedLine(app, prefix).find(text) != std::string::npos; },
                       "a bottom line holding \"" + text + "\"");
}

testing::AssertionResult waitList(E2E& app, const std::vector<std::string>& expected) {
  std::string what = "the list to read:";
  for (const std::string& line : expected)
    what += "\n  [" + line + "]";
  return app.WaitUntil([&] { return e2e::FrameLines(app) == expected; }, what);
}

TEST(ProfileE2E, ProfileWithCommentsFillsTheEditorAtStart) {
  E2E app({.start = false});
  const std::string profile = e2e::ReadFixture("e2e/commented.jsonc");
  startWith(app, profile);
  ASSERT_TRUE(app.WaitFor("Tab:editor"));
  EXPECT_TRUE(waitForRow(app, helpLine)) << "a file that loads shows no error line";
  EXPECT_FALSE(app.Shows("Profile not loaded"));

  app.Key("tab");
  // A commented-out item stays out; keys in any letter case are read.
  EXPECT_TRUE(waitList(app, {"Allow (1/2)", "> ls", "  git"}));
  app.Key("right");
  EXPECT_TRUE(waitList(app, {"Deny (2/2)", "  (empty)"}));
  app.Key("2");
  EXPECT_TRUE(waitList(app, {"Allow (1/4)", "  (empty)"}));
  app.Key("right");
  EXPECT_TRUE(waitList(app, {"Read (2/4)", "> /etc/hosts"}));
  app.Key("right");
  EXPECT_TRUE(waitList(app, {"Write (3/4)", "  (empty)"}));
  // Comment markers inside a string are the string's own.
  app.Key("3");
  EXPECT_TRUE(waitList(app, {"Allow Domains", "> https://example.org/*"}));
  EXPECT_TRUE(app.WaitFor("Block: yes  (b to toggle)"));
  app.Key("4");
  EXPECT_TRUE(waitList(app, {"Set Vars (1/2)", "> EDITOR=vi", "  TERM=xterm-256color"}));

  app.Key("Q");
  EXPECT_TRUE(app.ExitsWith(0));
  EXPECT_EQ(app.ReadFile(profileFile), profile) << "reading changes nothing on disk";
}

TEST(ProfileE2E, BrokenProfileIsReportedAndNotReplacedUntilItIsGone) {
  E2E app({.start = false});
  const std::string broken = e2e::ReadFixture("e2e/broken.jsonc");
  startWith(app, broken);
  const std::string path = app.Home() + "/" + profileFile;

  // The first screen names the file and the place of the fault, wrapped to the terminal's
  // width so the reason is not cut off.
  ASSERT_TRUE(app.WaitFor("Tab:editor"));
  EXPECT_TRUE(waitForLine(
      app, "  Profile not loaded",
      "Profile not loaded: " + path + ": line 5, column 39: trailing comma before \"]\""));

  app.Key("tab");
  ASSERT_TRUE(waitList(app, {"Allow (1/2)", "  (empty)"})) << "the editor starts empty";
  app.Key("s");
  EXPECT_TRUE(waitForLine(app, "  Save failed", "Save failed: " + path));
  EXPECT_TRUE(waitForLine(app, "  Save failed", "could not be read at start"));
  EXPECT_EQ(app.ReadFile(profileFile), broken);
  std::vector<std::string> names;
  for (const auto& entry :
       std::filesystem::directory_iterator(app.Home() + "/.config/vesk/profiles"))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"scrivlet-velmora.json"}) << "nothing left beside it";

  // Once the user has moved the file away, a save writes the editor's (empty) profile.
  std::filesystem::remove(path);
  app.Key("s");
  EXPECT_TRUE(waitForRow(app, "  Saved & validated: profile scrivlet-velmora is valid"));
  EXPECT_EQ(app.ReadFile(profileFile), e2e::ReadFixture("profile/empty-editor.json"));
}

}  // namespace
