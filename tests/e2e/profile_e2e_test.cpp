// The profile as the program finds it at start and leaves it, in a real terminal: a
// hand-kept file with comments fills the Editor; a broken one, or one another program
// changed, is never replaced behind the user's back; replaced files are kept; a link to a
// file not yet made, and no home at all, are no faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/fixtures/testenv.h"

namespace {

using e2e::E2E;
using namespace std::chrono_literals;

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

TEST(ProfileE2E, ProfileWithCommentsFillsTheEditorAtStart) {
  E2E app({.start = false});
  const std::string profile = e2e::ReadFixture("e2e/commented.jsonc");
  e2e::StartWith(app, profile);
  ASSERT_TRUE(app.WaitFor("Tab:editor"));
  EXPECT_TRUE(e2e::WaitForRow(app, e2e::helpLine)) << "a file that loads shows no error line";
  EXPECT_FALSE(app.Shows("Profile not loaded"));

  app.Key("tab");
  // A commented-out item stays out; keys in any letter case are read.
  EXPECT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "> ls", "  git"}));
  app.Key("right");
  EXPECT_TRUE(e2e::WaitList(app, {"Deny (2/2)", "  (empty)"}));
  app.Key("2");
  EXPECT_TRUE(e2e::WaitList(app, {"Allow (1/4)", "  (empty)"}));
  app.Key("right");
  EXPECT_TRUE(e2e::WaitList(app, {"Read (2/4)", "> /etc/hosts"}));
  app.Key("right");
  EXPECT_TRUE(e2e::WaitList(app, {"Write (3/4)", "  (empty)"}));
  // Comment markers inside a string are the string's own.
  app.Key("3");
  EXPECT_TRUE(e2e::WaitList(app, {"Allow Domains", "> https://example.org/*"}));
  EXPECT_TRUE(app.WaitFor("Block: yes  (b to toggle)"));
  app.Key("4");
  EXPECT_TRUE(e2e::WaitList(app, {"Set Vars (1/2)", "> EDITOR=vi", "  TERM=xterm-256color"}));

  app.Key("Q");
  EXPECT_TRUE(app.ExitsWith(0));
  EXPECT_EQ(app.ReadFile(e2e::profileFile), profile) << "reading changes nothing on disk";
}

// The first frame comes before the profile is read. Keys typed for the Editor meanwhile
// wait for it: none is lost and none acts on empty lists. A large file gives them the time
// to come first: the last item is removed and the list saved.
TEST(ProfileE2E, KeysTypedBeforeTheProfileIsReadActOnItsLists) {
  E2E app({.start = false});
  std::string profile = "{\"commands\": {\"allow\": [\"c0\"";
  constexpr int items = 300000;
  for (int i = 1; i < items; ++i)
    profile += ", \"c" + std::to_string(i) + "\"";
  profile += "]}}";
  e2e::StartWith(app, profile);
  ASSERT_TRUE(e2e::WaitForDashboard(app));
  app.Type("\tGxs");
  ASSERT_TRUE(app.WaitFor("Saved & validated", 60s));
  const std::string saved = app.ReadFile(e2e::profileFile).value_or("");
  EXPECT_NE(saved.find("\"c299998\"\n"), std::string::npos) << "the last item of those left";
  EXPECT_EQ(saved.find("\"c299999\""), std::string::npos) << "the last item is removed";
  EXPECT_NE(saved.find("\"c0\""), std::string::npos);
  EXPECT_TRUE(app.WaitFor("> c299998"));
  app.Key("Q");
  EXPECT_TRUE(app.ExitsWith(0));
}

TEST(ProfileE2E, BrokenProfileIsReportedAndNotReplacedUntilItIsGone) {
  E2E app({.start = false});
  const std::string broken = e2e::ReadFixture("e2e/broken.jsonc");
  e2e::StartWith(app, broken);
  const std::string path = app.Home() + "/" + e2e::profileFile;

  // The first screen names the file and the place of the fault, wrapped to the terminal's
  // width so the reason is not cut off.
  ASSERT_TRUE(app.WaitFor("Tab:editor"));
  EXPECT_TRUE(waitForLine(
      app, "  Profile not loaded",
      "Profile not loaded: " + path + ": line 5, column 39: trailing comma before \"]\""));
  // The profile check says so too, and goes on saying it after the first tab.
  EXPECT_TRUE(app.Shows("✗  profile installed           cannot be read: ")) << app.Dump();

  app.Key("tab");
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "  (empty)"})) << "the editor starts empty";
  EXPECT_TRUE(app.Shows("  The profile could not be read: ")) << app.Dump();
  app.Key("s");
  EXPECT_TRUE(waitForLine(app, "  Save failed", "Save failed: " + path));
  EXPECT_TRUE(waitForLine(app, "  Save failed", "could not be read at start"));
  EXPECT_EQ(app.ReadFile(e2e::profileFile), broken);
  std::vector<std::string> names;
  for (const auto& entry :
       std::filesystem::directory_iterator(app.Home() + "/.config/vesk/profiles"))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"scrivlet-velmora.json"}) << "nothing left beside it";

  // Once the user has moved the file away, a save writes the editor's (empty) profile.
  std::filesystem::remove(path);
  app.Key("s");
  EXPECT_TRUE(e2e::WaitForRow(app, "  Saved & validated: profile scrivlet-velmora is valid"));
  EXPECT_EQ(app.ReadFile(e2e::profileFile), e2e::ReadFixture("profile/empty-editor.json"));
  EXPECT_FALSE(app.Shows("could not be read")) << "the file holds the Editor's lists now";
  app.Key("tab");
  ASSERT_TRUE(e2e::WaitForDashboard(app));
  EXPECT_TRUE(app.Shows("✗  profile installed           cannot be read")) << "until a refresh";
  app.Key("r");
  EXPECT_TRUE(app.WaitFor("✓  profile installed")) << app.Dump();
}

// A broken profile mended from outside is noticed at the next refresh; "L" loads it, the
// profile check passes again, and the save it refused before replaces it.
TEST(ProfileE2E, AMendedProfileIsOfferedAndLoadedWithL) {
  E2E app({.cols = 100, .start = false});
  e2e::StartWith(app, e2e::ReadFixture("e2e/broken.jsonc"));
  ASSERT_TRUE(app.WaitFor("cannot be read: "));
  app.WriteFile(e2e::profileFile, "{\"commands\": {\"allow\": [\"ls\", \"git\"]}}");
  app.Key("r");
  ASSERT_TRUE(app.WaitFor("The profile can be read now: press L to load it")) << app.Dump();
  app.Key("L");
  EXPECT_TRUE(app.WaitFor("✓  profile installed")) << app.Dump();
  EXPECT_TRUE(app.WaitFor("Loaded " + app.Home() + "/" + e2e::profileFile)) << app.Dump();
  app.Key("tab");
  EXPECT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "> ls", "  git"}));
  EXPECT_FALSE(app.Shows("could not be read"));
  e2e::Press(app, {"x", "s"});
  EXPECT_TRUE(e2e::WaitForRow(app, "  Saved & validated: profile scrivlet-velmora is valid"));
  EXPECT_EQ(app.ReadFile(e2e::profileFile).value_or("").find("\"ls\""), std::string::npos);
  app.Key("Q");
  EXPECT_TRUE(app.ExitsWith(0));
}

TEST(ProfileE2E, AChangeFromOutsideIsRefusedOnceAndTheReplacedFilesAreKept) {
  E2E app({.cols = 100, .start = false});
  const std::string mine = e2e::ReadFixture("e2e/commented.jsonc");
  e2e::StartWith(app, mine);
  const std::string path = app.Home() + "/" + e2e::profileFile;
  const std::string backups = app.Home() + "/.local/state/vesk-tui/backups";
  ASSERT_TRUE(app.WaitFor("Tab:editor"));
  app.Key("tab");
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "> ls", "  git"}));
  for (const char* key : {"a", "x", "enter"})
    app.Key(key);
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "  ls", "  git", "> x"}));

  // Another program writes the file while the editor holds unsaved changes.
  const std::string theirs = "{\"commands\": {\"allow\": [\"theirs\"]}}\n";
  app.WriteFile(e2e::profileFile, theirs);
  app.Key("s");
  EXPECT_TRUE(waitForLine(app, "  Save failed",
                          "Save failed: " + path +
                              " was changed by another program since it was read; save again "
                              "to replace it"));
  EXPECT_EQ(app.ReadFile(e2e::profileFile), theirs);
  EXPECT_TRUE(e2e::FilesIn(backups).empty());

  // The next save replaces it, and keeps what it replaced.
  app.Key("s");
  ASSERT_TRUE(e2e::WaitForRow(app, "  Saved & validated: profile scrivlet-velmora is valid"));
  const std::string firstSave = app.ReadFile(e2e::profileFile).value_or("");
  EXPECT_NE(firstSave.find("\"x\""), std::string::npos);
  std::vector<std::string> kept = e2e::FilesIn(backups);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].starts_with("scrivlet-velmora.") && kept[0].ends_with("Z.json")) << kept[0];
  EXPECT_EQ(app.ReadFile(".local/state/vesk-tui/backups/" + kept[0]), theirs);
  EXPECT_EQ(std::filesystem::status(backups).permissions(), std::filesystem::perms::owner_all);

  // Saving again is no outside change; the file our first save wrote is kept too.
  app.Key("x");
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "  ls", "> git"}));
  app.Key("s");
  ASSERT_TRUE(app.WaitUntil([&] { return e2e::FilesIn(backups).size() == 2; }, "a second backup"));
  EXPECT_TRUE(e2e::WaitForRow(app, "  Saved & validated: profile scrivlet-velmora is valid"));
  kept = e2e::FilesIn(backups);
  EXPECT_EQ(app.ReadFile(".local/state/vesk-tui/backups/" + kept[1]), firstSave);
  EXPECT_EQ(app.ReadFile(".local/state/vesk-tui/backups/" + kept[0]), theirs);
}

TEST(ProfileE2E, ADanglingLinkStartsQuietlyAndTheSaveCreatesTheFileItNames) {
  E2E app({.start = false});
  app.MakeDir(".config/vesk/profiles");
  app.MakeDir("dotfiles");
  std::filesystem::create_symlink(app.Home() + "/dotfiles/velmora.json",
                                  app.Home() + "/" + e2e::profileFile);
  app.WriteScript("vesk", e2e::ReadFixture("bin/vesk"));
  app.Start();
  ASSERT_TRUE(app.WaitFor("Tab:editor"));
  EXPECT_TRUE(e2e::WaitForRow(app, e2e::helpLine));
  EXPECT_FALSE(app.Shows("Profile not loaded"));

  app.Key("tab");
  for (const char* key : {"a", "x", "enter", "s"})
    app.Key(key);
  EXPECT_TRUE(e2e::WaitForRow(app, "  Saved & validated: profile scrivlet-velmora is valid"));
  EXPECT_TRUE(std::filesystem::is_symlink(app.Home() + "/" + e2e::profileFile)) << "the link stays";
  EXPECT_NE(app.ReadFile("dotfiles/velmora.json").value_or("").find("\"x\""), std::string::npos);
  EXPECT_TRUE(e2e::FilesIn(app.Home() + "/.local/state/vesk-tui/backups").empty())
      << "no file was replaced";
}

TEST(ProfileE2E, WithoutAHomeASaveFailsAtItsFirstStepAndWritesNothing) {
  E2E app({.env = {{"HOME", ""}}, .start = false});
  app.WriteScript("vesk", e2e::ReadFixture("bin/vesk"));
  app.Start();
  ASSERT_TRUE(app.WaitFor("Tab:editor"));
  app.Key("tab");
  for (const char* key : {"a", "x", "enter", "s"})
    app.Key(key);
  EXPECT_TRUE(e2e::WaitForRow(app, "  Save failed: open : no such file or directory"));
  EXPECT_TRUE(e2e::FilesIn(app.WorkDir()).empty()) << "nothing in the working directory";
  EXPECT_TRUE(e2e::FilesIn(app.Home()).empty());
}

TEST(ProfileE2E, TheDraftAndTheBackupsGoUnderAnAbsoluteXdgStateHome) {
  testenv::TempDir outside;
  const std::string state = outside.Dir("state") + "/vesk-tui";
  E2E app({.env = {{"XDG_STATE_HOME", outside.At("state")}}, .start = false});
  e2e::StartWith(app, "{\"commands\": {\"allow\": [\"ls\"]}}\n");
  ASSERT_TRUE(e2e::OpenEditor(app));
  for (const char* key : {"a", "x", "enter"})
    app.Key(key);
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "  ls", "> x"}));
  // The session's own draft has its process id in the name.
  const std::string draft = state + "/scrivlet-velmora." + std::to_string(app.Pid()) + ".draft";
  EXPECT_TRUE(app.WaitUntil([&] { return std::filesystem::exists(draft); },
                            "the draft in the state folder"));
  app.Key("s");
  ASSERT_TRUE(e2e::WaitForRow(app, "  Saved & validated: profile scrivlet-velmora is valid"));
  EXPECT_EQ(e2e::FilesIn(state + "/backups").size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(app.Home() + "/.local")) << "nothing under the home";
}

}  // namespace
