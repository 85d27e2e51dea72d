// The Dashboard tab in a real terminal, with the stand-in tool and wrapper: the checks as
// drawn, validation, refresh, and the launch that hands the terminal over and takes it back.
#include <gtest/gtest.h>
#include <termios.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/harness.h"
#include "tests/fixtures/testenv.h"

namespace {

using e2e::E2E;
using e2e::Rgb;

const std::string fixtures = VESK_FIXTURES;
constexpr int labelColumn = 5;    // "  ✓  " before the label
constexpr int detailColumn = 33;  // the label's 26 cells and two spaces after it

// A home of its own (so that PATH can name its wrapper directory) with the profile and
// the stand-in wrapper; the stand-in tool comes first on PATH after the wrapper. The
// agent and the credentials directory are left out, so two checks fail.
struct Installation {
  testenv::TempDir dir;
  std::string home = dir.Dir("home");
  std::string wrapper =
      dir.File("home/.local/bin/scrivlet", e2e::ReadFixture("wrapper/scrivlet"), 0755);
  std::string profile = dir.File("home/.config/vesk/profiles/scrivlet-velmora.json", "{\n}\n");

  e2e::Options Options(int cols = 160) const {
    return e2e::Options{.cols = cols,
                        .rows = 30,
                        .path = {home + "/.local/bin", fixtures + "/bin"},
                        .env = {{"HOME", home}}};
  }
};

// The row on which a check's label is drawn, or -1.
int checkRow(const E2E& app, const std::string& label) {
  const auto at = app.Find("  " + label + " ");
  return at && at->second == labelColumn - 2 ? at->first : -1;
}

TEST(DashboardE2E, FirstScreenListsTheChecksWithColouredMarksInALabelColumn) {
  Installation inst;
  E2E app(inst.Options());
  ASSERT_TRUE(e2e::WaitForDashboard(app));

  struct Row {
    std::string label;
    bool ok;
    std::string detail;
  };
  const Row rows[] = {
      {"vesk installed", true, fixtures + "/bin/vesk vesk 0.9.0-standin"},
      {"profile installed", true, inst.profile + " ("},
      {"wrapper installed", true, inst.wrapper},
      {"wrapper first on PATH", true, inst.wrapper},
      {"scrivlet binary", false, "real scrivlet not found"},
      {"velmora credentials", false, "no ~/.velmora directory"},
  };
  int previous = -1;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    const int row = checkRow(app, r.label);
    ASSERT_GT(row, previous) << app.Dump();
    previous = row;
    const e2e::Cell mark = app.CellAt(row, 2);
    EXPECT_EQ(mark.text, r.ok ? "✓" : "✗");
    EXPECT_TRUE(mark.bold);
    EXPECT_EQ(mark.fg, Rgb::Hex(r.ok ? "#04B575" : "#FF4646"));
    EXPECT_EQ(app.CellAt(row, labelColumn).fg, Rgb::Hex("#AAAAAA"));
    // Every detail starts in the same column, after the label filled out to 26 cells.
    EXPECT_EQ(app.Row(row).find(r.detail), app.Row(row).find(r.label) + 28) << app.Row(row);
    EXPECT_EQ(app.CellAt(row, detailColumn).fg, Rgb::Hex("#666666"));
  }
  const auto launch = app.Find("> Launch scrivlet in sandbox");
  ASSERT_TRUE(launch.has_value()) << app.Dump();
  EXPECT_EQ(launch->first, previous + 2) << "one blank line between checks and actions";
  EXPECT_EQ(app.CellAt(launch->first, 0).fg, Rgb::Hex("#FFA500"));
}

// The quit warning's advice works where it is shown: with unsaved changes "s" on the
// Dashboard saves them, and then "q" quits.
TEST(DashboardE2E, SSavesUnsavedChangesFromTheDashboard) {
  E2E app({.start = false});
  e2e::StartWith(app, "{\"commands\": {\"allow\": [\"ls\", \"git\"]}}");
  ASSERT_TRUE(e2e::OpenEditor(app));
  e2e::Press(app, {"x", "tab"});
  ASSERT_TRUE(e2e::WaitForDashboard(app));
  app.Key("q");
  ASSERT_TRUE(e2e::WaitForRow(app, "  Unsaved changes! Press Q to force quit, or s to save."));
  app.Key("s");
  ASSERT_TRUE(app.WaitFor("Saved & validated: profile scrivlet-velmora is valid")) << app.Dump();
  EXPECT_EQ(app.ReadFile(e2e::profileFile).value_or("").find("\"ls\""), std::string::npos);
  EXPECT_TRUE(app.Shows(e2e::dashboardHelp)) << "still on the Dashboard";
  app.Key("q");
  EXPECT_TRUE(app.ExitsWith(0));
}

TEST(DashboardE2E, ValidateShowsTheToolsVerdict) {
  Installation inst;
  E2E app(inst.Options());
  ASSERT_TRUE(e2e::WaitForDashboard(app));
  app.Key("v");  // the cursor is on the launch line: nothing happens
  app.Key("j");
  ASSERT_TRUE(app.WaitFor("> Validate profile"));
  app.Key("v");
  EXPECT_TRUE(app.WaitFor("Validation OK: profile scrivlet-velmora is valid")) << app.Dump();

  std::filesystem::remove(inst.profile);
  app.Key("v");
  EXPECT_TRUE(app.WaitFor("Validation: profile scrivlet-velmora: " + inst.profile + ": not found"))
      << app.Dump();
  EXPECT_FALSE(app.Shows("Validation OK"));
}

TEST(DashboardE2E, ValidateWithAFailingToolShowsItsOutput) {
  Installation inst;
  e2e::Options options = inst.Options();
  options.env.push_back({"VESK_STUB_OUTPUT", "line 3: unknown key \"alow\""});
  options.env.push_back({"VESK_STUB_EXIT", "1"});
  E2E app(options);
  ASSERT_TRUE(e2e::WaitForDashboard(app));
  app.Key("down");
  app.Key("v");
  EXPECT_TRUE(app.WaitFor("Validation: line 3: unknown key \"alow\"")) << app.Dump();
}

TEST(DashboardE2E, RefreshShowsRefreshingUntilTheNewResultsAreIn) {
  Installation inst;
  // The tool answers slowly, so the refresh takes long enough to be seen.
  e2e::Options options = inst.Options();
  options.env.emplace_back("VESK_STUB_SLEEP", "0.5");
  E2E app(options);
  ASSERT_TRUE(e2e::WaitForDashboard(app));
  ASSERT_TRUE(app.Shows("no ~/.velmora directory"));

  inst.dir.Dir("home/.velmora");
  app.Key("r");
  EXPECT_TRUE(app.WaitFor("Refreshing..."));
  EXPECT_FALSE(app.Shows(inst.home + "/.velmora")) << "the old results stay meanwhile";
  EXPECT_TRUE(app.WaitFor(inst.home + "/.velmora")) << app.Dump();
  EXPECT_FALSE(app.Shows("Refreshing...")) << "the output line settles with the results";
  const int row = checkRow(app, "velmora credentials");
  ASSERT_GE(row, 0);
  EXPECT_EQ(app.CellAt(row, 2).text, "✓");
}

TEST(DashboardE2E, LaunchHandsTheTerminalToTheWrapperAndTakesItBack) {
  Installation inst;
  E2E app(inst.Options());
  ASSERT_TRUE(e2e::WaitForDashboard(app));
  ASSERT_TRUE(e2e::RawMode(app));

  app.Key("l");
  ASSERT_TRUE(app.WaitFor("scrivlet stand-in: type a line")) << app.Dump();
  EXPECT_FALSE(app.AltScreen());
  EXPECT_FALSE(e2e::RawMode(app)) << "the wrapper reads a line in the terminal's usual mode";
  app.Type("hello from the test");
  app.Key("enter");

  EXPECT_TRUE(app.WaitFor("scrivlet exited normally")) << app.Dump();
  EXPECT_TRUE(app.AltScreen());
  EXPECT_TRUE(e2e::RawMode(app));
  EXPECT_TRUE(app.Shows("Dashboard"));
  EXPECT_TRUE(app.Shows("> Launch scrivlet in sandbox"));
  EXPECT_NE(app.Output().find("scrivlet stand-in read: hello from the test"), std::string::npos);

  app.Key("q");
  EXPECT_TRUE(app.ExitsWith(0));
}

// True when the last time the program's output turned a mode on (on) was before it last
// turned it off (off), or it never turned it on.
bool leftOff(const std::string& output, const std::string& on, const std::string& off) {
  const size_t lastOn = output.rfind(on);
  const size_t lastOff = output.rfind(off);
  return lastOn == std::string::npos || (lastOff != std::string::npos && lastOff > lastOn);
}

// (Bracketed paste, which the wrapper turns on too, is the program's own: it is on again
// after the agent, paste_e2e_test.)
TEST(DashboardE2E, ReportsAWrapperTurnedOnAreTurnedOffWhenTheTerminalIsTakenBack) {
  Installation inst;
  inst.dir.File("home/.local/bin/scrivlet",
                "#!/bin/sh\nprintf '\\033[?1000h\\033[?1002h\\033[?1006h\\033[?2004h\\033='\n",
                0755);
  E2E app(inst.Options());
  ASSERT_TRUE(e2e::WaitForDashboard(app));
  app.Key("l");
  ASSERT_TRUE(app.WaitFor("scrivlet exited normally")) << app.Dump();
  const std::string output = app.Output();
  ASSERT_NE(output.find("\x1b[?2004h"), std::string::npos) << "the wrapper's output";
  const std::pair<const char*, const char*> modes[] = {
      {"\x1b[?1000h", "\x1b[?1000l"},
      {"\x1b[?1002h", "\x1b[?1002l"},
      {"\x1b[?1006h", "\x1b[?1006l"},
      {"\x1b=", "\x1b>"},
  };
  for (const auto& [on, off] : modes) {
    EXPECT_TRUE(leftOff(output, on, off)) << "left on: " << testing::PrintToString(on);
  }
  app.Key("q");
  EXPECT_TRUE(app.ExitsWith(0));
}

TEST(DashboardE2E, LaunchReportsAFailingWrapper) {
  Installation inst;
  E2E app(inst.Options());
  ASSERT_TRUE(e2e::WaitForDashboard(app));
  app.Key("l");
  ASSERT_TRUE(app.WaitFor("scrivlet stand-in: type a line"));
  app.Type("exit 3");
  app.Key("enter");
  EXPECT_TRUE(app.WaitFor("Launch failed: exit status 3")) << app.Dump();
  EXPECT_TRUE(app.AltScreen());
  EXPECT_TRUE(e2e::RawMode(app));
}

TEST(DashboardE2E, LaunchReportsAMissingWrapper) {
  Installation inst;
  std::filesystem::remove(inst.wrapper);
  E2E app(inst.Options());
  ASSERT_TRUE(e2e::WaitForDashboard(app));
  app.Key("l");
  EXPECT_TRUE(app.WaitFor("Launch failed: ")) << app.Dump();
  EXPECT_TRUE(app.Shows(inst.wrapper + ": no such file or directory")) << app.Dump();
  EXPECT_TRUE(app.AltScreen());
  EXPECT_TRUE(e2e::RawMode(app));
}

TEST(DashboardE2E, AnInterruptDuringTheLaunchReachesTheWrapperOnly) {
  Installation inst;
  E2E app(inst.Options());
  ASSERT_TRUE(e2e::WaitForDashboard(app));
  app.Key("l");
  ASSERT_TRUE(app.WaitFor("scrivlet stand-in: type a line"));
  app.Key("ctrl+c");
  EXPECT_TRUE(app.WaitFor("Launch failed: exit status 130")) << app.Dump();
  EXPECT_NE(app.Output().find("scrivlet stand-in: interrupted"), std::string::npos);
  EXPECT_FALSE(app.WaitExit(std::chrono::milliseconds(0)).has_value()) << "the program goes on";
  EXPECT_TRUE(e2e::RawMode(app));
  app.Key("r");
  // The refresh may be over before a look at the screen finds it: its bytes tell.
  EXPECT_TRUE(app.WaitUntil([&] { return app.Output().find("Refreshing...") != std::string::npos; },
                            "the refresh to be drawn"))
      << "keys reach the dashboard again";
}

}  // namespace
