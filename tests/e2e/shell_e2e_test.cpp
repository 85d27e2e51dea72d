// The program's shell in a real terminal: the frame around the tabs, switching tabs, and
// every way of leaving, each of which must give the terminal back as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using e2e::E2E;
using e2e::Rgb;

const Rgb tabText = Rgb::Hex("#FAFAFA");
const Rgb tabBackground = Rgb::Hex("#7D56F4");

// True when the label on the header row is drawn as the active tab: bold, in its colours,
// over the whole label.
bool drawnActive(const E2E& app, const std::string& label) {
  const auto at = app.Find(label);
  if (!at || at->first != 0) return false;
  for (int i = 0; i < static_cast<int>(label.size()); ++i) {
    const e2e::Cell cell = app.CellAt(0, at->second + i);
    if (!cell.bold || cell.fg != tabText || cell.bg != tabBackground) return false;
  }
  return true;
}

// True when the program's last word on a setting was to turn it back: on is written after
// the last off. (The emulator brings the cursor back by itself when the alternate screen is
// left, so its own state is not enough.)
bool turnedBack(const std::string& output, const std::string& off, const std::string& on) {
  const size_t lastOff = output.rfind(off);
  const size_t lastOn = output.rfind(on);
  return lastOff == std::string::npos || (lastOn != std::string::npos && lastOn > lastOff);
}

// The program has left the terminal as it found it: main screen, cursor shown, line
// editing and echo back on.
// Waits until the program holds the terminal again: raw mode, the alternate screen and the
// hidden cursor back.
testing::AssertionResult waitTerminalTakenBack(E2E& app) {
  return app.WaitUntil(
      [&] {
        const auto mode = app.TerminalMode();
        return app.AltScreen() && !app.CursorVisible() && mode && (mode->c_lflag & ICANON) == 0;
      },
      "raw mode, the alternate screen and the hidden cursor back");
}

void expectTerminalGivenBack(const E2E& app) {
  EXPECT_FALSE(app.AltScreen()) << app.Dump();
  EXPECT_TRUE(app.CursorVisible()) << app.Dump();
  const std::string output = app.Output();
  EXPECT_TRUE(turnedBack(output, "\x1b[?25l", "\x1b[?25h")) << "cursor left hidden";
  EXPECT_TRUE(turnedBack(output, "\x1b[?1049h", "\x1b[?1049l")) << "alternate screen kept";
  EXPECT_TRUE(turnedBack(output, "\x1b[?7l", "\x1b[?7h")) << "line wrapping left off";
  const auto mode = app.TerminalMode();
  ASSERT_TRUE(mode.has_value());
  EXPECT_TRUE(mode->c_lflag & ICANON);
  EXPECT_TRUE(mode->c_lflag & ECHO);
  EXPECT_TRUE(mode->c_lflag & ISIG);
}

TEST(ShellE2E, FirstScreenShowsTitleTabsAndHelpLine) {
  E2E app({.cols = 80, .rows = 24});
  ASSERT_TRUE(app.WaitFor("vesk-tui"));
  ASSERT_TRUE(e2e::WaitForRow(app, e2e::helpLine));
  EXPECT_TRUE(app.AltScreen());
  EXPECT_FALSE(app.CursorVisible());

  const std::string header = app.Row(0);
  EXPECT_NE(header.find("vesk-tui"), std::string::npos) << app.Dump();
  EXPECT_EQ(header.find("vesk-tui *"), std::string::npos) << "nothing is unsaved yet";
  const size_t dashboard = header.find("Dashboard");
  const size_t editor = header.find("Editor");
  ASSERT_NE(dashboard, std::string::npos) << app.Dump();
  ASSERT_NE(editor, std::string::npos) << app.Dump();
  EXPECT_LT(header.find("vesk-tui"), dashboard);
  EXPECT_LT(dashboard, editor);

  EXPECT_TRUE(drawnActive(app, "Dashboard")) << app.Dump();
  EXPECT_FALSE(drawnActive(app, "Editor"));
  const e2e::Cell inactive = app.CellAt(0, app.Find("Editor")->second);
  EXPECT_FALSE(inactive.bold);
  EXPECT_FALSE(inactive.bg.has_value());
}

TEST(ShellE2E, TabSwitchesThereAndBack) {
  E2E app;
  ASSERT_TRUE(e2e::WaitForRow(app, e2e::helpLine));
  ASSERT_TRUE(drawnActive(app, "Dashboard"));

  app.Key("tab");
  EXPECT_TRUE(app.WaitUntil([&] { return drawnActive(app, "Editor"); }, "Editor active"));
  EXPECT_FALSE(drawnActive(app, "Dashboard"));
  EXPECT_EQ(app.Row(0).find("vesk-tui *"), std::string::npos) << "switching changes nothing";

  app.Key("tab");
  EXPECT_TRUE(app.WaitUntil([&] { return drawnActive(app, "Dashboard"); }, "Dashboard active"));
  EXPECT_FALSE(drawnActive(app, "Editor"));
}

TEST(ShellE2E, QuitKeysEndTheProgramAndGiveTheTerminalBack) {
  for (const char* key : {"q", "Q", "ctrl+c"}) {
    SCOPED_TRACE(key);
    E2E app;
    ASSERT_TRUE(e2e::WaitForRow(app, e2e::helpLine));
    app.Key(key);
    EXPECT_TRUE(app.ExitsWith(0));
    expectTerminalGivenBack(app);
    EXPECT_FALSE(app.Shows("vesk-tui")) << "the program's screen must not remain";
  }
}

TEST(ShellE2E, StopSignalsEndTheProgramLikeQuit) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    E2E app;
    ASSERT_TRUE(e2e::WaitForRow(app, e2e::helpLine));
    app.Signal(sig);
    EXPECT_TRUE(app.ExitsWith(0));
    expectTerminalGivenBack(app);
  }
}

TEST(ShellE2E, EverySignalThatEndsTheProgramGivesTheTerminalBackFirst) {
  // Each ends the program as it would by default (faults and the rest alike); none may
  // leave the terminal raw on the alternate screen.
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                  SIGXCPU, SIGTRAP, SIGSYS, SIGVTALRM, SIGPROF, SIGSTKFLT, SIGPWR}) {
    SCOPED_TRACE(sigabbrev_np(sig));
    E2E app;
    ASSERT_TRUE(e2e::WaitForRow(app, e2e::helpLine));
    app.Signal(sig);
    const std::optional<int> status = app.WaitExit();
    ASSERT_TRUE(status.has_value()) << app.Dump();
    EXPECT_FALSE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "the process must die of it";
    expectTerminalGivenBack(app);
  }
}

TEST(ShellE2E, AltQDoesNotQuit) {
  E2E app;
  ASSERT_TRUE(e2e::WaitForRow(app, e2e::helpLine));
  app.Send("\x1bq");
  app.Key("tab");  // handled after alt+q: once it shows, alt+q has been handled too
  ASSERT_TRUE(app.WaitUntil([&] { return drawnActive(app, "Editor"); }, "Editor active"));
  EXPECT_FALSE(app.WaitExit(std::chrono::milliseconds(0)).has_value());
  EXPECT_TRUE(app.AltScreen());
}

TEST(ShellE2E, ResizeRedrawsCutToTheNewSizeWithoutScrolling) {
  E2E app({.cols = 80, .rows = 24});
  ASSERT_TRUE(e2e::WaitForRow(app, e2e::helpLine));

  // Narrower than the header and shorter than the frame. The emulator alone would just
  // truncate its screen, so wait for the program's own full redraw.
  const size_t before = app.Output().size();
  app.Resize(20, 3);
  EXPECT_TRUE(app.WaitUntil(
      [&] {
        return app.Output().find("\x1b[2J", before) != std::string::npos &&
               app.Row(0).find("vesk-tui") != std::string::npos && !app.Shows("Editor");
      },
      "the header redrawn, cut at 20 columns, neither wrapped nor scrolled"));
  // The blank lines give way on so short a screen: the bottom line stands on the last row.
  EXPECT_TRUE(app.WaitRow(2, "  q:quit  ?:help"));
  EXPECT_EQ(app.ScrolledLines(), 0);

  app.Resize(80, 24);
  EXPECT_TRUE(e2e::WaitForRow(app, e2e::helpLine));
  EXPECT_TRUE(drawnActive(app, "Dashboard"));
  EXPECT_TRUE(app.Shows("Editor"));
}

TEST(ShellE2E, ContinueAfterAnOutsideStopRetakesTheTerminal) {
  E2E app;
  ASSERT_TRUE(e2e::WaitForRow(app, e2e::helpLine));
  app.Signal(SIGSTOP);
  ASSERT_TRUE(app.WaitUntil([&] { return app.Stopped(); }, "the program stopped"));

  // Meanwhile a shell has the terminal: its own mode, its own screen, its cursor.
  struct termios cooked = *app.TerminalMode();
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  app.SetTerminalMode(cooked);
  app.Emulate("\x1b[?1049l\x1b[?25h\x1b[H\x1b[2J$ fg");
  ASSERT_FALSE(app.AltScreen());

  app.Signal(SIGCONT);
  EXPECT_TRUE(waitTerminalTakenBack(app));
  EXPECT_TRUE(e2e::WaitForRow(app, e2e::helpLine));
  EXPECT_TRUE(drawnActive(app, "Dashboard"));
  app.Key("tab");
  EXPECT_TRUE(app.WaitUntil([&] { return drawnActive(app, "Editor"); }, "Editor active"));
  app.Key("q");
  EXPECT_TRUE(app.ExitsWith(0));
  expectTerminalGivenBack(app);
}

// ctrl+z, as in every full-screen program: the terminal given back as for a launch and the
// program stopped; continued (the shell's fg), it takes the terminal again and draws its
// screen afresh over what the shell left. While an item is typed too, which goes on.
TEST(ShellE2E, CtrlZStopsTheProgramAndFgBringsItBack) {
  for (const bool typing : {false, true}) {
    SCOPED_TRACE(typing ? "while an item is typed" : "on the Dashboard");
    E2E app({.asJob = true});
    ASSERT_TRUE(e2e::WaitForRow(app, e2e::helpLine));
    if (typing) {
      app.Key("tab");
      ASSERT_TRUE(app.WaitFor(e2e::editorHelp));
      app.Key("a");
      ASSERT_TRUE(app.WaitFor("enter value..."));
      app.Type("ab");
      ASSERT_TRUE(app.WaitFor("> ab"));
    }
    app.Key("ctrl+z");
    // What it wrote before it stopped may still be on its way through the terminal.
    ASSERT_TRUE(app.WaitUntil([&] { return app.Stopped() && !app.AltScreen(); },
                              "the program stopped, off the alternate screen"))
        << app.Dump();
    expectTerminalGivenBack(app);

    // Meanwhile the shell draws on the terminal; then fg continues the program.
    app.Emulate("\x1b[H\x1b[2J$ fg");
    app.Signal(SIGCONT);
    EXPECT_TRUE(waitTerminalTakenBack(app));
    EXPECT_TRUE(e2e::WaitForRow(app, e2e::helpLine));
    EXPECT_FALSE(app.Shows("$ fg")) << app.Dump();
    if (typing) {
      EXPECT_TRUE(app.Shows("> ab")) << app.Dump();
      app.Type("c");
      app.Key("enter");
      ASSERT_TRUE(app.WaitFor("> abc"));
      app.Key("Q");
    } else {
      app.Key("q");
    }
    EXPECT_TRUE(app.ExitsWith(0));
    expectTerminalGivenBack(app);
  }
}

TEST(ShellE2E, StopRequestGivesTheTerminalBackFirst) {
  E2E app;
  ASSERT_TRUE(e2e::WaitForRow(app, e2e::helpLine));
  const size_t before = app.Output().size();
  app.Signal(SIGTSTP);
  // Here the program leads its own session, where the system discards a stop request's
  // default action; so it gives the terminal back, is not stopped, and takes it again.
  EXPECT_TRUE(app.WaitUntil(
      [&] {
        const std::string out = app.Output();
        const size_t left = out.find("\x1b[?25h\x1b[?1049l", before);
        return left != std::string::npos && out.find("\x1b[?1049h", left) != std::string::npos;
      },
      "the terminal given back and taken again"));
  EXPECT_TRUE(e2e::WaitForRow(app, e2e::helpLine));
  app.Key("tab");
  EXPECT_TRUE(app.WaitUntil([&] { return drawnActive(app, "Editor"); }, "Editor active"));
}

TEST(ShellE2E, WithoutATerminalPrintsOneErrorLineAndExitsOne) {
  E2E app({.start = false});
  const e2e::DetachedRun run = app.RunDetached();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Error: open /dev/tty: no such device or address\n");
}

// A terminal whose entry cannot move the cursor to a cell is refused before the screen is
// taken and before anything is checked: one line on standard error, nothing sent to the
// terminal, exit status 1. One whose entry has no alternate screen is drawn on its one
// screen.
TEST(ShellE2E, TheTerminfoEntryDecidesWhetherAndWhereTheScreenIsDrawn) {
  const struct {
    const char* term;
    bool refused;
  } cases[] = {
      {"dumb", true},
      {"vt100", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    E2E app({.term = c.term, .start = false});
    app.WriteScript("vesk", "#!/bin/sh\n: > \"$HOME/vesk-ran\"\necho 'vesk 1.0'\n");
    app.Start();
    if (c.refused) {
      EXPECT_TRUE(app.ExitsWith(1));
      EXPECT_EQ(app.Output(),
                "vesk-tui: the terminal 'dumb' cannot show a full-screen program\r\n");
      EXPECT_FALSE(app.ReadFile("vesk-ran").has_value()) << "no check ran";
      continue;
    }
    ASSERT_TRUE(e2e::WaitForDashboard(app));
    EXPECT_FALSE(app.AltScreen());
    EXPECT_EQ(app.Output().find("\x1b[?1049h"), std::string::npos);
    app.Key("Q");
    EXPECT_TRUE(app.ExitsWith(0));
  }
}

// Each argument is answered at once: no terminal is needed or touched, and nothing is
// checked or run. Without arguments the checks run (the stand-in vesk is called) before
// the missing terminal ends the start.
TEST(ShellE2E, ArgumentsAreAnsweredBeforeAnyCheckOrTerminal) {
  const std::string usageStart = "Usage: vesk-tui [--help | --version | --check [--json]]\n";
  const std::string version = std::string("vesk-tui ") + VESK_VERSION + "\n";
  const std::string noTerminal = "Error: open /dev/tty: no such device or address\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;  // the whole output, or its start for the usage
    std::string err;
    bool checksRun;
  } cases[] = {
      {{"--help"}, 0, usageStart, "", false},
      {{"-h"}, 0, usageStart, "", false},
      {{"--version"}, 0, version, "", false},
      {{"-V"}, 0, version, "", false},
      {{"--vresion"}, 2, "", "vesk-tui: unknown argument '--vresion' (try --help)\n", false},
      {{"-V", "extra"}, 2, "", "vesk-tui: unknown argument 'extra' (try --help)\n", false},
      {{}, 1, "", noTerminal, true},
      {{"--"}, 1, "", noTerminal, true},
      {{"--", "-V"}, 2, "", "vesk-tui: unknown argument '-V' (try --help)\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args.front());
    E2E app({.start = false});
    app.WriteScript("vesk", "#!/bin/sh\n: > \"$HOME/vesk-ran\"\necho 'vesk 1.0'\n");
    const e2e::DetachedRun run = app.RunDetached(c.args);
    EXPECT_EQ(run.status, c.status);
    if (c.out == usageStart) {
      EXPECT_TRUE(run.out.starts_with(usageStart)) << run.out;
      EXPECT_NE(run.out.find("vesk-tui(1)"), std::string::npos) << run.out;
    } else {
      EXPECT_EQ(run.out, c.out);
    }
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "no terminal sequences";
    EXPECT_EQ(app.ReadFile("vesk-ran").has_value(), c.checksRun);
  }
}

}  // namespace
