// Whole screens at 80x24 and 40x12, read as the terminal shows them: nothing is cut
// unseen (a cut ends in "…", a path loses its middle, the text being typed scrolls to
// keep the cursor in view), and a small terminal keeps what it needs on screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using e2e::E2E;

// The temporary folder's name ends in six characters that differ from run to run; the
// screen is read with them replaced by as many of "X", so that what is cut stays put.
std::vector<std::string> rowsOf(const E2E& app) {
  // Root() has to hold at least six characters: the subtraction is unsigned, so a shorter name
  // would wrap round and make substr throw.
  const std::string unique = app.Root().substr(app.Root().size() - 6);
  std::vector<std::string> rows = app.Rows();
  for (std::string& row : rows) {
    // The search goes on behind the six characters just replaced, so it ends even if the folder's
    // own ending were "XXXXXX", and a second path on the same row is replaced too. An ending that
    // the screen shows cut does not match and stays as it is.
    for (size_t at = row.find(unique); at != std::string::npos; at = row.find(unique, at + 6))
      row.replace(at, 6, "XXXXXX");
  }
  return rows;
}

// Waits until the screen reads rows exactly (the rows not given blank).
testing::AssertionResult screenIs(E2E& app, const std::vector<std::string>& want) {
  // The rows are read anew at every call, as the program may still be drawing when the wait
  // begins.
  auto matches = [&] {
    std::vector<std::string> rows = rowsOf(app);
    // The loop goes over the screen's rows, not over want. A golden of 14 rows at 80x24 therefore
    // also asks that the last 10 rows be blank, and a golden must not have more rows than the
    // terminal, since those beyond it would not be compared.
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i] != (i < want.size() ? want[i] : "")) return false;
    }
    return true;
  };
  if (app.WaitUntil(matches, "the screen")) return testing::AssertionSuccess();
  testing::AssertionResult failure = testing::AssertionFailure();
  failure << "the screen reads:\n";
  // The rows are read once more after the wait has given up, and printed quoted and with a comma,
  // as the goldens below write theirs. The folder's ending is replaced here too.
  for (const std::string& row : rowsOf(app))
    failure << "  \"" << row << "\",\n";
  return failure;
}

// The profile with a fixed date, so that the check's detail reads the same every day.
void writeProfileOf(E2E& app, const std::string& profile) {
  // The file is written before its time is set: writing it afterwards would give it the current
  // time again.
  app.WriteFile(e2e::profileFile, profile);
  // mktime takes these fields in the test's own time zone, while the tests run the program with
  // TZ=UTC. Noon leaves room for the difference: from 11 hours behind UTC to 12 ahead, the date in
  // UTC is still the 21st.
  std::tm day{};
  day.tm_year = 2026 - 1900;
  // Months count from 0, so 11 is December; with the year counted from 1900, the date is the
  // 2026-12-21 that the Dashboard golden shows.
  day.tm_mon = 11;
  day.tm_mday = 21;
  day.tm_hour = 12;
  // utimensat takes the access time first and the modification time second; both get the same
  // value.
  const struct timespec when[2] = {{std::mktime(&day), 0}, {std::mktime(&day), 0}};
  // A failed ASSERT leaves this helper but not the test that called it, which goes on and then
  // fails where the date is compared.
  ASSERT_EQ(::utimensat(AT_FDCWD, (app.Home() + "/" + e2e::profileFile).c_str(), when, 0), 0);
}

// 85 characters long, so that it does not fit on a list row at 80 columns: borders, padding and
// the "> " column leave 74. It is put into JSON as it stands, so it must hold no quote or
// backslash.
const std::string longItem =
    "python3 -m pytest --maxfail=1 --disable-warnings -q tests/integration/test_sandbox.py";

// Stand-ins on PATH for the commands a profile lists, so that the goldens hold no notes.
void putOnPath(E2E& app, std::initializer_list<const char*> names) {
  // The names must cover the first word of each item in the profile, such as "python3" for
  // longItem. The scripts hold no command, so a run of one ends with status 0.
  for (const char* name : names)
    app.WriteScript(name, "#!/bin/sh\n");
}

TEST(ScreensE2E, At80x24LongTextsAreCutWhereItShowsAndTheTypedTextStaysInView) {
  E2E app({.cols = 80, .rows = 24, .env = {{"TZ", "UTC"}}, .start = false});
  app.WriteScript("vesk", e2e::ReadFixture("bin/vesk"));
  writeProfileOf(app, R"({"commands": {"allow": ["ls", ")" + longItem + R"(", "make"]}})");
  putOnPath(app, {"ls", "python3", "make"});
  app.Start();
  ASSERT_TRUE(e2e::WaitForDashboard(app));
  // Where the paths are cut depends on their length: the golden is for a temporary folder
  // in /tmp; elsewhere the end of the profile's path and its date stay all the same.
  if (app.Root().size() != std::string("/tmp/vesk-e2e-XXXXXX").size()) {
    EXPECT_TRUE(app.WaitFor("/profiles/scrivlet-velmora.json (2026-12-21)"));
  } else {
    EXPECT_TRUE(screenIs(
        app, {"   vesk-tui       Dashboard     Editor", "", "Dashboard", "",
              "  ✓  vesk installed              /…/vesk-e2e-XXXXXX/bin/vesk vesk 0.9.0-standin",
              "  ✓  profile installed           /…/profiles/scrivlet-velmora.json (2026-12-21)",
              "  ✗  wrapper installed           not found",
              "  ✗  wrapper first on PATH       scrivlet not in PATH",
              "  ✗  scrivlet binary             real scrivlet not found",
              "  ✗  velmora credentials         no ~/.velmora directory", "",
              "> Launch scrivlet in sandbox", "  Validate profile", "  Refresh checks", "", "",
              "  l:launch  v:validate  r:refresh  Tab:editor  ?:help", "",
              "  q:quit  Tab:switch tabs  ?:help"}));
  }
  app.Key("tab");
  // The Dashboard's help line does not have this text, so seeing it means the tab key has been
  // handled.
  ASSERT_TRUE(app.WaitFor("1-4:sub-tab"));
  // The long item keeps its first 73 characters, and the "…" takes the last of the 74 columns.
  EXPECT_TRUE(screenIs(
      app, {"   vesk-tui       Dashboard     Editor", "",
            "    1 Commands     2 Filesystem     3 Network     4 Environment", "",
            "╭──────────────────────────────────────────────────────────────────────────────╮",
            "│ Allow (1/2)                                                                  │",
            "│ > ls                                                                         │",
            "│   python3 -m pytest --maxfail=1 --disable-warnings -q tests/integration/tes… │",
            "│   make                                                                       │",
            "╰──────────────────────────────────────────────────────────────────────────────╯", "",
            "  1-4:sub-tab  <-/->:switch list  a:add  x:remove  enter:edit  ?:help", "",
            "  q:quit  Tab:switch tabs  ?:help"}));
  // Editing starts with the cursor behind the text, so what is typed next is appended and the item
  // grows to 88 characters.
  e2e::Press(app, {"j", "enter"});
  app.Type("XYZ");
  ASSERT_TRUE(app.WaitFor("XYZ"));
  // The second ">" belongs to the input. The view has scrolled to the end: "…" stands for the
  // first 35 characters, the last 53 follow, and a blank cell is left for the cursor.
  EXPECT_TRUE(
      screenIs(app, {"   vesk-tui       Dashboard     Editor", "",
                     "    1 Commands     2 Filesystem     3 Network     4 Environment", "",
                     "╭─────────────────────────────────────────────────────────────╮",
                     "│ Allow (1/2) (editing)                                       │",
                     "│ > > …able-warnings -q tests/integration/test_sandbox.pyXYZ  │",
                     "│   enter to confirm · esc to cancel                          │",
                     "╰─────────────────────────────────────────────────────────────╯", "",
                     "  1-4:sub-tab  <-/->:switch list  a:add  x:remove  enter:edit  ?:help", "",
                     "  q:quit  Tab:switch tabs  ?:help"}));
  // With the cursor back near the start, the cut moves to the right end. The input's own "> "
  // takes two more columns, so 71 characters and the "…" are shown, against 73 in the list.
  e2e::Press(app, {"home", "right"});
  EXPECT_TRUE(screenIs(
      app, {"   vesk-tui       Dashboard     Editor", "",
            "    1 Commands     2 Filesystem     3 Network     4 Environment", "",
            "╭──────────────────────────────────────────────────────────────────────────────╮",
            "│ Allow (1/2) (editing)                                                        │",
            "│ > > python3 -m pytest --maxfail=1 --disable-warnings -q tests/integration/t… │",
            "│   enter to confirm · esc to cancel                                           │",
            "╰──────────────────────────────────────────────────────────────────────────────╯", "",
            "  1-4:sub-tab  <-/->:switch list  a:add  x:remove  enter:edit  ?:help", "",
            "  q:quit  Tab:switch tabs  ?:help"}));
  // Confirmed while the end of the text is out of view: the item must take the whole text, not the
  // part on screen.
  app.Key("enter");
  app.Key("s");
  ASSERT_TRUE(app.WaitFor("Saved & validated"));
  // The quotes on both sides make this match the whole item, so a text cut at either end would not
  // be found.
  EXPECT_NE(app.ReadFile(e2e::profileFile).value_or("").find("\"" + longItem + "XYZ\""),
            std::string::npos);
  EXPECT_TRUE(screenIs(
      app, {"   vesk-tui       Dashboard     Editor", "",
            "    1 Commands     2 Filesystem     3 Network     4 Environment", "",
            "╭──────────────────────────────────────────────────────────────────────────────╮",
            "│ Allow (1/2)                                                                  │",
            "│   ls                                                                         │",
            "│ > python3 -m pytest --maxfail=1 --disable-warnings -q tests/integration/tes… │",
            "│   make                                                                       │",
            "╰──────────────────────────────────────────────────────────────────────────────╯", "",
            "  1-4:sub-tab  <-/->:switch list  a:add  x:remove  enter:edit  ?:help", "",
            "  Saved & validated: profile scrivlet-velmora is valid"}));
  app.Key("Q");
  EXPECT_TRUE(app.ExitsWith(0));
}

TEST(ScreensE2E, At40x12TheOutputTheListsAndTheHelpKeepWhatTheyNeed) {
  E2E app({.cols = 40,
           .rows = 12,
           .env = {{"TZ", "UTC"},
                   {"VESK_STUB_OUTPUT", "profile is invalid\nline two\nline three"},
                   {"VESK_STUB_EXIT", "1"}},
           .start = false});
  app.WriteScript("vesk", e2e::ReadFixture("bin/vesk"));
  // The line break falls between two items, where JSON allows white space. The twelve items are
  // more than the list can show on 12 rows.
  writeProfileOf(app, R"({"commands": {"allow": ["ls", "git", "make", "npm", "cargo", "go",
                                                 "node", "deno", "rustc", "gcc", "perl", "ruby"]}})");
  putOnPath(app, {"ls", "git", "make", "npm", "cargo", "go", "node", "deno", "rustc", "gcc", "perl",
                  "ruby"});
  app.Start();
  ASSERT_TRUE(app.WaitFor("> Launch scrivlet"));
  e2e::Press(app, {"j", "v"});
  ASSERT_TRUE(app.WaitFor("more lines"));
  // The golden fills all 12 rows. The checks give way, down to the last of them, so that the
  // selected action, the result and both help lines stay in view.
  EXPECT_TRUE(screenIs(
      app, {"   vesk-tui       Dashboard     Editor", "  ✗  velmora credentials         no ~/.…",
            "", "  Launch scrivlet in sandbox", "> Validate profile", "  Refresh checks", "",
            "Validation: profile is invalid", "… 2 more lines", "",
            "  l:launch  v:validate  ?:help", "  q:quit  Tab:switch tabs  ?:help"}));
  app.Key("tab");
  ASSERT_TRUE(app.WaitFor("Allow (1/2)"));
  // Five items are shown and seven counted, which makes the twelve. Tabs that are not active
  // shrink to their number.
  EXPECT_TRUE(
      screenIs(app, {"   vesk-tui       Dashboard     Editor", "    1 Commands     2     3     4",
                     "╭─────────────╮", "│ Allow (1/2) │", "│ > ls        │", "│   git       │",
                     "│   make      │", "│   npm       │", "│   cargo     │", "│   ↓ 7 more  │",
                     "╰─────────────╯", "  q:quit  Tab:switch tabs  ?:help"}));
  // Six steps down from "ls" reach "node". Now lines are hidden on both sides and each count takes
  // a row, so four items remain: 5 above, 4 shown, 3 below.
  e2e::Press(app, {"j", "j", "j", "j", "j", "j"});
  EXPECT_TRUE(
      screenIs(app, {"   vesk-tui       Dashboard     Editor", "    1 Commands     2     3     4",
                     "╭─────────────╮", "│ Allow (1/2) │", "│   ↑ 5 more  │", "│   go        │",
                     "│ > node      │", "│   deno      │", "│   rustc     │", "│   ↓ 3 more  │",
                     "╰─────────────╯", "  q:quit  Tab:switch tabs  ?:help"}));
  e2e::Press(app, {"3", "a"});
  app.Type("a-rather-long-domain.example.com/with/a/path");
  EXPECT_TRUE(screenIs(
      app, {"   vesk-tui       Dashboard     Editor", "    1     2     3 Network     4",
            "╭─────────────────────────────────────╮", "│ Allow Domains (adding)              │",
            "│ > > …omain.example.com/with/a/path  │", "│   enter to confirm · esc to cancel  │",
            "╰─────────────────────────────────────╯", "  Block: no  (b to toggle)",
            "  q:quit  Tab:switch tabs  ?:help"}));
  // The order matters: until esc has dropped the item being added, "1" and "?" would be typed into
  // it.
  e2e::Press(app, {"esc", "1", "?"});
  ASSERT_TRUE(app.WaitFor("? or esc to close"));
  EXPECT_TRUE(screenIs(
      app, {"   vesk-tui       Dashboard     Editor", "╭──────────────────────────────────────╮",
            "│ Keys on the Editor tab               │", "│ 1 2 3 4                              │",
            "│   Commands, Filesystem, Network,     │", "│   Environment                        │",
            "│ left / right                         │", "│   the previous or next list          │",
            "│ ↓ 54 more                            │", "│ ? or esc to close                    │",
            "╰──────────────────────────────────────╯", "  q:quit  Tab:switch tabs  ?:help"}));

  // As it scrolls, the box keeps its place and its width, and counts the lines below it
  // until the last of them is in view.
  const std::optional<e2e::Frame> first = e2e::IntactFrame(app);
  // The loop below reads through first, so the test must stop here if no whole frame was found.
  ASSERT_TRUE(first);
  // The limit of 60 keys ends the loop even if the count never goes away; the golden after it then
  // fails.
  for (int i = 0; i < 60 && app.Shows("\u2193 "); ++i) {
    app.Key("j");
    ASSERT_TRUE(app.WaitUntil(
        [&] {
          // While a redraw is under way there may be no whole frame to read; that counts as not
          // yet, and the wait looks again.
          const std::optional<e2e::Frame> now = e2e::IntactFrame(app);
          return now && now->left == first->left && now->right == first->right &&
                 now->top == first->top && now->bottom == first->bottom;
        },
        "the box as it stood"))
        << app.Dump();
  }
  // At the end the row that held the count goes to the text, so seven lines are shown instead of
  // six, while the closing hint keeps its place.
  EXPECT_TRUE(screenIs(
      app, {"   vesk-tui       Dashboard     Editor", "╭──────────────────────────────────────╮",
            "│ Q                                    │", "│   quit at once                       │",
            "│ ?                                    │", "│   this help                          │",
            "│ ctrl+z                               │", "│   suspend to the shell (fg comes     │",
            "│   back)                              │", "│ ? or esc to close                    │",
            "╰──────────────────────────────────────╯", "  q:quit  Tab:switch tabs  ?:help"}));
  // Sent with the help still open, where Q must end the program as well.
  app.Key("Q");
  EXPECT_TRUE(app.ExitsWith(0));
}

}  // namespace
