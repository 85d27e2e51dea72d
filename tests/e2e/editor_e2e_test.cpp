// The Editor tab in a real terminal: editing every list, the frame while taking input,
// paste, long lists, outside text in items, and the save road down to the bytes on disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using e2e::E2E;
using e2e::Rgb;

const std::string inputHint = "  enter to confirm · esc to cancel";
const std::string validOutput = "profile scrivlet-velmora is valid";
const Rgb browseFrame = Rgb::Hex("#666666");
const Rgb inputFrame = Rgb::Hex("#7D56F4");

// True when the whole border stands in one rectangle and every cell of it is drawn in
// colour.
bool frameDrawnIn(const E2E& app, const Rgb& colour) {
  const std::optional<e2e::Frame> f = e2e::IntactFrame(app);
  if (!f) return false;
  for (int col = f->left; col <= f->right; ++col) {
    for (int row : {f->top, f->bottom}) {
      if (app.CellAt(row, col).fg != colour) return false;
    }
  }
  for (int row = f->top + 1; row < f->bottom; ++row) {
    for (int col : {f->left, f->right}) {
      if (app.CellAt(row, col).fg != colour) return false;
    }
  }
  return true;
}

testing::AssertionResult waitFrame(E2E& app, const Rgb& colour, const std::string& what) {
  return app.WaitUntil([&] { return frameDrawnIn(app, colour); }, what);
}

bool titleMarkedUnsaved(const E2E& app) {
  return app.Row(0).find("vesk-tui *") != std::string::npos;
}

TEST(EditorE2E, WholeSessionEditsEveryListAndSavesTheExpectedFile) {
  // The validator takes a second, long enough to see the save under way.
  E2E app({.cols = 100, .rows = 30, .env = {{"VESK_STUB_SLEEP", "1"}}, .start = false});
  e2e::StartWith(app, e2e::ReadFixture("e2e/session.jsonc"));
  ASSERT_TRUE(e2e::OpenEditor(app));

  // Commands: edit an item, remove one, add one; empty the Deny list.
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "> ls", "  git", "  make"}));
  e2e::Press(app, {"j", "enter"});
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2) (editing)", "> > git", inputHint}));
  app.Key("end");
  app.Type(" pull");
  e2e::Press(app, {"enter", "j", "x", "a"});
  app.Type("cargo");
  app.Key("enter");
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "  ls", "  git pull", "> cargo"}));
  e2e::Press(app, {"right", "x"});
  ASSERT_TRUE(e2e::WaitList(app, {"Deny (2/2)", "  (empty)"}));

  // Filesystem: one change on each of the four lists; "right" stops at the last one.
  e2e::Press(app, {"2", "a"});
  app.Type("~/work");
  app.Key("enter");
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/4)", "  ~/src", "> ~/work"}));
  e2e::Press(app, {"right", "j", "x"});
  ASSERT_TRUE(e2e::WaitList(app, {"Read (2/4)", "> /etc/hosts"}));
  e2e::Press(app, {"right", "enter", "ctrl+u"});
  app.Type("/var/tmp");
  app.Key("enter");
  ASSERT_TRUE(e2e::WaitList(app, {"Write (3/4)", "> /var/tmp"}));
  e2e::Press(app, {"right", "a"});
  app.Type("~/.gnupg");
  e2e::Press(app, {"enter", "right"});
  ASSERT_TRUE(e2e::WaitList(app, {"Deny (4/4)", "  ~/.ssh", "> ~/.gnupg"}));
  app.Key("left");
  ASSERT_TRUE(e2e::WaitList(app, {"Write (3/4)", "> /var/tmp"}));

  // Network: replace a domain and switch blocking on.
  e2e::Press(app, {"3", "j", "x", "a"});
  app.Type("api.example.com");
  app.Key("enter");
  ASSERT_TRUE(e2e::WaitList(app, {"Allow Domains", "  example.org", "> api.example.com"}));
  ASSERT_TRUE(app.WaitFor("Block: no  (b to toggle)"));
  app.Key("b");
  ASSERT_TRUE(app.WaitFor("Block: yes  (b to toggle)"));

  // Environment: change a value, add variables (one whose value holds "="; digits are
  // typed, not taken as sub-tab keys; one without "=" is refused), add a denied variable.
  app.Key("4");
  ASSERT_TRUE(e2e::WaitList(app, {"Set Vars (1/2)", "> EDITOR=vi", "  LANG=C.UTF-8"}));
  e2e::Press(app, {"enter", "backspace", "backspace"});
  app.Type("nano");
  for (const char* item : {"PAGER=more", "A_FIRST=1", "ZED=a=b"}) {
    e2e::Press(app, {"enter", "a"});
    app.Type(item);
  }
  app.Key("enter");
  const std::vector<std::string> setVars = {"Set Vars (1/2)", "  EDITOR=nano", "  LANG=C.UTF-8",
                                            "  PAGER=more",   "  A_FIRST=1",   "> ZED=a=b"};
  ASSERT_TRUE(e2e::WaitList(app, setVars));
  app.Key("a");
  app.Type("JUNK");
  app.Key("enter");
  EXPECT_TRUE(e2e::WaitForRow(app, "  A variable to set is written NAME=value"));
  EXPECT_TRUE(e2e::WaitList(app, {"Set Vars (1/2) (adding)", "> > JUNK", inputHint}));
  app.Key("esc");
  ASSERT_TRUE(e2e::WaitList(app, setVars));
  e2e::Press(app, {"right", "a"});
  app.Type("GITHUB_TOKEN");
  app.Key("enter");
  ASSERT_TRUE(e2e::WaitList(app, {"Deny Vars (2/2)", "  AWS_SECRET_ACCESS_KEY", "> GITHUB_TOKEN"}));
  ASSERT_TRUE(titleMarkedUnsaved(app)) << app.Dump();

  app.Key("s");
  EXPECT_TRUE(e2e::WaitForRow(app, "  Saving..."));
  ASSERT_TRUE(e2e::WaitForRow(app, "  Saved & validated: " + validOutput));
  EXPECT_EQ(app.ReadFile(e2e::profileFile), e2e::ReadFixture("e2e/session-saved.json"));
  EXPECT_TRUE(app.WaitUntil([&] { return !titleMarkedUnsaved(app); }, "the title without \" *\""));
  EXPECT_NE(app.Row(0).find("vesk-tui"), std::string::npos) << app.Dump();

  // The lists still hold what was typed; moving changes nothing the file holds, a removal
  // marks the profile unsaved again, and then "q" only warns.
  app.Key("left");
  ASSERT_TRUE(e2e::WaitList(app, setVars));
  EXPECT_FALSE(titleMarkedUnsaved(app)) << app.Dump();
  e2e::Press(app, {"k", "k", "x"});
  EXPECT_TRUE(e2e::WaitList(
      app, {"Set Vars (1/2)", "  EDITOR=nano", "  LANG=C.UTF-8", "> A_FIRST=1", "  ZED=a=b"}));
  EXPECT_TRUE(app.WaitUntil([&] { return titleMarkedUnsaved(app); }, "the title with \" *\""));
  app.Key("q");
  EXPECT_TRUE(e2e::WaitForRow(app, "  Unsaved changes! Press Q to force quit, or s to save."));
  EXPECT_FALSE(app.WaitExit(std::chrono::milliseconds(0)).has_value());
  app.Key("Q");
  EXPECT_TRUE(app.ExitsWith(0));
  EXPECT_EQ(app.ReadFile(e2e::profileFile), e2e::ReadFixture("e2e/session-saved.json"))
      << "\"Q\" leaves the removal unsaved";
}

TEST(EditorE2E, FrameTurnsBlueWhileTakingInputWithPromptsPlaceholderAndCursor) {
  E2E app({.start = false});
  e2e::StartWith(app, std::nullopt);
  ASSERT_TRUE(e2e::OpenEditor(app));
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "  (empty)"}));
  EXPECT_TRUE(waitFrame(app, browseFrame, "a gray frame while browsing"));

  app.Key("a");
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2) (adding)", "> > enter value...", inputHint}));
  EXPECT_TRUE(waitFrame(app, inputFrame, "a blue frame while adding"));

  // The placeholder is dimmed in a gray of the 256-colour palette; the cursor stands on
  // its first letter in reverse video and blinks.
  const auto placeholder = app.Find("enter value...");
  ASSERT_TRUE(placeholder.has_value());
  // Named one by one: clang before 16, which checks the names, cannot capture a binding.
  const int row = placeholder->first;
  const int col = placeholder->second;
  const std::optional<Rgb> dim = app.CellAt(row, col + 1).fg;
  ASSERT_TRUE(dim.has_value()) << "the placeholder must not be in the default colour";
  EXPECT_TRUE(dim->r == dim->g && dim->g == dim->b) << "a gray";
  for (int i = 1; i < static_cast<int>(std::string_view("enter value...").size()); ++i) {
    EXPECT_EQ(app.CellAt(row, col + i).fg, dim) << "column " << col + i;
  }
  EXPECT_TRUE(
      app.WaitUntil([&] { return app.CellAt(row, col).reverse; }, "the cursor on the \"e\""));
  EXPECT_TRUE(app.WaitUntil(
      [&] {
        const e2e::Cell cell = app.CellAt(row, col);
        return !cell.reverse && cell.fg == dim;
      },
      "the cursor hidden, the \"e\" in the placeholder's colour"));

  // With text typed, the cursor is a reverse-video space after it.
  app.Type("abc");
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2) (adding)", "> > abc", inputHint}));
  EXPECT_TRUE(
      app.WaitUntil([&] { return app.CellAt(row, col + 3).reverse; }, "the cursor after the text"));
  EXPECT_FALSE(app.CellAt(row, col).reverse);

  app.Key("enter");
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "> abc"}));
  EXPECT_TRUE(waitFrame(app, browseFrame, "a gray frame after enter"));

  app.Key("a");
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2) (adding)", "> > enter value...", inputHint}));
  EXPECT_TRUE(waitFrame(app, inputFrame, "a blue frame while adding again"));
  app.Type("zz");
  app.Key("esc");
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "> abc"}));
  EXPECT_TRUE(waitFrame(app, browseFrame, "a gray frame after esc"));

  app.Key("enter");
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2) (editing)", "> > abc", inputHint}));
  EXPECT_TRUE(waitFrame(app, inputFrame, "a blue frame while editing"));
  app.Key("esc");
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "> abc"}));
  EXPECT_TRUE(waitFrame(app, browseFrame, "a gray frame after editing"));
}

// The file a save of an empty profile writes, with the Commands Allow list holding item
// (already escaped as JSON).
std::string fileWithAllowed(const std::string& item) {
  return "{\n"
         "  \"meta\": {\n"
         "    \"name\": \"\",\n"
         "    \"description\": \"\"\n"
         "  },\n"
         "  \"groups\": {\n"
         "    \"include\": null\n"
         "  },\n"
         "  \"commands\": {\n"
         "    \"allow\": [\n"
         "      \"" +
         item +
         "\"\n"
         "    ],\n"
         "    \"deny\": null\n"
         "  },\n"
         "  \"workdir\": {\n"
         "    \"access\": \"\"\n"
         "  },\n"
         "  \"filesystem\": {\n"
         "    \"allow\": null,\n"
         "    \"read\": null,\n"
         "    \"write\": null,\n"
         "    \"deny\": null\n"
         "  },\n"
         "  \"network\": {\n"
         "    \"block\": false,\n"
         "    \"allow_domain\": null\n"
         "  },\n"
         "  \"environment\": {\n"
         "    \"set_vars\": {},\n"
         "    \"deny_vars\": null\n"
         "  }\n"
         "}";
}

TEST(EditorE2E, LettersTypedIntoAListAreTextAndCtrlSSaves) {
  E2E app({.cols = 120, .start = false});
  app.MakeDir(".config/vesk/profiles");
  e2e::StartWith(app, std::nullopt);
  ASSERT_TRUE(e2e::OpenEditor(app));
  app.Key("a");
  const std::string typed = "ssh -q \"QT_QPA_PLATFORM=Q\" /usr/share/sqlite3";
  app.Type(typed);
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2) (adding)", "> > " + typed, inputHint}));
  EXPECT_FALSE(app.Shows("Saving...")) << app.Dump();

  // ctrl+s saves the lists as they stand, and the list goes on taking text.
  app.Key("ctrl+s");
  EXPECT_TRUE(e2e::WaitForRow(app, "  Saved & validated: " + validOutput)) << app.Dump();
  EXPECT_TRUE(e2e::WaitList(app, {"Allow (1/2) (adding)", "> > " + typed, inputHint}));
  EXPECT_NE(app.ReadFile(e2e::profileFile).value_or("").find("\"allow\": null"), std::string::npos)
      << "the text being typed is in no list yet";

  app.Key("enter");
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "> " + typed}));
  app.Key("ctrl+s");
  EXPECT_TRUE(app.WaitUntil(
      [&] {
        return app.ReadFile(e2e::profileFile) ==
               fileWithAllowed("ssh -q \\\"QT_QPA_PLATFORM=Q\\\" /usr/share/sqlite3");
      },
      "the file to hold the item byte for byte"))
      << app.ReadFile(e2e::profileFile).value_or("(no file)");
  EXPECT_TRUE(app.WaitUntil([&] { return !titleMarkedUnsaved(app); }, "a clean title"));

  // While typing, ctrl+c still warns about an unsaved removal and tab still switches tabs;
  // q and Q are letters until the list is left.
  e2e::Press(app, {"x", "a"});
  app.Type("qQ");
  app.Key("ctrl+c");
  EXPECT_TRUE(e2e::WaitForRow(app, "  Unsaved changes! Press Q to force quit, or s to save."));
  EXPECT_TRUE(e2e::WaitList(app, {"Allow (1/2) (adding)", "> > qQ", inputHint}));
  app.Key("tab");
  ASSERT_TRUE(app.WaitFor("Tab:editor"));
  app.Key("Q");
  EXPECT_TRUE(app.ExitsWith(0));
}

TEST(EditorE2E, EditsMadeWhileASaveRunsStayMarkedUnsaved) {
  E2E app({.cols = 120, .env = {{"VESK_STUB_SLEEP", "1"}}, .start = false});
  app.MakeDir(".config/vesk/profiles");
  e2e::StartWith(app, std::nullopt);
  ASSERT_TRUE(e2e::OpenEditor(app));
  e2e::Press(app, {"a", "x", "enter"});
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "> x"}));
  app.Key("s");
  ASSERT_TRUE(e2e::WaitForRow(app, "  Saving..."));
  e2e::Press(app, {"a", "y", "enter"});
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "  x", "> y"}));
  ASSERT_TRUE(e2e::WaitForRow(app, "  Saved & validated: " + validOutput));
  EXPECT_TRUE(titleMarkedUnsaved(app)) << "the file lacks y";
  app.Key("q");
  EXPECT_TRUE(e2e::WaitForRow(app, "  Unsaved changes! Press Q to force quit, or s to save."));

  app.Key("s");
  ASSERT_TRUE(e2e::WaitForRow(app, "  Saving..."));
  ASSERT_TRUE(e2e::WaitForRow(app, "  Saved & validated: " + validOutput));
  EXPECT_FALSE(titleMarkedUnsaved(app));
  app.Key("q");
  EXPECT_TRUE(app.ExitsWith(0));
}

// The cursor's blinking goes on for a moment after an item is confirmed; it changes nothing
// the file holds, so a save made at once stays a save, and "q" quits.
TEST(EditorE2E, ASaveRightAfterAnEditStaysCleanWhileTheCursorBlinks) {
  E2E app({.start = false});
  app.MakeDir(".config/vesk/profiles");
  e2e::StartWith(app, std::nullopt);
  ASSERT_TRUE(e2e::OpenEditor(app));
  app.Key("a");
  app.Type("x");
  e2e::Press(app, {"enter", "s"});
  ASSERT_TRUE(e2e::WaitForRow(app, "  Saved & validated: " + validOutput));
  // Past the blink's period (530 ms), which would have marked the title before.
  EXPECT_FALSE(app.WaitUntil([&] { return titleMarkedUnsaved(app); }, "the title with \" *\"",
                             std::chrono::milliseconds(1200)))
      << app.Dump();
  app.Key("q");
  EXPECT_TRUE(app.ExitsWith(0));
}

TEST(EditorE2E, CtrlJIsNoEnter) {
  E2E app({.start = false});
  e2e::StartWith(app, std::nullopt);
  ASSERT_TRUE(e2e::OpenEditor(app));
  app.Key("a");
  app.Type("abc");
  app.Send("\n");
  app.Type("d");
  EXPECT_TRUE(e2e::WaitList(app, {"Allow (1/2) (adding)", "> > abcd", inputHint}))
      << "still adding";
  app.Send("\r");
  EXPECT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "> abcd"}));
}

TEST(EditorE2E, SaveIntoAMissingProfilesDirectoryFailsAndCreatesNoDirectory) {
  for (const bool vesk : {false, true}) {
    SCOPED_TRACE(vesk ? "~/.config/vesk exists" : "no ~/.config");
    E2E app({.cols = 220, .start = false});
    if (vesk) std::filesystem::create_directories(app.Home() + "/.config/vesk");
    e2e::StartWith(app, std::nullopt);
    ASSERT_TRUE(e2e::OpenEditor(app));
    app.Key("a");
    app.Type("make");
    app.Key("enter");
    ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "> make"}));

    app.Key("s");
    EXPECT_TRUE(e2e::WaitForRow(app, "  Save failed: open " + app.Home() + "/" + e2e::profileFile +
                                         ": no such file or directory"));
    EXPECT_TRUE(titleMarkedUnsaved(app)) << "a failed save leaves the changes unsaved";
    EXPECT_FALSE(std::filesystem::exists(app.Home() + "/.config/vesk/profiles"));
    EXPECT_EQ(std::filesystem::exists(app.Home() + "/.config"), vesk);
  }
}

// The items of a long list as the window shows them are consecutive, the "more" lines
// count exactly what is hidden above and below, the cursor's item is among them, and the
// header and both help lines are on screen.
testing::AssertionResult longListShown(const E2E& app, int cursor, int total) {
  const std::vector<std::string> rows = app.Rows();
  if (rows.empty() || rows[0].find("vesk-tui") == std::string::npos) {
    return testing::AssertionFailure() << "no header on row 0";
  }
  size_t last = rows.size();
  while (last > 0 && rows[last - 1].empty())
    --last;
  if (last == 0 || rows[last - 1] != e2e::helpLine) {
    return testing::AssertionFailure() << "the help line is not the bottom line";
  }
  // Where the screen is short, the Editor's hint line gives way to the list.
  if (rows.size() >= 16 && (last < 3 || rows[last - 3].find("1-4:sub-tab") == std::string::npos)) {
    return testing::AssertionFailure() << "no editor help line above the bottom line";
  }

  std::vector<std::string> lines = e2e::FrameLines(app);
  if (lines.empty() || lines.front() != "Allow (1/2)") {
    return testing::AssertionFailure() << "no list titled Allow (1/2)";
  }
  lines.erase(lines.begin());
  int above = 0, below = 0;
  if (!lines.empty() && std::sscanf(lines.front().c_str(), "  ↑ %d more", &above) == 1) {
    lines.erase(lines.begin());
  }
  if (!lines.empty() && std::sscanf(lines.back().c_str(), "  ↓ %d more", &below) == 1) {
    lines.pop_back();
  }
  int cursorAt = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "cmd-%03d", above + static_cast<int>(i));
    const bool marked = lines[i] == std::string("> ") + name;
    if (!marked && lines[i] != std::string("  ") + name) {
      return testing::AssertionFailure()
             << "line " << i << " reads \"" << lines[i] << "\", not item " << name;
    }
    if (marked) cursorAt = above + static_cast<int>(i);
  }
  if (cursorAt != cursor) {
    return testing::AssertionFailure()
           << "the cursor's item shown is " << cursorAt << ", not " << cursor;
  }
  if (above + static_cast<int>(lines.size()) + below != total) {
    return testing::AssertionFailure() << above << " above, " << lines.size() << " shown and "
                                       << below << " below do not make " << total;
  }
  return testing::AssertionSuccess();
}

TEST(EditorE2E, LongListKeepsHeaderCursorAndHelpLinesOnScreen) {
  constexpr int total = 200;
  std::string allow;
  for (int i = 0; i < total; ++i) {
    char item[24];
    std::snprintf(item, sizeof item, "%s\"cmd-%03d\"", i > 0 ? ", " : "", i);
    allow += item;
  }
  E2E app({.cols = 80, .rows = 24, .start = false});
  e2e::StartWith(app, "{\"commands\": {\"allow\": [" + allow + "]}}");
  ASSERT_TRUE(e2e::OpenEditor(app));

  auto expectShown = [&](int cursor) {
    const bool shown = app.WaitUntil([&] { return bool(longListShown(app, cursor, total)); },
                                     "the window around item " + std::to_string(cursor));
    EXPECT_TRUE(shown) << longListShown(app, cursor, total).message();
    return shown;
  };
  ASSERT_TRUE(expectShown(0));
  for (int cursor = 1; cursor < total; ++cursor) {
    app.Key("j");
    ASSERT_TRUE(expectShown(cursor));
  }
  app.Key("j");  // on the last item already
  ASSERT_TRUE(expectShown(total - 1));
  for (int cursor = total - 2; cursor >= total - 30; --cursor) {
    app.Key("k");
    ASSERT_TRUE(expectShown(cursor));
  }

  // The window shrinks with the terminal.
  app.Resize(80, 14);
  ASSERT_TRUE(expectShown(total - 30));
  app.Key("k");
  ASSERT_TRUE(expectShown(total - 31));
}

TEST(EditorE2E, CtrlVPastesTheClipboardAtTheCursor) {
  E2E app({.start = false});
  app.WriteScript("xclip",
                  "#!/bin/sh\n"
                  "[ \"$*\" = \"-selection clipboard -o\" ] || exit 1\n"
                  "printf 'sudo\\tsystemctl'\n");
  e2e::StartWith(app, std::nullopt);
  ASSERT_TRUE(e2e::OpenEditor(app));
  app.Key("a");
  app.Type("ab");
  e2e::Press(app, {"left", "ctrl+v"});
  // Pasted text may hold what cannot be typed here ("s" saves); its tab became a space.
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2) (adding)", "> > asudo systemctlb", inputHint}));
  app.Key("enter");
  EXPECT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "> asudo systemctlb"}));
  EXPECT_TRUE(e2e::ShowsRow(app, e2e::helpLine)) << app.Dump();
}

// Inside tmux, with no desktop clipboard program installed, tmux's paste buffer is read.
TEST(EditorE2E, CtrlVInsideTmuxPastesTmuxsBuffer) {
  E2E app({.env = {{"TMUX", "/tmp/tmux-1000/default,4242,0"}}, .start = false});
  app.WriteScript("tmux",
                  "#!/bin/sh\n"
                  "[ \"$*\" = \"save-buffer -\" ] || exit 1\n"
                  "printf '/srv/shared\\n'\n");
  e2e::StartWith(app, std::nullopt);
  ASSERT_TRUE(e2e::OpenEditor(app));
  e2e::Press(app, {"2", "a"});
  app.Key("ctrl+v");
  // The buffer's line feed became a space, which storing trims away.
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/4) (adding)", "> > /srv/shared", inputHint}));
  app.Key("enter");
  EXPECT_TRUE(e2e::WaitList(app, {"Allow (1/4)", "> /srv/shared"}));
}

TEST(EditorE2E, CtrlVWithoutAClipboardInsertsAndShowsNothing) {
  struct Case {
    const char* name;
    const char* xclip;  // the stand-in clipboard program; none for no program at all
  };
  const Case cases[] = {
      {"no clipboard program", nullptr},
      {"a failing clipboard program",
       "#!/bin/sh\n: > \"$HOME/xclip-ran\"\nprintf 'leaked'\necho 'cannot open display' >&2\n"
       "exit 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    E2E app({.start = false});
    if (c.xclip != nullptr) app.WriteScript("xclip", c.xclip);
    e2e::StartWith(app, std::nullopt);
    ASSERT_TRUE(e2e::OpenEditor(app));
    app.Key("a");
    app.Type("ab");
    app.Key("ctrl+v");
    if (c.xclip != nullptr) {
      EXPECT_TRUE(app.WaitUntil([&] { return app.ReadFile("xclip-ran").has_value(); },
                                "the clipboard program to run"));
    }
    app.Type("z");
    ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2) (adding)", "> > abz", inputHint}));
    app.Key("enter");
    EXPECT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "> abz"}));
    EXPECT_TRUE(e2e::ShowsRow(app, e2e::helpLine)) << "no error line: " << app.Dump();
  }
}

TEST(EditorE2E, ControlCharactersInItemsShowAsPlaceholdersInsideAnIntactFrame) {
  E2E app({.start = false});
  e2e::StartWith(app, e2e::ReadFixture("e2e/outside-text.json"));
  ASSERT_TRUE(e2e::OpenEditor(app));
  ASSERT_TRUE(e2e::WaitList(
      app, {"Allow (1/2)", "> ␛[2J", "  ␛]0;x␇title", "  a␉b", "  line␊feed", "  plain"}));
  EXPECT_TRUE(waitFrame(app, browseFrame, "the whole frame in its columns"));

  // Walking over the items redraws each of them with and without the marker.
  e2e::Press(app, {"j", "j", "j", "j"});
  ASSERT_TRUE(e2e::WaitList(
      app, {"Allow (1/2)", "  ␛[2J", "  ␛]0;x␇title", "  a␉b", "  line␊feed", "> plain"}));
  EXPECT_TRUE(waitFrame(app, browseFrame, "the whole frame in its columns"));

  // Nothing of the items reached the terminal raw: the screen was not cleared under the
  // program, and no title was set.
  EXPECT_NE(app.Row(0).find("vesk-tui"), std::string::npos) << app.Dump();
  EXPECT_TRUE(app.Shows("1-4:sub-tab")) << app.Dump();
  EXPECT_TRUE(e2e::ShowsRow(app, e2e::helpLine)) << app.Dump();
  const std::string output = app.Output();
  for (const std::string_view raw : {"\x1b]0;x", "a\tb", "line\nfeed", "\x07title"}) {
    EXPECT_EQ(output.find(raw), std::string::npos) << "raw bytes of an item were written";
  }
}

TEST(EditorE2E, LookAlikeItemsAreToldApartOnScreenAndSavedAsTheyAre) {
  // Four items that a terminal would draw as "paypal" or as a reversed name, told apart
  // by the invisible characters in them, in the list and in the input; saved unchanged.
  const std::string profile =
      "{\"commands\": {\"allow\": [\"paypal\", \"pay\u200bpal\", \"\ufeffpaypal\", "
      "\"run\u202egnp.exe\"]}}";
  E2E app({.start = false});
  e2e::StartWith(app, profile);
  ASSERT_TRUE(e2e::OpenEditor(app));
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "> paypal", "  pay<U+200B>pal", "  <U+FEFF>paypal",
                                  "  run<U+202E>gnp.exe"}));
  EXPECT_TRUE(waitFrame(app, browseFrame, "the whole frame in its columns"));
  e2e::Press(app, {"j", "j", "j", "enter"});
  EXPECT_TRUE(app.WaitFor("> > run<U+202E>gnp.exe")) << app.Dump();
  e2e::Press(app, {"esc", "s"});
  ASSERT_TRUE(e2e::WaitForRow(app, "  Saved & validated: " + validOutput));
  const std::optional<std::string> saved = app.ReadFile(e2e::profileFile);
  ASSERT_TRUE(saved.has_value());
  for (const char* raw : {"\"pay\u200bpal\"", "\"\ufeffpaypal\"", "\"run\u202egnp.exe\""}) {
    EXPECT_NE(saved->find(raw), std::string::npos) << "not kept as it was: " << raw;
  }
  const std::string output = app.Output();
  for (const char* raw : {"\u200b", "\ufeff", "\u202e"}) {
    EXPECT_EQ(output.find(raw), std::string::npos) << "drawn raw: " << testing::PrintToString(raw);
  }
}

TEST(EditorE2E, MouseReportsAreNoKeys) {
  // Clicks, releases and a wheel turn over the list in every report form a terminal may
  // send. Read as keys, the X10 ones would type "x" (remove an item) and "Q" (quit).
  E2E app({.start = false});
  e2e::StartWith(app, R"({"commands": {"allow": ["alpha", "beta", "gamma"]}})");
  ASSERT_TRUE(e2e::OpenEditor(app));
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "> alpha", "  beta", "  gamma"}));
  app.Send("\x1b[M x&\x1b[M#x&");                        // X10, column 88 ("x")
  app.Send("\x1b[M Q!\x1b[M#Q!");                        // X10, column 49 ("Q")
  app.Send("\x1b[<0;88;6M\x1b[<0;88;6m\x1b[<65;10;6M");  // SGR
  app.Send("\x1b[32;88;6M\x1b[35;88;6M");                // urxvt
  app.Key("j");                                          // a key after them all still counts
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "  alpha", "> beta", "  gamma"})) << app.Dump();
  app.Key("Q");
  EXPECT_TRUE(app.ExitsWith(0));
}

}  // namespace
