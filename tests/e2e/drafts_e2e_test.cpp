// Drafts end to end: edits kept across a lost session, one draft per running copy, what a
// later start offers, and draft files that cannot hold or break the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using e2e::E2E;
using namespace std::chrono_literals;

// Wide enough that the bottom line's offer stands on one row.
const e2e::Options notStarted{.cols = 200, .start = false};
// The same, on the home of a copy already running.
e2e::Options onHomeOf(const E2E& app) {
  e2e::Options options = notStarted;
  options.env = {{"HOME", app.Home()}};
  return options;
}

const std::string stateDir = ".local/state/vesk-tui";
const std::string profile = "{\"commands\": {\"allow\": [\"ls\", \"git\"]}}";
const std::string offer = "press R on the Editor tab to restore them, D to discard them";

// The draft files in the state directory of a home, by name.
std::vector<std::string> draftsIn(const std::string& home) {
  std::vector<std::string> out;
  for (const std::string& name : e2e::FilesIn(home + "/" + stateDir)) {
    if (name.ends_with(".draft")) out.push_back(name);
  }
  return out;
}

// The draft of the program running in app (its process id in the name).
std::string ownDraft(const E2E& app) {
  return stateDir + "/scrivlet-velmora." + std::to_string(app.Pid()) + ".draft";
}

// Puts what a session left in from's state directory, and its profile, into to's home, as
// the next start on the same machine finds them.
void carryOver(const E2E& from, E2E& to) {
  // The profile first: the draft is then the newer file, as a lost session leaves it.
  to.WriteFile(e2e::profileFile, from.ReadFile(e2e::profileFile).value_or(""));
  const timespec older[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 1, 0}};
  ::utimensat(AT_FDCWD, (to.Home() + "/" + e2e::profileFile).c_str(), older, 0);
  const std::string dir = from.Home() + "/" + stateDir;
  for (const std::string& name : e2e::FilesIn(dir)) {
    if (const std::optional<std::string> bytes = from.ReadFile(stateDir + "/" + name)) {
      to.WriteFile(stateDir + "/" + name, *bytes, 0600);
    }
  }
  to.WriteScript("vesk", e2e::ReadFixture("bin/vesk"));
}

testing::AssertionResult waitForFile(E2E& app, const std::string& rel) {
  return app.WaitUntil([&] { return app.ReadFile(rel).has_value(); }, rel, 3s);
}

TEST(DraftsE2E, EditsSurviveAHangUpAndComeBackWithR) {
  auto lost = std::make_unique<E2E>(notStarted);
  e2e::StartWith(*lost, profile);
  ASSERT_TRUE(e2e::OpenEditor(*lost));
  lost->Key("x");
  lost->Key("a");
  lost->Type("make");
  lost->Key("enter");
  ASSERT_TRUE(e2e::WaitList(*lost, {"Allow (1/2)", "  git", "> make"}));
  lost->Signal(SIGHUP);  // at once, before the draft's timer has run
  ASSERT_TRUE(lost->WaitExit().has_value());
  const std::string draft = ownDraft(*lost);
  ASSERT_TRUE(lost->ReadFile(draft));
  struct stat st {};
  ASSERT_EQ(::stat((lost->Home() + "/" + draft).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(lost->ReadFile(e2e::profileFile), profile);  // nothing saved

  E2E app(notStarted);
  carryOver(*lost, app);
  lost.reset();  // its folder goes
  app.Start();
  ASSERT_TRUE(app.WaitFor("  Unsaved edits from ")) << app.Dump();
  EXPECT_TRUE(app.Shows(" were kept: press R on the Editor tab to restore them, D to"))
      << app.Dump();
  app.Key("tab");
  ASSERT_TRUE(app.WaitFor(e2e::editorHelp));
  EXPECT_FALSE(app.Shows("were kept"));  // a status line: gone with the tab switch
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "> ls", "  git"}));
  app.Key("R");
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "> git", "  make"}));
  EXPECT_TRUE(app.WaitFor("vesk-tui *"));
  // Once this session's own draft holds them, the earlier draft goes.
  ASSERT_TRUE(app.WaitUntil([&] { return !app.ReadFile(draft); }, "the earlier draft to go"));
  EXPECT_TRUE(app.ReadFile(ownDraft(app)));
  app.Key("u");
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "> ls", "  git"}));
  app.Key("ctrl+r");
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "> git", "  make"}));
  // A successful save removes the session's draft.
  app.Key("s");
  ASSERT_TRUE(app.WaitFor("Saved & validated"));
  EXPECT_TRUE(app.WaitUntil([&] { return draftsIn(app.Home()).empty(); }, "the draft to go"));
}

TEST(DraftsE2E, QuittingOnPurposeRemovesTheSessionsDraftAndATerminationLeavesIt) {
  for (const bool terminate : {false, true}) {
    SCOPED_TRACE(terminate ? "SIGTERM" : "Q");
    E2E app(notStarted);
    e2e::StartWith(app, "{\"commands\": {\"allow\": [\"ls\"]}}");
    ASSERT_TRUE(e2e::OpenEditor(app));
    app.Key("x");
    ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "  (empty)"}));
    // Left alone, the draft is written within half a second of the change.
    ASSERT_TRUE(waitForFile(app, ownDraft(app)));
    if (terminate) {
      app.Signal(SIGTERM);
    } else {
      app.Key("Q");
    }
    ASSERT_TRUE(app.WaitExit().has_value());
    EXPECT_EQ(app.ReadFile(ownDraft(app)).has_value(), terminate);
  }
}

TEST(DraftsE2E, AQuitAfterACrashKeepsTheEarlierDraftOfferedUntilDDiscardsIt) {
  // Edits, then the program is killed.
  auto killed = std::make_unique<E2E>(notStarted);
  e2e::StartWith(*killed, profile);
  ASSERT_TRUE(e2e::OpenEditor(*killed));
  killed->Key("x");
  ASSERT_TRUE(killed->WaitUntil([&] { return !draftsIn(killed->Home()).empty(); },
                                "the draft to be written", 3s));
  killed->Signal(SIGKILL);
  ASSERT_TRUE(killed->WaitExit().has_value());
  const std::string draft = stateDir + "/" + draftsIn(killed->Home()).front();

  // Started again: offered. "q" (nothing edited) leaves it; so does "Q" after the profile
  // was touched to look newer than the draft.
  std::unique_ptr<E2E> previous = std::move(killed);
  for (const char* quit : {"q", "Q"}) {
    SCOPED_TRACE(quit);
    auto app = std::make_unique<E2E>(notStarted);
    carryOver(*previous, *app);
    if (std::string(quit) == "Q") {
      const timespec newer[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 60, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, (app->Home() + "/" + e2e::profileFile).c_str(), newer, 0), 0);
    }
    app->Start();
    ASSERT_TRUE(app->WaitFor("were kept: press R on the Editor tab to")) << app->Dump();
    EXPECT_TRUE(app->Shows(offer)) << app->Dump();
    app->Key(quit);
    ASSERT_TRUE(app->WaitExit().has_value());
    ASSERT_TRUE(app->ReadFile(draft)) << "the earlier draft is gone after " << quit;
    previous = std::move(app);
  }

  // Still offered; "D" on the Editor tab discards it for good.
  E2E app(notStarted);
  carryOver(*previous, app);
  app.Start();
  ASSERT_TRUE(app.WaitFor("were kept: " + offer.substr(0, 40))) << app.Dump();
  ASSERT_TRUE(e2e::OpenEditor(app));
  app.Key("D");
  ASSERT_TRUE(app.WaitFor("The kept edits were discarded")) << app.Dump();
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "> ls", "  git"}));
  EXPECT_TRUE(app.WaitUntil([&] { return !app.ReadFile(draft); }, "the draft to go"));
  app.Key("R");  // nothing left to restore
  EXPECT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "> ls", "  git"}));
}

TEST(DraftsE2E, EachRunningCopyKeepsItsOwnDraftWhateverTheOtherDoes) {
  E2E first(notStarted);
  e2e::StartWith(first, profile);
  ASSERT_TRUE(e2e::OpenEditor(first));
  first.Key("x");
  ASSERT_TRUE(waitForFile(first, ownDraft(first)));

  // A second copy on the same home says the first runs, and never offers its draft.
  E2E second(onHomeOf(first));
  second.WriteScript("vesk", e2e::ReadFixture("bin/vesk"));
  second.Start();
  ASSERT_TRUE(second.WaitFor("Another vesk-tui is editing this profile")) << second.Dump();
  EXPECT_FALSE(second.Shows("were kept"));
  ASSERT_TRUE(e2e::OpenEditor(second));
  e2e::Press(second, {"j", "x"});
  ASSERT_TRUE(e2e::WaitList(second, {"Allow (1/2)", "> ls"}));
  const std::string secondDraft =
      stateDir + "/scrivlet-velmora." + std::to_string(second.Pid()) + ".draft";
  ASSERT_TRUE(first.WaitUntil([&] { return first.ReadFile(secondDraft).has_value(); },
                              "the second copy's draft", 3s));

  // The first saves and quits: the second's draft stays; so does it through a hang-up.
  first.Key("s");
  ASSERT_TRUE(first.WaitFor("Saved & validated")) << first.Dump();
  first.Key("q");
  ASSERT_TRUE(first.WaitExit().has_value());
  EXPECT_FALSE(first.ReadFile(ownDraft(first)));
  EXPECT_TRUE(first.ReadFile(secondDraft));
  second.Signal(SIGHUP);
  ASSERT_TRUE(second.WaitExit().has_value());
  ASSERT_TRUE(first.ReadFile(secondDraft));

  // The next start offers the second copy's edits, and says the profile changed since.
  E2E third(onHomeOf(first));
  third.WriteScript("vesk", e2e::ReadFixture("bin/vesk"));
  third.Start();
  ASSERT_TRUE(third.WaitFor("the profile changed since: d shows both")) << third.Dump();
  ASSERT_TRUE(e2e::OpenEditor(third));
  third.Key("d");
  ASSERT_TRUE(third.WaitFor("These are the edits kept from an earlier session")) << third.Dump();
  third.Key("d");
  third.Key("R");
  ASSERT_TRUE(e2e::WaitList(third, {"Allow (1/2)", "> ls"}));
}

TEST(DraftsE2E, ADraftThatCannotBeReadIsNamedAtStartAndLeftInPlace) {
  E2E app(notStarted);
  const std::string sparse = stateDir + "/scrivlet-velmora.4000000.draft";
  app.WriteFile(sparse, "", 0600);
  ASSERT_EQ(::truncate((app.Home() + "/" + sparse).c_str(), std::int64_t{1} << 40), 0);  // 1 TB
  e2e::StartWith(app, profile);
  ASSERT_TRUE(app.WaitFor("A kept draft could not be read:")) << app.Dump();
  EXPECT_TRUE(app.WaitFor(": larger than 256 MiB; it is left in place")) << app.Dump();
  ASSERT_TRUE(e2e::OpenEditor(app));
  app.Key("x");
  ASSERT_TRUE(waitForFile(app, ownDraft(app)));  // the session drafts its own all the same
  app.Key("Q");
  ASSERT_TRUE(app.WaitExit().has_value());
  struct stat st {};
  ASSERT_EQ(::stat((app.Home() + "/" + sparse).c_str(), &st), 0);
  EXPECT_EQ(st.st_size, std::int64_t{1} << 40);
}

TEST(DraftsE2E, ADraftWritePastTheFileSizeLimitLeavesThePreviousDraftWhole) {
  e2e::Options options = notStarted;
  options.fileSizeLimit = 1024;
  E2E app(options);
  e2e::StartWith(app, profile);
  ASSERT_TRUE(e2e::OpenEditor(app));
  app.Key("x");
  ASSERT_TRUE(waitForFile(app, ownDraft(app)));
  const std::optional<std::string> before = app.ReadFile(ownDraft(app));
  ASSERT_TRUE(before);
  ASSERT_LT(before->size(), 1024u);
  // One burst of forty new items: a record that does not fit under the limit.
  std::string burst;
  for (int i = 0; i < 40; ++i)
    burst += "a/some/rather/long/path/to/make/the/record/large-" + std::to_string(i) + "\r";
  app.Type(burst);
  ASSERT_TRUE(app.WaitFor("Unsaved edits could not be kept: write ", 3s)) << app.Dump();
  EXPECT_EQ(app.ReadFile(ownDraft(app)), before);  // whole, not cut short
  for (const std::string& name : e2e::FilesIn(app.Home() + "/" + stateDir))
    EXPECT_FALSE(name.ends_with(".new")) << name;
  app.Key("u");  // the program goes on answering keys
  ASSERT_TRUE(app.WaitFor("/large-38")) << app.Dump();
  app.Key("Q");
  EXPECT_TRUE(app.WaitExit().has_value());
}

TEST(DraftsE2E, APipeWhereADraftIsWrittenNeitherHoldsTheKeysNorTheEnd) {
  for (const bool atDraft : {false, true}) {
    SCOPED_TRACE(atDraft ? "at the draft" : "at its temporary names");
    E2E app(notStarted);
    e2e::StartWith(app, profile);
    ASSERT_TRUE(e2e::OpenEditor(app));
    const std::string draft = app.Home() + "/" + ownDraft(app);
    if (atDraft) {
      app.Key("x");
      ASSERT_TRUE(waitForFile(app, ownDraft(app)));
      ASSERT_EQ(::unlink(draft.c_str()), 0);
      ASSERT_EQ(::mkfifo(draft.c_str(), 0600), 0);
    } else {
      for (int i = 1; i <= 8; ++i)
        ASSERT_EQ(::mkfifo((draft + "." + std::to_string(i) + ".new").c_str(), 0600), 0);
      app.Key("x");
    }
    app.Key("a");
    app.Type("make");
    app.Key("enter");
    std::this_thread::sleep_for(800ms);  // the draft's timer runs
    app.Key("x");
    ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "> git"})) << app.Dump();
    app.Key("s");
    ASSERT_TRUE(app.WaitFor("Saved & validated")) << app.Dump();
    app.Key("a");
    app.Type("late");
    app.Key("enter");
    ASSERT_TRUE(app.WaitFor("> late")) << app.Dump();
    app.Signal(SIGTERM);
    ASSERT_TRUE(app.WaitExit(3s).has_value()) << app.Dump();
    EXPECT_FALSE(app.AltScreen());
    EXPECT_FALSE(e2e::RawMode(app));
    struct stat st {};
    ASSERT_EQ(::lstat(draft.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));  // the edit after the save is kept
  }
}

}  // namespace
