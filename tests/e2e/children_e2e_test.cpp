// The tools the program runs, in a real terminal: one that reads or writes the terminal,
// one that hangs ignoring SIGTERM with a helper of its own, a crowd of hung validations,
// and a profile too large to read whole. The program stays live, its screen its own, its
// writes on time, and nothing it started outlives it; what is left is read from /proc.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "runtime/internal/workers.h"
#include "tests/e2e/harness.h"

namespace {

using namespace std::chrono_literals;
using e2e::E2E;

// The state letter of /proc/<pid>/stat ('T' for stopped); 0 once the process is gone.
char stateOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return 0;
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : 0;
}

// True when a process that a test's script recorded is stopped.
bool anyStopped(const e2e::RecordedPids& recorded) {
  for (pid_t pid : recorded.Pids()) {
    const char state = stateOf(pid);
    if (state == 'T' || state == 't') return true;
  }
  return false;
}

TEST(ChildrenE2E, AToolCanNeitherBeStoppedByTheTerminalNorDrawOnIt) {
  // A tool that reads the terminal was stopped (SIGTTIN) and the save said "Saving..." for
  // ever; one that writes to it put its text over the screen.
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"reads /dev/tty", "read line </dev/tty; echo \"read $line\""},
      {"writes /dev/tty", "echo TOOL-WAS-HERE >/dev/tty; echo written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    E2E app({.start = false});
    e2e::RecordedPids recorded(app);
    app.WriteScript("vesk", e2e::VeskScript(e2e::recordPid + c.body));
    app.WriteFile(e2e::profileFile, "{\"commands\": {\"allow\": [\"ls\"]}}");
    app.Start();
    ASSERT_TRUE(e2e::WaitForDashboard(app));
    const std::string title = app.Row(0);
    e2e::Press(app, {"j", "v"});
    ASSERT_TRUE(app.WaitFor("Validation")) << app.Dump();
    ASSERT_TRUE(e2e::OpenEditor(app));
    app.Key("s");
    ASSERT_TRUE(app.WaitFor("Saved")) << app.Dump();
    EXPECT_FALSE(app.Shows("TOOL-WAS-HERE")) << app.Dump();
    // Not a byte of it reached the terminal, even where a later frame would cover it.
    EXPECT_EQ(app.Output().find("TOOL-WAS-HERE"), std::string::npos);
    EXPECT_EQ(app.Row(0), title) << app.Dump();
    EXPECT_FALSE(anyStopped(recorded));
    EXPECT_EQ(recorded.Pids().size(), 2u);
    EXPECT_TRUE(app.WaitUntil([&] { return recorded.Running() == 0; }, "the tools to end"));
    app.Key("q");
    EXPECT_TRUE(app.ExitsWith(0));
  }
}

TEST(ChildrenE2E, AValidatorThatIgnoresSigtermAndItsHelperEndWithTheProgram) {
  // Both ignore SIGTERM and the hang-up; whichever way the program ends, SIGKILL follows.
  const std::string stubborn = e2e::recordPid +
                               "trap '' TERM HUP\n(trap '' TERM HUP; exec sleep 300) &\n"
                               "echo $! >> \"$HOME/pids\"\nwhile :; do sleep 1; done";
  const struct {
    const char* name;
    int signal;  // 0: the "q" key
  } cases[] = {{"q", 0}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    E2E app({.start = false});
    e2e::RecordedPids recorded(app);
    app.WriteScript("vesk", e2e::VeskScript(stubborn));
    app.WriteFile(e2e::profileFile, "{}");
    app.Start();
    ASSERT_TRUE(e2e::WaitForDashboard(app));
    e2e::Press(app, {"j", "v"});
    ASSERT_TRUE(app.WaitUntil([&] { return recorded.Running() == 2; }, "the validator to start"));
    if (c.signal == 0) {
      app.Key("q");
    } else {
      app.Signal(c.signal);
    }
    ASSERT_TRUE(app.WaitExit().has_value());
    EXPECT_TRUE(app.WaitUntil([&] { return recorded.Running() == 0; },
                              "the validator and its helper to end", 5s))
        << recorded.Running() << " still run";
  }
}

TEST(ChildrenE2E, HungValidationsLeaveSavesAndDraftsWorking) {
  // More hung validations than the children's workers, started from the Dashboard or by
  // saves (each save validates what it wrote); then an edit is kept as a draft and saved.
  const std::string profile = "{\"commands\": {\"allow\": [\"ls\", \"git\"]}}";
  const struct {
    const char* name;
    bool bySaves;
  } cases[] = {{"validate", false}, {"save", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    E2E app({.start = false});
    e2e::RecordedPids recorded(app);
    app.WriteScript("vesk", e2e::VeskScript(e2e::recordPid + "exec sleep 300"));
    app.WriteFile(e2e::profileFile, profile);
    app.Start();
    ASSERT_TRUE(e2e::WaitForDashboard(app));
    if (c.bySaves) {
      ASSERT_TRUE(e2e::OpenEditor(app));
    } else {
      app.Key("j");
    }
    for (int i = 0; i < rt::maxWorkers + 8; ++i) {
      app.Key(c.bySaves ? "s" : "v");
      // A save that a newer one overtakes before it writes validates nothing: each save
      // is let write, and start its validation, before the next.
      if (c.bySaves && i < rt::maxWorkers) {
        ASSERT_TRUE(app.WaitUntil([&] { return recorded.Running() > i; }, "a save's validation"));
      }
    }
    ASSERT_TRUE(app.WaitUntil([&] { return recorded.Running() >= rt::maxWorkers; },
                              "the validations to hang", 20s));

    if (!c.bySaves) {
      ASSERT_TRUE(e2e::OpenEditor(app));
    }
    app.Key("x");
    ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "> git"}));
    // The session's own draft has its process id in the name.
    const std::string draftFile =
        ".local/state/vesk-tui/scrivlet-velmora." + std::to_string(app.Pid()) + ".draft";
    EXPECT_TRUE(app.WaitUntil([&] { return app.ReadFile(draftFile).has_value(); },
                              "the draft to be written"));
    app.Key("s");
    EXPECT_TRUE(app.WaitUntil(
        [&] {
          return app.ReadFile(e2e::profileFile).value_or(profile).find("\"ls\"") ==
                 std::string::npos;
        },
        "the save to write the file"));
    app.Key("Q");
    EXPECT_TRUE(app.ExitsWith(0));
    EXPECT_TRUE(app.WaitUntil([&] { return recorded.Running() == 0; }, "the validations to end"));
  }
}

TEST(CommandFailuresE2E, ASparseTerabyteProfileGetsAnswersNotAWait) {
  // The profile is replaced, after the program read it, by a terabyte that takes no room.
  E2E app({.cols = 120, .start = false});
  e2e::StartWith(app, "{\"commands\": {\"allow\": [\"ls\"]}}");
  ASSERT_TRUE(e2e::OpenEditor(app));
  const std::string path = app.Home() + "/" + e2e::profileFile;
  ASSERT_EQ(::truncate(path.c_str(), off_t{1} << 40), 0);

  app.Key("d");
  ASSERT_TRUE(app.WaitFor("Cannot read the file on disk: read " + path + ": larger than"))
      << app.Dump();
  app.Key("esc");
  app.Key("s");
  ASSERT_TRUE(app.WaitFor("was changed by another program")) << app.Dump();
  app.Key("s");
  ASSERT_TRUE(app.WaitFor("Saved & validated")) << app.Dump();
  // The replaced terabyte is kept by a link, not read: it is the one backup.
  EXPECT_FALSE(app.Shows("backup not kept")) << app.Dump();
  const std::string backups = app.Home() + "/.local/state/vesk-tui/backups";
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(backups))
    kept.push_back(entry.path());
  ASSERT_EQ(kept.size(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat(kept[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_size, off_t{1} << 40);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_LT(st.st_size, 4096);
  EXPECT_NE(app.ReadFile(e2e::profileFile).value_or("").find("\"ls\""), std::string::npos);
  app.Key("q");
  EXPECT_TRUE(app.ExitsWith(0));
}

}  // namespace
