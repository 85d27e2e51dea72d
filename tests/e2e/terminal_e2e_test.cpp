// The terminal around the program: the modes an agent leaves behind, and the signals the
// program was started with ignored.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using e2e::E2E;
using namespace std::chrono_literals;

constexpr int rows = 24;

// A home with the stand-in tool and wrapper; env reaches the wrapper through the program.
void startWithWrapper(E2E& app) {
  app.WriteScript("vesk", e2e::ReadFixture("bin/vesk"));
  app.WriteFile(".local/bin/scrivlet", e2e::ReadFixture("wrapper/scrivlet"), 0755);
  app.Start();
}

// A mode as the emulated terminal reports it: "on", "off", or the answer itself when it is
// neither (so a terminal that stops answering fails the test instead of passing it).
std::string decMode(E2E& app, int mode) {
  const std::string number = std::to_string(mode);
  const std::string answer = app.Answer("\x1b[?" + number + "$p");
  if (answer == "\x1b[?" + number + ";1$y") return "on";
  if (answer == "\x1b[?" + number + ";2$y") return "off";
  return testing::PrintToString(answer);
}

// The emulator does not report insert mode, so write over a cell on the bottom row and see
// whether the text after it moved; the row and the cursor are put back.
std::string insertMode(E2E& app) {
  const std::string bottom = std::to_string(rows);
  // The cursor is put back where the terminal reports it ("ESC [ row ; col R"), not by
  // saving it: the one saved cursor is the one that leaving the alternate screen restores.
  const std::string at = app.Answer("\x1b[6n");
  const std::string back =
      at.size() > 3 && at.ends_with("R") ? at.substr(0, at.size() - 1) + "H" : "\x1b[H";
  app.Emulate("\x1b[" + bottom + ";1HAB\x1b[" + bottom + ";1HX");
  const std::string probe = app.Row(rows - 1);
  app.Emulate("\x1b[" + bottom + ";1H\x1b[2K" + back);
  if (probe.starts_with("XAB")) return "on";
  if (probe.starts_with("XB")) return "off";
  return testing::PrintToString(probe);
}

// The modes an agent may leave on that change how text lands or what keys send, named when
// they are on: "insert", "origin", "cursor-keys", "scroll-region" (not the whole screen).
std::string modesOn(E2E& app) {
  std::string on;
  const auto add = [&](const std::string& name, const std::string& state) {
    if (state == "off") return;
    if (!on.empty()) on += " ";
    on += state == "on" ? name : name + "=" + state;
  };
  add("insert", insertMode(app));
  add("origin", decMode(app, 6));
  add("cursor-keys", decMode(app, 1));
  const std::string region = app.Answer("\x1bP$qr\x1b\\");
  add("scroll-region", region == "\x1bP1$r1;" + std::to_string(rows) + "r\x1b\\"
                           ? "off"
                           : testing::PrintToString(region));
  return on;
}

// How many rows hold the selection marker.
int markers(const E2E& app) {
  int n = 0;
  for (const std::string& row : app.Rows())
    n += row.find("> ") != std::string::npos ? 1 : 0;
  return n;
}

TEST(TerminalE2E, ModesTheAgentLeavesOnAreResetWhenTheTerminalIsTakenBack) {
  struct Case {
    const char* mode;        // the wrapper's SCRIVLET_STUB_LEAVE
    const char* readBackAs;  // what modesOn says while the wrapper runs
  };
  const Case cases[] = {
      {"scroll-region", "scroll-region=\"\\x1BP1$r5;10r\\x1B\\\\\""},
      {"insert", "insert"},
      {"origin", "origin"},
      {"cursor-keys", "cursor-keys"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    E2E app({.rows = rows, .env = {{"SCRIVLET_STUB_LEAVE", c.mode}}, .start = false});
    startWithWrapper(app);
    ASSERT_TRUE(e2e::WaitForDashboard(app));
    ASSERT_EQ(modesOn(app), "") << "the terminal starts with none of them";

    app.Key("l");
    ASSERT_TRUE(app.WaitFor("scrivlet stand-in: type a line")) << app.Dump();
    EXPECT_EQ(modesOn(app), c.readBackAs) << "the wrapper turned it on";
    app.Key("enter");

    ASSERT_TRUE(app.WaitFor("scrivlet exited normally")) << app.Dump();
    EXPECT_NE(app.Row(0).find("vesk-tui"), std::string::npos) << app.Dump();
    // Moving the selection rewrites only the marker's cells: in insert mode the old marker
    // would be pushed along instead of overwritten.
    app.Key("down");
    EXPECT_TRUE(app.WaitFor("> Validate profile")) << app.Dump();
    EXPECT_TRUE(app.Shows("  Launch scrivlet in sandbox")) << app.Dump();
    EXPECT_EQ(markers(app), 1) << app.Dump();
    EXPECT_EQ(modesOn(app), "") << "inside the program after the agent";

    app.Key("q");
    ASSERT_TRUE(app.ExitsWith(0));
    EXPECT_FALSE(app.AltScreen());
    EXPECT_EQ(modesOn(app), "") << "in the shell after the program";
  }
}

// The ignored signals of a wrapper's status line, as a mask with bit N-1 for signal N.
std::uint64_t ignoredMask(const std::string& statusLine) {
  const size_t colon = statusLine.find(':');
  if (colon == std::string::npos) return 0;
  return std::stoull(statusLine.substr(colon + 1), nullptr, 16);
}
bool inMask(std::uint64_t mask, int sig) {
  return ((mask >> (sig - 1)) & 1) != 0;
}

TEST(TerminalE2E, ASignalIgnoredAtStartStaysIgnored) {
  struct Case {
    int sig;
    bool ignored;  // started with it ignored
    int endsAs;    // how the program ends on it: -1 it goes on, else its exit code
  };
  // One of each kind: one that ends the run as quit does, one that ends the process after
  // the terminal is given back, a fault, and the stop request.
  const Case cases[] = {
      {SIGTERM, true, -1}, {SIGTERM, false, 0},
      {SIGQUIT, true, -1}, {SIGQUIT, false, 128 + SIGQUIT},
      {SIGABRT, true, -1}, {SIGABRT, false, 128 + SIGABRT},
      {SIGTSTP, true, -1}, {SIGHUP, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(sigabbrev_np(c.sig)) + (c.ignored ? " ignored" : " caught"));
    E2E app({.rows = rows,
             .ignoredSignals = c.ignored ? std::vector<int>{c.sig} : std::vector<int>{},
             .start = false});
    startWithWrapper(app);
    ASSERT_TRUE(e2e::WaitForDashboard(app));
    const size_t before = app.Output().size();
    app.Signal(c.sig);
    if (c.endsAs >= 0) {
      EXPECT_TRUE(app.ExitsWith(c.endsAs));
      EXPECT_FALSE(app.AltScreen());
      EXPECT_TRUE(app.CursorVisible());
      continue;
    }
    // Keys handled after the signal show that it has come and gone.
    app.Key("tab");
    EXPECT_TRUE(app.WaitFor(e2e::editorHelp)) << app.Dump();
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(app.WaitExit(0ms).has_value()) << "the program goes on";
    EXPECT_EQ(app.Output().find("\x1b[?1049l", before), std::string::npos)
        << "the terminal was not given back";
    EXPECT_TRUE(app.AltScreen());
    EXPECT_TRUE(e2e::RawMode(app));
    app.Key("q");
    EXPECT_TRUE(app.ExitsWith(0));
  }
}

TEST(TerminalE2E, TheAgentKeepsTheSignalsIgnoredAtStartAndGetsTheRestAtTheirDefault) {
  struct Case {
    const char* name;
    std::vector<int> ignored;  // at the program's start
  };
  const Case cases[] = {
      {"started normally", {}},
      {"started under nohup and trap '' TERM PIPE", {SIGHUP, SIGTERM, SIGPIPE}},
      // Not kept: the program could not learn how its children end.
      {"started with SIGCHLD ignored", {SIGCHLD}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    E2E app({.rows = rows,
             .env = {{"SCRIVLET_STUB_SIGNALS", "wrapper-signals"}},
             .ignoredSignals = c.ignored,
             .start = false});
    startWithWrapper(app);
    ASSERT_TRUE(e2e::WaitForDashboard(app));
    app.Key("l");
    ASSERT_TRUE(app.WaitFor("scrivlet stand-in: type a line")) << app.Dump();
    app.Key("enter");
    ASSERT_TRUE(app.WaitFor("scrivlet exited normally")) << app.Dump();
    // The wrapper ran with its working directory the program's.
    const std::optional<std::string> line = app.ReadFile(app.WorkDir() + "/wrapper-signals");
    ASSERT_TRUE(line.has_value());
    const std::uint64_t mask = ignoredMask(*line);
    for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ, SIGTSTP, SIGCHLD}) {
      const bool kept =
          sig != SIGCHLD && std::find(c.ignored.begin(), c.ignored.end(), sig) != c.ignored.end();
      EXPECT_EQ(inMask(mask, sig), kept) << sigabbrev_np(sig) << " in " << *line;
    }
    app.Key("q");
    EXPECT_TRUE(app.ExitsWith(0));
  }
}

}  // namespace

namespace {

// How often bytes occur in text.
size_t occurrences(const std::string& text, const std::string& bytes) {
  size_t n = 0;
  for (size_t at = text.find(bytes); at != std::string::npos; at = text.find(bytes, at + 1))
    ++n;
  return n;
}

// A terminal that answers the keyboard enhancement query (the emulator does not, so the
// test answers for it) gets it turned on: Escape then comes as a whole sequence and is
// taken at once, and the terminal is given back with the enhancement off, on the
// alternate screen before it is left. One that does not answer never gets it.
TEST(TerminalE2E, TheKeyboardEnhancementIsTurnedOnWhereTheTerminalAnswers) {
  for (const bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "the terminal answers" : "no answer");
    E2E app(e2e::Options{.start = false});
    e2e::StartWith(app, std::nullopt);
    ASSERT_TRUE(app.WaitUntil([&] { return app.Output().find("\x1b[?u") != std::string::npos; },
                              "the query"));
    if (answers) {
      app.Send("\x1b[?0u");
      ASSERT_TRUE(app.WaitUntil([&] { return app.Output().find("\x1b[>1u") != std::string::npos; },
                                "turned on"));
    }
    ASSERT_TRUE(e2e::OpenEditor(app));
    e2e::Press(app, {"a"});
    ASSERT_TRUE(app.WaitFor("(adding)"));
    app.Send(answers ? "\x1b[27u" : "\x1b");
    ASSERT_TRUE(app.WaitGone("(adding)")) << "Escape, as this terminal sends it";
    e2e::Press(app, {"q"});
    ASSERT_TRUE(app.ExitsWith(0));
    const std::string out = app.Output();
    EXPECT_EQ(occurrences(out, "\x1b[>1u"), answers ? 1u : 0u);
    EXPECT_EQ(occurrences(out, "\x1b[<u"), answers ? 1u : 0u);
    if (answers) {
      EXPECT_GT(out.rfind("\x1b[<u"), out.rfind("\x1b[>1u"));
      EXPECT_LT(out.rfind("\x1b[<u"), out.rfind("\x1b[?1049l")) << "popped before leaving";
    }
  }
}

}  // namespace
