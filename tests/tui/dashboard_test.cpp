/*
 * Drives the dashboard without a terminal. A key or a result message goes into Update, which hands
 * back a new model and perhaps a command; the tests run that command themselves and look at the
 * message it yields, which in the running program would come back through Update. View is then
 * compared byte for byte with its styles, as plain text, and cut to a screen size. The colour
 * profile is shared by the whole process, so a test that turns colours off has to turn them on
 * again before it ends.
 */
#include "tui/dashboard.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "runtime/elide.h"
#include "runtime/style.h"
#include "runtime/suspend.h"
#include "runtime/width.h"
#include "tests/fixtures/testenv.h"

namespace tui {
namespace {

using testenv::ScopedEnv;

const std::string standInBin = testenv::StandInBin();

// One passed, one failed and one unknown result. The view marks the last two alike, with a red
// cross.
const std::vector<CheckResult> sampleChecks = {
    {"vesk installed", StatusOK, "/usr/bin/vesk vesk 1.2"},
    {"profile installed", StatusFail, "not found"},
    {"odd one", StatusUnknown, "never produced"},
};

// Sets the cursor directly, with no check of its range, so callers have to stay within 0 to 2.
DashboardModel at(std::int64_t cursor, std::string output = "") {
  DashboardModel m = NewDashboardModel(sampleChecks);
  m.cursor = cursor;
  m.output = std::move(output);
  return m;
}

// What a Command does, told by the Msg it yields.
enum class Kind { none, launch, validate, refresh };

Kind kindOf(const rt::Cmd& cmd) {
  if (!cmd) return Kind::none;
  const rt::Msg msg = cmd();
  if (rt::MsgAs<rt::ExecRequestMsg>(msg)) return Kind::launch;
  // What runs the tool waits on the children's workers, never in the way of a write.
  const bool onChildWorkers = cmd.target<rt::ChildWork>() != nullptr;
  if (rt::MsgAs<validateResultMsg>(msg)) {
    EXPECT_TRUE(onChildWorkers) << "the validation is no ChildCmd";
    return Kind::validate;
  }
  if (rt::MsgAs<checksDoneMsg>(msg)) {
    EXPECT_TRUE(onChildWorkers) << "the checks are no ChildCmd";
    return Kind::refresh;
  }
  ADD_FAILURE() << "a Command yielded an unexpected Msg";
  return Kind::none;
}

// Commands that run the checks or the tool do so against an empty home and the stand-in.
class DashboardTest : public ::testing::Test, protected testenv::StandInHome {};

TEST_F(DashboardTest, StartsOnTheFirstActionWithNoOutput) {
  const DashboardModel m = NewDashboardModel(sampleChecks);
  EXPECT_EQ(m.checks, sampleChecks);
  EXPECT_EQ(m.cursor, 0);
  // The last valid position, not a count: the three actions are 0, 1 and 2.
  EXPECT_EQ(m.maxCursor, 2);
  EXPECT_EQ(m.output, "");
}

TEST_F(DashboardTest, KeysMoveTheCursorAndStartActionsOnlyWhereTheyApply) {
  struct Case {
    std::int64_t cursor;
    const char* key;
    std::int64_t wantCursor;
    Kind wantCmd;
  };
  // The cursor stops at both ends instead of wrapping round: "j" at 2 stays at 2, "k" at 0 stays
  // at 0. "l" works only on action 0 and "v" only on action 1, while "r" works anywhere. Enter
  // starts nothing, and a capital letter or an added alt or shift makes a different key.
  const Case cases[] = {
      {0, "j", 1, Kind::none},     {0, "down", 1, Kind::none},  {1, "j", 2, Kind::none},
      {2, "j", 2, Kind::none},     {2, "down", 2, Kind::none},  {2, "k", 1, Kind::none},
      {1, "up", 0, Kind::none},    {0, "k", 0, Kind::none},     {0, "up", 0, Kind::none},
      {0, "l", 0, Kind::launch},   {1, "l", 1, Kind::none},     {2, "l", 2, Kind::none},
      {1, "v", 1, Kind::validate}, {0, "v", 0, Kind::none},     {2, "v", 2, Kind::none},
      {0, "r", 0, Kind::refresh},  {1, "r", 1, Kind::refresh},  {2, "r", 2, Kind::refresh},
      {0, "enter", 0, Kind::none}, {1, "enter", 1, Kind::none}, {0, "alt+j", 0, Kind::none},
      {0, "alt+l", 0, Kind::none}, {1, "alt+v", 1, Kind::none}, {0, "alt+r", 0, Kind::none},
      {0, "J", 0, Kind::none},     {0, "L", 0, Kind::none},     {1, "V", 1, Kind::none},
      {0, "R", 0, Kind::none},     {0, "", 0, Kind::none},      {0, "shift+j", 0, Kind::none},
      {1, "left", 1, Kind::none},  {0, " ", 0, Kind::none},
  };
  for (const Case& c : cases) {
    const auto [next, cmd] = at(c.cursor, "before").Update(testenv::Key(c.key));
    const std::string what = std::string("'") + c.key + "' at " + std::to_string(c.cursor);
    EXPECT_EQ(next.cursor, c.wantCursor) << what;
    // Only a refresh changes the output line at once. Launch and validation leave the old text
    // standing until their result message arrives.
    EXPECT_EQ(next.output, c.wantCmd == Kind::refresh ? "Refreshing..." : "before") << what;
    // The old checks stay on show during a refresh; they are replaced when the new results come
    // in.
    EXPECT_EQ(next.checks, sampleChecks) << what;
    EXPECT_EQ(kindOf(cmd), c.wantCmd) << what;
  }
}

TEST_F(DashboardTest, ResultMessagesSetTheOutputLine) {
  struct Case {
    const char* name;
    rt::Msg msg;
    std::string want;
  };
  // A failed launch shows the error's message, but a failed validation shows the tool's output and
  // not the error. A tool that never started thus leaves just "Validation: ". Messages the
  // dashboard has no use for leave the line as it was.
  const Case cases[] = {
      {"launch ok", launchResultMsg{std::nullopt}, "scrivlet exited normally"},
      {"launch failed", launchResultMsg{rt::Error{"exit status 3"}},
       "Launch failed: exit status 3"},
      {"valid", validateResultMsg{"profile is valid", std::nullopt},
       "Validation OK: profile is valid"},
      {"valid and silent", validateResultMsg{"", std::nullopt}, "Validation OK: "},
      {"invalid", validateResultMsg{"bad list\nline 2", rt::Error{"exit status 1"}},
       "Validation: bad list\nline 2"},
      {"not started", validateResultMsg{"", rt::Error{"vesk not found in PATH"}}, "Validation: "},
      {"unknown Msg", rt::Msg(42), "before"},
      {"resize", rt::ResizeEvent{80, 24}, "before"},
  };
  for (const Case& c : cases) {
    // The cursor stands on the refresh action, which shows that results are taken in wherever the
    // cursor is.
    const auto [next, cmd] = at(2, "before").Update(c.msg);
    EXPECT_EQ(next.output, c.want) << c.name;
    EXPECT_EQ(next.cursor, 2) << c.name;
    EXPECT_EQ(next.checks, sampleChecks) << c.name;
    EXPECT_FALSE(cmd) << c.name;
  }
}

TEST_F(DashboardTest, RefreshReplacesTheChecksAndSettlesItsOutputLine) {
  const auto [refreshing, cmd] = at(1).Update(rt::KeyEvent{"r"});
  ASSERT_TRUE(cmd);
  const rt::Msg done = cmd();
  const auto* results = rt::MsgAs<checksDoneMsg>(done);
  ASSERT_NE(results, nullptr);
  // Both runs see the same home and PATH from the fixture, so they can be compared whole.
  EXPECT_EQ(results->results, RunChecks()) << "the refresh yields a fresh run of the checks";

  const std::vector<CheckResult> fresh = {{"only", StatusOK, "one"}};
  // Uses the model that the key press returned, whose output line reads "Refreshing...". Only that
  // text is cleared when results arrive.
  const auto [next, none] = refreshing.Update(checksDoneMsg{fresh});
  EXPECT_EQ(next.checks, fresh);
  EXPECT_EQ(next.output, "") << "\"Refreshing...\" goes once the results are in";
  EXPECT_EQ(next.cursor, 1);
  EXPECT_FALSE(none);

  // A result that arrives after another action's outcome leaves that outcome shown.
  for (const std::string other : {"Validation OK: fine", "scrivlet exited normally"}) {
    // Stands for a refresh overtaken by another action: its list still replaces the checks, even
    // with an empty one, but the newer outcome keeps the line.
    const auto [kept, none2] = at(0, other).Update(checksDoneMsg{{}});
    EXPECT_TRUE(kept.checks.empty());
    EXPECT_EQ(kept.output, other);
    EXPECT_FALSE(none2);
  }
}

TEST_F(DashboardTest, LaunchHandsTheWrapperPathToTheRuntime) {
  for (const std::optional<std::string>& homeValue :
       {std::optional<std::string>(dir.At("home")), std::optional<std::string>()}) {
    ScopedEnv h("HOME", homeValue);
    // The first call builds the command and the second runs it. As the result is only a request to
    // the runtime, the wrapper need not exist here.
    const rt::Msg msg = launchScrivletCmd()();
    const auto* request = rt::MsgAs<rt::ExecRequestMsg>(msg);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->child.path,
              homeValue ? dir.At("home") + "/.local/bin/scrivlet" : ".local/bin/scrivlet");
    EXPECT_TRUE(request->child.args.empty());
    // Asserted because the callback is called below, and calling an empty function object would
    // throw and end the test there.
    ASSERT_TRUE(request->done);

    // The runtime reports the end of the child through this callback: no error stands for a normal
    // exit, and an error has to be passed on unchanged for the output line.
    const rt::Msg ok = request->done(std::nullopt);
    ASSERT_NE(rt::MsgAs<launchResultMsg>(ok), nullptr);
    EXPECT_FALSE(rt::MsgAs<launchResultMsg>(ok)->err);
    const rt::Msg failed = request->done(rt::Error{"exit status 2"});
    ASSERT_NE(rt::MsgAs<launchResultMsg>(failed), nullptr);
    ASSERT_TRUE(rt::MsgAs<launchResultMsg>(failed)->err);
    EXPECT_EQ(rt::MsgAs<launchResultMsg>(failed)->err->message, "exit status 2");
  }
}

TEST_F(DashboardTest, ValidationRunsTheToolAndTrimsItsCombinedOutput) {
  const std::string profile = dir.At("home/.config/vesk/profiles/scrivlet-velmora.json");
  struct Case {
    const char* name;
    bool withProfile;
    std::optional<std::string> stubOutput;  // VESK_STUB_OUTPUT
    std::optional<std::string> stubExit;    // VESK_STUB_EXIT
    std::string wantOutput;
    bool wantErr;
  };
  const Case cases[] = {
      {"valid", true, std::nullopt, std::nullopt, "profile scrivlet-velmora is valid", false},
      // The stand-in writes its complaint on standard error.
      {"missing", false, std::nullopt, std::nullopt,
       "profile scrivlet-velmora: " + profile + ": not found", true},
      {"silent success", false, "", "0", "", false},
      {"padded", true, " \n  all good\n  twice \n\n", std::nullopt, "all good\n  twice", false},
      {"output but failing", true, "looks fine", "3", "looks fine", true},
  };
  for (const Case& c : cases) {
    // Clears what the round before left. On the first round there is no such file, which remove
    // reports by returning false, not by throwing.
    std::filesystem::remove(profile);
    if (c.withProfile) dir.File("home/.config/vesk/profiles/scrivlet-velmora.json", "{\n}\n");
    ScopedEnv out("VESK_STUB_OUTPUT", c.stubOutput);
    ScopedEnv status("VESK_STUB_EXIT", c.stubExit);
    const rt::Msg msg = validateProfileCmd()();
    const auto* result = rt::MsgAs<validateResultMsg>(msg);
    ASSERT_NE(result, nullptr) << c.name;
    EXPECT_EQ(result->output, c.wantOutput) << c.name;
    EXPECT_EQ(result->err.has_value(), c.wantErr) << c.name;
  }
}

// The exact bytes, their attributes written as tags (testenv::Attrs): marks bold green or
// red, labels silver, details and output gray, the cursor's mark bold yellow, the hint line
// italic gray.
TEST_F(DashboardTest, ViewDrawsEachPartInItsStyle) {
  // Label and gap together take 28 cells: 14 and 14, 17 and 11, 7 and 21. The gap lies outside the
  // label's style.
  const std::string checks =
      "  {bold green}✓{/}  {silver}vesk installed{/}              {gray}/usr/bin/vesk vesk 1.2{/}\n"
      "  {bold red}✗{/}  {silver}profile installed{/}           {gray}not found{/}\n"
      "  {bold red}✗{/}  {silver}odd one{/}                     {gray}never produced{/}\n";
  const std::string hints = "{italic gray}  l:launch  v:validate  r:refresh  Tab:editor  ?:help{/}";
  // With no output there are two blank lines between the actions and the hints; an output line, as
  // in the next case, goes between those two.
  EXPECT_EQ(at(0).View(), testenv::Attrs("Dashboard\n"
                                         "\n" +
                                         checks +
                                         "\n"
                                         "{bold yellow}> {/}Launch scrivlet in sandbox\n"
                                         "  Validate profile\n"
                                         "  Refresh checks\n"
                                         "\n"
                                         "\n" +
                                         hints));
  EXPECT_EQ(at(2, "Validation OK: fine").View(), testenv::Attrs("Dashboard\n"
                                                                "\n" +
                                                                checks +
                                                                "\n"
                                                                "  Launch scrivlet in sandbox\n"
                                                                "  Validate profile\n"
                                                                "{bold yellow}> {/}Refresh checks\n"
                                                                "\n"
                                                                "{gray}Validation OK: fine{/}\n"
                                                                "\n" +
                                                                hints));
  // Without checks the actions remain, as they do not depend on the list.
  EXPECT_EQ(NewDashboardModel({}).View(),
            testenv::Attrs("Dashboard\n"
                           "\n"
                           "\n"
                           "{bold yellow}> {/}Launch scrivlet in sandbox\n"
                           "  Validate profile\n"
                           "  Refresh checks\n"
                           "\n"
                           "\n" +
                           hints));
}

TEST_F(DashboardTest, ViewLayoutAsPlainText) {
  rt::SetColorProfile(rt::ColorProfile::noColor);
  DashboardModel m = at(1, "Validation: line one\nline two");
  // A label of 30 characters is not cut. It runs past its column and pushes the detail along,
  // keeping two spaces between them.
  m.checks.push_back({"a label longer than the column", StatusOK, "x"});
  // The second line of a detail starts at the left edge, not under the first. It is padded to the
  // width of the longest line: "/bin/vesk v1" has 12 cells, so "build 2" gets 5 spaces.
  m.checks.push_back({"multi", StatusOK, "/bin/vesk v1\nbuild 2"});
  const std::string want =
      "Dashboard\n"
      "\n"
      "  ✓  vesk installed              /usr/bin/vesk vesk 1.2\n"
      "  ✗  profile installed           not found\n"
      "  ✗  odd one                     never produced\n"
      "  ✓  a label longer than the column  x\n"
      "  ✓  multi                       /bin/vesk v1\n"
      "build 2     \n"  // a style fills every line to the widest
      "\n"
      "  Launch scrivlet in sandbox\n"
      "> Validate profile\n"
      "  Refresh checks\n"
      "\n"
      "Validation: line one\n"
      "line two            \n"
      "\n"
      "  l:launch  v:validate  r:refresh  Tab:editor  ?:help";
  EXPECT_EQ(testenv::StripColours(m.View()), want);
  // Later tests compare coloured output. The check above is an EXPECT, which does not leave the
  // test when it fails, so this line is still reached.
  rt::SetColorProfile(rt::ColorProfile::trueColor);
}

// What a screen of rows by cols cells shows of a view: its first rows lines, each cut with
// the mark as the renderer cuts it, without the plain spaces at their ends, which show as
// nothing does.
std::vector<std::string> onScreen(const std::string& view, int rows, int cols) {
  std::vector<std::string> lines;
  std::istringstream in(view);
  // The row count is tested before reading, so no line beyond the last row is taken from the view.
  for (std::string line; static_cast<int>(lines.size()) < rows && std::getline(in, line);) {
    line = rt::ElideEnd(line, cols);
    // For a line with nothing but spaces the search gives npos, and adding 1 wraps to 0, which
    // leaves an empty string.
    lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  }
  return lines;
}

TEST_F(DashboardTest, ALongOutputIsDrawnOnlyAsFarAsTheScreenReaches) {
  std::string output = "Validation OK: ";
  // Mixes what makes measuring hard: an escape sequence, characters two cells wide, and on every
  // seventh line a run of 400 letters that is wider than any of the screens below.
  for (int i = 0; i < 500; ++i) {
    output += "line " + std::to_string(i) + " \x1b[2J \u65e5\u672c " +
              std::string(i % 7 == 0 ? 400 : 10, 'x') + "\n";
  }
  const DashboardModel m = at(1, output);
  const std::string whole = m.View();
  const std::string allHints = "  l:launch  v:validate  r:refresh  Tab:editor  ?:help";
  // The 500 lines and the empty one after the last line break make 501. Title, checks, actions and
  // their blank lines take 10 rows, and the count, a blank and the hints take 3. At 30 rows 17
  // output lines fit and 501 - 17 = 484 are left out; at 24 rows 11 fit and 490 are left out.
  const struct {
    int rows, cols;
    std::string more;   // the line counting what is left out
    // On a narrow screen hints are dropped whole, and "?:help" outlasts the others: 20 columns
    // hold it with "l:launch" (18 cells), 13 columns hold it alone.
    std::string hints;  // the whole hints that fit
  } sizes[] = {{30, 80, "… 484 more lines", allHints},
               {40, 20, "… 474 more lines", "  l:launch  ?:help"},
               {200, 300, "… 314 more lines", allHints},
               {24, 13, "… 490 more l…", "  ?:help"}};
  for (const auto& [rows, cols, more, hints] : sizes) {
    SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(cols));
    // Reads up to five rows more than the screen has, so that a view that is too tall shows up in
    // the size instead of being cut to fit.
    const std::vector<std::string> shown = onScreen(m.View(rows, cols), rows + 5, cols);
    // Has to stop the test on failure, since the lines below index from the row count.
    ASSERT_EQ(static_cast<int>(shown.size()), rows) << "the view fills the rows it may take";
    // Everything above the output's last kept line is drawn as the whole view would be.
    const std::vector<std::string> top = onScreen(whole, rows - 3, cols);
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + rows - 3), top);
    // Then a line counting what is left out, a blank line and the help line.
    EXPECT_EQ(testenv::StripColours(shown[static_cast<size_t>(rows - 3)]), more);
    EXPECT_EQ(testenv::StripColours(shown.back()), hints);
  }
  // An output that fits is drawn as it is.
  EXPECT_EQ(at(1, "one\ntwo").View(30, 80), at(1, "one\ntwo").View());

  // However much a tool prints, the view is no larger than the screen needs.
  std::string lines;
  for (int i = 0; i < 100000; ++i)
    lines += "verdict line " + std::to_string(i) + "\n";
  // Many short lines test the limit on height; the single line of five million letters below tests
  // the limit on width.
  EXPECT_LT(at(1, lines).View(30, 80).size(), 8192u);
  EXPECT_LT(at(1, std::string(5000000, 'x')).View(30, 80).size(), 8192u);
}

TEST_F(DashboardTest, OutsideTextCannotActOnTheTerminal) {
  rt::SetColorProfile(rt::ColorProfile::noColor);
  // Title and clipboard sequences, a clear-screen, a carriage return, a delete and U+009B, a
  // single character that begins a control sequence, are placed in a check's detail and in the
  // output line. Each must come out as a visible symbol, the last as the replacement character;
  // only the line break keeps its effect.
  DashboardModel m = NewDashboardModel(
      {{"vesk installed", StatusOK, "/tmp/\x1b]0;owned\x07/vesk \x1b[2Jv1\r\n2"}});
  m.output = "Validation: \x1b]52;c;cGFzdGU=\x07 done\x7f\xc2\x9b";
  // The view's own styling begins with the escape byte as well, so it has to go before the search
  // for control bytes.
  const std::string view = testenv::StripColours(m.View());
  EXPECT_NE(view.find("/tmp/␛]0;owned␇/vesk ␛[2Jv1␍\n2"), std::string::npos) << view;
  EXPECT_NE(view.find("Validation: ␛]52;c;cGFzdGU=␇ done␡�"), std::string::npos) << view;
  for (char c : view) {
    // The cast matters where char is signed: the bytes of the check marks and symbols would be
    // negative there and count as below 0x20.
    EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n') << int(c);
  }
  rt::SetColorProfile(rt::ColorProfile::trueColor);
}

}  // namespace
}  // namespace tui
