/*
 * Exercises the top-level model with no terminal and no event loop: a key or Message goes into
 * Update, the returned copy is examined through its fields and its drawn View, and the returned
 * Command is run by hand when its effect is wanted. That makes the test the scheduler, so it can
 * let edits, timers and saves overtake one another in a chosen order. Tests that reach the disk or
 * the validating tool first point HOME and PATH at a temporary directory, since the model's paths
 * and the tool are looked up through them. Small helpers build models, press keys and forge save
 * results.
 */
#include "tui/model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/fileid.h"
#include "runtime/width.h"
#include "tests/fixtures/testenv.h"
#include "tui/draft.h"
#include "tui/draft_journal.h"
#include "tui/profile_read.h"
#include "tui/save.h"

namespace tui {
namespace {

namespace fs = std::filesystem;

// The path does not exist, the profile is empty, there is no load error and there are no checks,
// so tests built on this start clean on the Dashboard with empty lists. The file identity is left
// to its default, which suits tests whose save is not run or is only forged.
Model freshModel() {
  return NewModelFrom("/nonexistent/profile.json", pf::Profile{}, "", {});
}

// Update returns a new model and leaves its receiver alone, so one starting model can be branched
// into several cases. The Command out-parameter is overwritten even when the key yields no
// Command, which lets a variable be reused: after the call it speaks for the last key and not for
// an earlier one.
Model press(const Model& m, const std::string& key, rt::Cmd* cmd = nullptr) {
  auto [next, c] = m.Update(testenv::Key(key));
  if (cmd) *cmd = c;
  return next;
}

// Leaves ticket, content, fileId and backupNote at their defaults. Tests about the order of saves
// or about the dirty marker must set these themselves or go through resultFor, because the model
// compares them with its own state.
saveResultMsg resultOf(std::string output, rt::MaybeError err, bool written, std::uint64_t edits) {
  saveResultMsg result;
  result.output = std::move(output);
  result.err = std::move(err);
  result.written = written;
  result.edits = edits;
  return result;
}

bool isQuit(const rt::Cmd& cmd) {
  return testenv::Yields<rt::QuitMsg>(cmd);
}

// The header line as golden text, read without colours; which tab is drawn as the active
// one (bold white on blue) is asked apart.
const std::string cleanHeader = "   vesk-tui       Dashboard     Editor  ";
// The marker adds two characters after the title and the gap that follows keeps its width, so both
// tab labels move two columns to the right when there are unsaved changes.
const std::string dirtyHeader = "   vesk-tui *       Dashboard     Editor  ";

// Returns a list and not one name so that a view with both tabs highlighted, or with neither,
// fails the comparison instead of passing on the first match.
std::vector<std::string> activeTabs(const std::string& view) {
  std::vector<std::string> active;
  for (const char* label : {"Dashboard", "Editor"}) {
    // The pattern takes in the blue padding on both sides of the label. The word "Dashboard" also
    // stands in the body as a heading, so a search for the bare label would say nothing about
    // which tab is highlighted.
    const std::string drawnActive = testenv::Attrs("{on blue}  {/}{bold white on blue}" +
                                                   std::string(label) + "{/}{on blue}  {/}");
    if (view.find(drawnActive) != std::string::npos) active.push_back(label);
  }
  return active;
}

TEST(ModelView, FirstScreenIsHeaderBodyAndHelpLine) {
  const Model m = freshModel();
  EXPECT_EQ(m.tab, tabDashboard);
  EXPECT_FALSE(m.dirty);
  // The whole screen is spelled out, blank lines included, since the blank line before the last
  // row is what other tests use to find the bottom line. The tab's own hints come first and the
  // global hints end the text without a newline.
  const std::string firstScreen = cleanHeader +
                                  "\n"
                                  "\n"
                                  "Dashboard\n"
                                  "\n"
                                  "\n"
                                  "> Launch scrivlet in sandbox\n"
                                  "  Validate profile\n"
                                  "  Refresh checks\n"
                                  "\n"
                                  "\n"
                                  "  l:launch  v:validate  r:refresh  Tab:editor  ?:help\n"
                                  "\n"
                                  "  q:quit  Tab:switch tabs  ?:help";
  EXPECT_EQ(testenv::StripColours(m.View()), firstScreen);
  EXPECT_EQ(activeTabs(m.View()), std::vector<std::string>{"Dashboard"});
}

// Each hint line shows whole hints only, as many as fit, and always the way to the help.
TEST(ModelView, HintLinesShowWholeHintsAndAlwaysHelp) {
  // At width 40 the Dashboard line takes 30 cells with its help hint, and "r:refresh" with its gap
  // would make 41, so it is left out. The Editor line at the same width comes to exactly 40 and
  // stays. At 20 the sub-tab hint would need 21 cells, yet the shorter "a:add" further on still
  // gets in: a hint that does not fit does not end the search for ones that do.
  const struct {
    int width;
    std::string dashboard, editor, bottom;
  } cases[] = {
      {80, "  l:launch  v:validate  r:refresh  Tab:editor  ?:help",
       "  1-4:sub-tab  <-/->:switch list  a:add  x:remove  enter:edit  ?:help",
       "  q:quit  Tab:switch tabs  ?:help"},
      {60, "  l:launch  v:validate  r:refresh  Tab:editor  ?:help",
       "  1-4:sub-tab  <-/->:switch list  a:add  x:remove  ?:help",
       "  q:quit  Tab:switch tabs  ?:help"},
      {40, "  l:launch  v:validate  ?:help", "  1-4:sub-tab  <-/->:switch list  ?:help",
       "  q:quit  Tab:switch tabs  ?:help"},
      {20, "  l:launch  ?:help", "  a:add  ?:help", "  q:quit  ?:help"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    // The resize comes before the switch to the Editor, so the Editor line below is drawn at the
    // same width without a second event.
    const Model dashboard = freshModel().Update(rt::ResizeEvent{c.width, 24}).first;
    const std::vector<std::string> shown = testenv::Lines(testenv::StripColours(dashboard.View()));
    ASSERT_GE(shown.size(), 3U);
    // The tab's hints are the last row of the body; a blank row and the bottom line follow, which
    // puts them third from the end. The size check above keeps this index from wrapping below
    // zero.
    EXPECT_EQ(shown[shown.size() - 3], c.dashboard);
    EXPECT_EQ(shown.back(), c.bottom);
    const std::vector<std::string> editor =
        testenv::Lines(testenv::StripColours(press(dashboard, "tab").View()));
    ASSERT_GE(editor.size(), 3U);
    EXPECT_EQ(editor[editor.size() - 3], c.editor);
  }
}

TEST(ModelView, ErrorLineWinsOverStatusLine) {
  Model m = freshModel();
  m.statusMsg = "Saving...";
  const std::string status = testenv::Attrs("{bold green}  Saving...{/}");
  // Compares the end of the view with the coloured text, so both the wording and the colour must
  // match and nothing may follow the message. The status stays set when the error is added below,
  // which makes the second check one of precedence and not of replacement.
  EXPECT_EQ(m.View().substr(m.View().size() - status.size()), status);
  m.errMsg = "Save failed: x";
  const std::string error = testenv::Attrs("{bold red}  Save failed: x{/}");
  EXPECT_EQ(m.View().substr(m.View().size() - error.size()), error);
}

TEST(ModelView, ABottomLineWiderThanTheTerminalWrapsInsteadOfLosingItsEnd) {
  Model m = freshModel().Update(rt::ResizeEvent{30, 24}).first;
  m.errMsg = "Profile not loaded: /home/someone/.config/vesk/profiles/x.json: line 5, column 39";
  const std::string view = m.View();
  // The last blank line parts the body from the bottom line. Searching from the end matters
  // because the body holds blank lines of its own.
  const std::string bottom = view.substr(view.rfind("\n\n") + 2);
  std::string joined;
  size_t start = 0;
  // Splits by hand at newlines and takes the rest of the text as the final piece, since the view
  // does not end in a newline. Width is measured in cells and not in bytes, which is the measure
  // the terminal wraps by.
  while (start < bottom.size()) {
    size_t end = bottom.find('\n', start);
    if (end == std::string::npos) end = bottom.size();
    const std::string line = bottom.substr(start, end - start);
    EXPECT_LE(rt::CellWidth(line), 30) << line;
    // The pieces are joined with nothing between them, so the newline of a wrap cannot hide the
    // phrase searched for below.
    joined += line;
    start = end + 1;
  }
  EXPECT_NE(joined.find("column 39"), std::string::npos) << "the reason stays on screen";

  // Setting the field is enough, as the view is computed from the model's width at the time of
  // drawing. At 200 cells the message fits in one row, so it must come out as a single coloured
  // run with no padding or break.
  m.width = 200;
  EXPECT_EQ(
      m.View().substr(m.View().rfind("\n\n") + 2),
      testenv::Attrs("{bold red}  Profile not loaded: /home/someone/.config/vesk/profiles/x.json: "
                     "line 5, column 39{/}"))
      << "a line that fits is drawn as it is";
}

TEST(ModelView, AHugeBottomLineIsDrawnOnlyAsFarAsTheScreenReaches) {
  // A tool's output of many long lines: bounded by a screen of 30 rows, the screen still
  // shows what it showed when all of it was drawn.
  std::string output;
  // Each line is about 100 cells wide and so takes at least three rows at width 40. The 200 lines
  // need upwards of 600 rows, far beyond the small screen's 30 but well within the tall one's
  // 5000, so the tall model serves as the uncut reference. The closing character is two cells
  // wide, which makes a cut by characters differ from a cut by cells.
  for (int i = 0; i < 200; ++i)
    output += "line " + std::to_string(i) + " " + std::string(90, 'x') + " \u65e5\n";
  Model small = freshModel().Update(rt::ResizeEvent{40, 30}).first;
  Model tall = freshModel().Update(rt::ResizeEvent{40, 5000}).first;
  small.statusMsg = tall.statusMsg = "Saved & validated: " + output;
  // The row count is tested before the next line is read, so at most the given number of rows is
  // kept. The tall view is longer by design, and only the part both screens have can be compared.
  auto firstRows = [](const std::string& view, size_t rows) {
    std::vector<std::string> lines;
    std::istringstream in(view);
    for (std::string line; lines.size() < rows && std::getline(in, line);)
      lines.push_back(line);
    return lines;
  };
  EXPECT_EQ(firstRows(small.View(), 30), firstRows(tall.View(), 30));
  // The same where characters of no width make the screen hold more characters than cells.
  std::string accents;
  // Each "e" is followed by two combining accents, so three characters share one cell. A screen of
  // 40 by 30 holds 1200 cells; 1200 characters of this text would cover only 400 of them, so a
  // bound counted in characters would cut the message too early.
  for (int i = 0; i < 2000; ++i)
    accents += i % 3 == 0 ? "e" : "\u0301";
  small.statusMsg = tall.statusMsg = "Saved & validated: " + accents;
  EXPECT_EQ(firstRows(small.View(), 30), firstRows(tall.View(), 30));

  // However much a tool prints, on either tab, the screen text is no larger than the
  // screen needs.
  std::string lines;
  for (int i = 0; i < 100000; ++i)
    lines += "verdict line " + std::to_string(i) + "\n";
  Model m = freshModel().Update(rt::ResizeEvent{80, 30}).first;
  // Two shapes of flood, each over a million bytes: very many short lines, and one run with no
  // place to break. A bound that counts lines would miss the second, and one that counts only the
  // length of a line would miss the first.
  for (const std::string& flood : {lines, std::string(5000000, 'x')}) {
    m.statusMsg = "Saved & validated: " + flood;
    for (const mainTab tab : {tabDashboard, tabEditor}) {
      m.tab = tab;
      // A screen of 80 by 30 has 2400 cells. The limit leaves several bytes a cell for colour
      // codes and borders, yet is far below the size of either flood, so it fails as soon as the
      // view grows with the message.
      EXPECT_LT(m.View().size(), 16384u) << tab;
    }
  }
}

// On a short screen, 40x12, the body leaves the bottom line on the last row whatever it
// holds, a message over three lines included, and the Dashboard keeps its actions, the one
// under the cursor included, in view.
TEST(ModelView, OnAShortScreenTheBottomLineStaysOnTheLastRow) {
  // Six check rows together with the actions and the hints are more than 12 rows can hold, so the
  // Dashboard has to give something up. The allowed domain does the same service for the network
  // sub-tab, which then has an item to draw.
  std::vector<CheckResult> checks;
  for (const char* label : {"vesk installed", "profile installed", "wrapper installed",
                            "wrapper first on PATH", "scrivlet binary", "velmora credentials"})
    checks.push_back({label, StatusOK, "/a/path"});
  pf::Profile profile;
  profile.Network.AllowDomain = std::vector<std::string>{"example.org"};
  const Model start = NewModelFrom("/nonexistent/profile.json", profile, "", checks)
                          .Update(rt::ResizeEvent{40, 12})
                          .first;
  const std::string helpLine = "  q:quit  Tab:switch tabs  ?:help";
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    std::string status;
    std::string shown;  // a line the screen must hold
    std::string last;   // the last row, without the spaces that fill it
  };
  // The draft notice shows the wrapping at 40 cells. Its first row ends after "10:00" at 37 cells,
  // because " were" would reach 42; the second ends after "tab" at 38; the third is the text
  // expected on the last row. The cursor sits on the last action there, so the body must shrink by
  // two more rows and still keep that action in view.
  const Case cases[] = {
      {"DashboardFirstAction", {}, "", "> Launch scrivlet in sandbox", helpLine},
      {"DashboardLastAction", {"j", "j"}, "", "> Refresh checks", helpLine},
      {"DraftNotice",
       {"j", "j"},
       "Unsaved edits from 2026-12-21 10:00 were kept: press R on the Editor tab to restore "
       "them, D to discard them",
       "> Refresh checks",
       "  to restore them, D to discard them"},
      {"EditorAdding", {"tab", "a"}, "", "│ > > enter value...", helpLine},
      {"NetworkBrowsing", {"tab", "3"}, "", "  Block: no  (b to toggle)", helpLine},
      {"NetworkAdding", {"tab", "3", "a"}, "", "│ Allow Domains (adding)", helpLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model m = start;
    for (const std::string& k : c.keys)
      m = press(m, k);
    // Set after the keys have been pressed, because a key may clear the status line; switching
    // tabs does, for one.
    m.statusMsg = c.status;
    const std::vector<std::string> lines = testenv::Lines(testenv::StripColours(m.View()));
    EXPECT_LE(lines.size(), 12u) << m.View();
    // Cuts the fill spaces before comparing. For a row of spaces alone the search gives npos, and
    // adding one wraps it to zero, so the result is an empty string and not an error.
    EXPECT_EQ(lines.back().substr(0, lines.back().find_last_not_of(' ') + 1), c.last);
    bool found = false;
    // Searching backwards from position zero can match only at the start of the line, which makes
    // this a prefix test: the borders and fill to the right of the wanted text do not matter.
    for (const std::string& line : lines)
      found = found || line.rfind(c.shown, 0) == 0;
    EXPECT_TRUE(found) << testenv::StripColours(m.View());
  }
}

TEST(ModelView, QuittingDrawsNothing) {
  rt::Cmd cmd;
  const Model m = press(freshModel(), "Q", &cmd);
  EXPECT_TRUE(isQuit(cmd));
  EXPECT_EQ(m.View(), "");
}

TEST(ModelKeys, QuitKeysHonourTheUnsavedGuard) {
  for (const std::string key : {"q", "ctrl+c"}) {
    rt::Cmd cmd;
    // A clean model quits on the plain keys at once. The same Command variable is then used for
    // the dirty model, where it must come back empty, so press has to overwrite it even when there
    // is nothing to run.
    Model clean = press(freshModel(), key, &cmd);
    EXPECT_TRUE(clean.quitting) << key;
    EXPECT_TRUE(isQuit(cmd)) << key;

    Model dirty = freshModel();
    // The flag is set directly, with no edit behind it, because the guard is asked about here and
    // not how the flag arises. The older error is there to show that the warning goes to the
    // status field and leaves the error field as it was.
    dirty.dirty = true;
    dirty.errMsg = "Save failed: earlier";
    dirty = press(dirty, key, &cmd);
    EXPECT_FALSE(dirty.quitting) << key;
    EXPECT_FALSE(cmd) << key;
    EXPECT_EQ(dirty.statusMsg, "Unsaved changes! Press Q to force quit, or s to save.");
    EXPECT_EQ(dirty.errMsg, "Save failed: earlier") << "the error line stays on screen";

    dirty = press(dirty, "Q", &cmd);
    EXPECT_TRUE(dirty.quitting);
    EXPECT_TRUE(isQuit(cmd));
  }
}

// Where one key went, seen from the model after it.
enum class Went { typed, toTab, save, quit, warn, switchTab };

// Lets a failed comparison print a word and not an enum's number. The switch has no default, so a
// compiler that warns of unhandled enumerators can point here when one is added; the final return
// serves values outside the enum.
const char* nameOf(Went w) {
  switch (w) {
    case Went::typed:
      return "typed";
    case Went::toTab:
      return "to the tab";
    case Went::save:
      return "save";
    case Went::quit:
      return "quit";
    case Went::warn:
      return "warning";
    case Went::switchTab:
      return "switch tab";
  }
  return "?";
}

// The order of the questions decides the answer. Quitting and a changed tab come first since they
// stand whatever the messages say; a save needs both its status text and a Command, because the
// text alone may remain from an earlier key. What matches nothing counts as gone to the tab, so a
// key that did nothing gets that answer too. The model before the key must not already show the
// unsaved warning, or a key that leaves it in place would be read as having raised it.
Went whereWent(const Model& before, const Model& after, const rt::Cmd& cmd) {
  if (after.quitting) return Went::quit;
  if (after.tab != before.tab) return Went::switchTab;
  if (after.statusMsg == "Saving..." && cmd) return Went::save;
  if (after.statusMsg == "Unsaved changes! Press Q to force quit, or s to save.") {
    return Went::warn;
  }
  const rt::TextInput& input = after.editor.currentList().input;
  // Both conditions are needed: the list must still be taking text after the key, and the text
  // must have changed. A key that closes the input, or moves its cursor, is therefore not counted
  // as typed.
  if (after.editor.currentList().IsEditing() &&
      input.Value() != before.editor.currentList().input.Value()) {
    return Went::typed;
  }
  return Went::toTab;
}

TEST(ModelKeys, WhileAListTakesTextEveryPrintableKeyIsText) {
  Model dashboard = freshModel();
  Model dirtyDashboard = freshModel();
  dirtyDashboard.dirty = true;
  // An item added: the lists are unsaved.
  const Model browsing = testenv::Press(freshModel(), {"tab", "a", "l", "enter"});
  // Starts from the browsing model, so one item is already in the list and the model is dirty.
  // That is why ctrl+c warns in this state as well, though the text in the input belongs to no
  // list yet.
  const Model adding = press(browsing, "a");
  ASSERT_TRUE(adding.editor.currentList().IsEditing());
  struct Case {
    const char* state;
    // A reference, so the table copies no model; the models named in it are locals declared above
    // and outlive the loop.
    const Model& model;
    std::string key;
    Went want;
  };
  // The same letter changes its meaning with the state: "s" is left to a clean Dashboard, saves on
  // a dirty one and in a list being browsed, and is plain text while an item is typed. Control
  // keys and tab keep their global meaning even then, which is the way to save or leave without
  // closing the input. The two-byte key is one accented letter and must arrive as a single key.
  const Case cases[] = {
      {"dashboard", dashboard, "s", Went::toTab},
      {"dashboard", dashboard, "ctrl+s", Went::toTab},
      {"dashboard", dashboard, "q", Went::quit},
      {"dashboard", dashboard, "Q", Went::quit},
      {"dashboard", dashboard, "ctrl+c", Went::quit},
      {"dashboard", dashboard, "tab", Went::switchTab},
      {"dirty dashboard", dirtyDashboard, "q", Went::warn},
      {"dirty dashboard", dirtyDashboard, "ctrl+c", Went::warn},
      {"dirty dashboard", dirtyDashboard, "Q", Went::quit},
      {"dirty dashboard", dirtyDashboard, "s", Went::save},
      {"dirty dashboard", dirtyDashboard, "ctrl+s", Went::save},
      {"browsing", browsing, "s", Went::save},
      {"browsing", browsing, "ctrl+s", Went::save},
      {"browsing", browsing, "q", Went::warn},
      {"browsing", browsing, "ctrl+c", Went::warn},
      {"browsing", browsing, "Q", Went::quit},
      {"browsing", browsing, "tab", Went::switchTab},
      {"browsing", browsing, "x", Went::toTab},
      {"adding", adding, "s", Went::typed},
      {"adding", adding, "q", Went::typed},
      {"adding", adding, "Q", Went::typed},
      {"adding", adding, "S", Went::typed},
      {"adding", adding, " ", Went::typed},
      {"adding", adding, "\xc3\xa9", Went::typed},
      {"adding", adding, "ctrl+s", Went::save},
      {"adding", adding, "ctrl+c", Went::warn},
      {"adding", adding, "tab", Went::switchTab},
      {"adding", adding, "alt+Q", Went::typed},
  };
  for (const Case& c : cases) {
    rt::Cmd cmd;
    const Model after = press(c.model, c.key, &cmd);
    EXPECT_STREQ(nameOf(whereWent(c.model, after, cmd)), nameOf(c.want))
        << "\"" << c.key << "\" " << c.state;
    // Only keys that reach the editor are edits.
    const bool toEditor =
        c.model.tab == tabEditor && (c.want == Went::typed || c.want == Went::toTab);
    // The counter goes up by one for a key handed to the Editor, whether or not it alters a list,
    // and stays put for global keys. It is thus no measure of unsaved changes. "x" while browsing
    // adds one, "ctrl+s" while adding adds none, and Dashboard keys add none.
    EXPECT_EQ(after.edits, c.model.edits + (toEditor ? 1 : 0)) << "\"" << c.key << "\" " << c.state;
  }
}

// A paste goes only to the input being typed into; anywhere else it does nothing but say
// so, and none of it acts as a key ("q" quits nothing, "s" saves nothing, "x" removes
// nothing).
TEST(ModelPaste, OnlyAnInputTakesAPasteAndElsewhereItIsIgnoredAloud) {
  // Made of letters that are keys elsewhere: quit, save, remove, forced quit and the changes view.
  // If any of it were fed through the key handling, the checks on quitting, content or open views
  // would show it.
  const rt::PasteEvent paste{"qsx\nQd"};
  const std::string ignored = "Paste ignored: press a to add an item";
  Model browsing = press(press(freshModel(), "tab"), "a");
  browsing = press(press(press(browsing, "l"), "s"), "enter");
  ASSERT_FALSE(browsing.editor.TakingText());
  const Model helpOpen = press(browsing, "?");
  Model failed = browsing;
  failed.errMsg = "Save failed: disk full";
  // The first entry binds a temporary to the reference member. Brace initialisation of an
  // aggregate extends the temporary's life to that of the array; giving this struct a constructor
  // would end that and leave the reference dangling.
  const struct {
    const char* name;
    const Model& model;
  } cases[] = {{"dashboard", freshModel()},
               {"browsing", browsing},
               {"help panel open", helpOpen},
               {"an error on the bottom line", failed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [after, cmd] = c.model.Update(paste);
    EXPECT_FALSE(cmd);
    EXPECT_FALSE(after.quitting);
    EXPECT_EQ(after.dirty, c.model.dirty);
    EXPECT_EQ(after.edits, c.model.edits);
    EXPECT_EQ(after.help.open, c.model.help.open);
    // Compared by content as well as by the dirty flag, since the browsing model is dirty from the
    // start and a lost or added item would not change its flag.
    EXPECT_EQ(after.editor.Content(), c.model.editor.Content());
    const std::vector<std::string> lines = testenv::Lines(testenv::StripColours(after.View()));
    // In the last case the error field is set too, and the notice must still be the line drawn. An
    // ignored paste therefore takes the bottom line for a moment without wiping the error, which
    // the next key brings back.
    EXPECT_EQ(lines.back(), "  " + ignored);
  }
  // The error comes back with the next key.
  const Model afterError = press(failed.Update(paste).first, "j");
  EXPECT_EQ(testenv::Lines(testenv::StripColours(afterError.View())).back(),
            "  Save failed: disk full");

  // While a list is adding, the lines are its items, one edit, and nothing is saved.
  const Model adding = press(browsing, "a");
  auto [added, cmd] = adding.Update(paste);
  // The pasted text is split at its newline and both parts become items behind the existing "ls",
  // with no enter needed. Two items are added, yet the counter below rises by one, because the
  // paste is handled as one event.
  EXPECT_EQ(added.editor.lists[rowCommandsAllow].items,
            pf::TextList(std::vector<std::string>{"ls", "qsx", "Qd"}));
  EXPECT_TRUE(added.dirty);
  EXPECT_EQ(added.edits, adding.edits + 1);
  EXPECT_NE(added.statusMsg, "Saving...");
  EXPECT_FALSE(added.quitting);
}

TEST(ModelKeys, CtrlSSavesTheListsAsTheyStandAndTheListKeepsTakingText) {
  Model m = press(freshModel(), "tab");
  for (const std::string key : {"a", "l", "s", "enter", "a", "Q", "s"})
    m = press(m, key);
  // The save Command is asked for but not run: what is checked is the state the key leaves behind.
  // Pressing ctrl+s copies the lists into the model's profile at once, so the profile can be read
  // here without any file being written.
  rt::Cmd save;
  m = press(m, "ctrl+s", &save);
  ASSERT_TRUE(save);
  EXPECT_EQ(m.statusMsg, "Saving...");
  EXPECT_EQ(m.profile.Commands.Allow, (std::vector<std::string>{"ls"}))
      << "the text being typed is in no list";
  EXPECT_TRUE(m.editor.currentList().IsEditing());
  // The confirmed item went into the profile, while "Q" and "s" typed after the second "a" stay in
  // the open input. Saving neither confirms nor drops text in progress.
  EXPECT_EQ(m.editor.currentList().input.Value(), "Qs");
}

TEST(ModelKeys, TabSwitchesAndClearsBothLinesButNotDirty) {
  Model m = freshModel();
  m.statusMsg = "s";
  m.errMsg = "e";
  // One switch must clear both fields. Clearing only the one drawn would let the other come to
  // light on the new tab, as the error hides the status while both are set.
  m = press(m, "tab");
  EXPECT_EQ(m.tab, tabEditor);
  EXPECT_EQ(m.statusMsg, "");
  EXPECT_EQ(m.errMsg, "");
  m = press(m, "tab");
  EXPECT_EQ(m.tab, tabDashboard);
  EXPECT_FALSE(m.dirty) << "switching tabs is no change";
}

// The title's " *" and the quit warning say exactly whether the lists or the block switch
// differ from the file as last loaded or saved: a key or Message that changes nothing leaves
// them as they were, an undo back to the saved state takes them away.
TEST(ModelDirty, TheMarkerSaysWhetherTheListsDifferFromTheFile) {
  // The directory is declared before the variables that point into it, and locals are destroyed in
  // reverse order, so the variables go first and the directory last.
  testenv::TempDir home;
  const testenv::ScopedEnv homeVar("HOME", home.Path());
  const testenv::ScopedEnv pathVar("PATH", testenv::StandInBin());
  const std::string file = ".config/vesk/profiles/scrivlet-velmora.json";
  struct Case {
    const char* name;
    // Keys by name; "<done>" finishes the oldest save in flight and "<done-newest>" the
    // newest, "<blink>" is the cursor's timer, "<checks>" a Dashboard result.
    std::vector<std::string> steps;
    bool dirty;
    bool invalid = false;  // the tool finds the profile invalid
  };
  // Traced for "undone past the save": the file starts as npm and make, "y" is added and saved,
  // then the undo takes "y" away again, so the lists equal the old file but not the new one and
  // the marker must show. "That edit undone" is the reverse: the removal made while the save ran
  // leaves the lists different, and undoing it brings them back to what was written.
  const Case cases[] = {
      {"loaded", {}, false},
      {"moving", {"j", "G", "g", "k", "end", "home"}, false},
      {"sub-tabs and lists", {"2", "right", "left", "3", "4", "1"}, false},
      {"an input opened and cancelled", {"a", "esc", "enter", "esc"}, false},
      {"text typed, not yet confirmed", {"a", "y"}, false},
      {"an item confirmed unchanged", {"enter", "enter"}, false},
      {"the cursor's blinking", {"a", "<blink>", "esc", "<blink>"}, false},
      {"a Dashboard result", {"<checks>"}, false},
      {"an item removed", {"x"}, true},
      {"undone", {"x", "u"}, false},
      {"redone", {"x", "u", "ctrl+r"}, true},
      {"the block switch", {"3", "b"}, true},
      {"the block switch back", {"3", "b", "b"}, false},
      {"saved", {"a", "y", "enter", "s", "<done>"}, false},
      {"saved while the cursor blinks",
       {"a", "y", "enter", "s", "<blink>", "<done>", "<blink>"},
       false},
      {"saved, though found invalid", {"a", "y", "enter", "s", "<done>"}, false, true},
      {"moved while saving", {"a", "y", "enter", "s", "j", "<done>"}, false},
      {"an edit while saving", {"a", "y", "enter", "s", "x", "<done>"}, true},
      {"that edit undone", {"a", "y", "enter", "s", "x", "<done>", "u"}, false},
      {"undone past the save", {"a", "y", "enter", "s", "<done>", "u"}, true},
      {"the first of two saves", {"a", "y", "enter", "s", "x", "s", "<done>"}, true},
      {"both saves", {"a", "y", "enter", "s", "x", "s", "<done>", "<done>"}, false},
      {"the newer save reports first",
       {"a", "y", "enter", "s", "x", "s", "<done-newest>", "<done>"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written afresh for each case, because the saves of the case before have changed it. The
    // profile handed to the model below repeats these contents by hand and must be kept in step
    // with them.
    const std::string path = home.File(file, "{\"commands\": {\"allow\": [\"npm\", \"make\"]}}");
    const testenv::ScopedEnv exitVar("VESK_STUB_EXIT", c.invalid ? "1" : "");
    pf::Profile read;
    read.Commands.Allow = std::vector<std::string>{"npm", "make"};
    // The identity is taken right after the file is written, so that the first save finds the file
    // unchanged since it was read and is not refused as an outside change. The model is then moved
    // to the Editor, where the steps begin.
    Model m = press(NewModelFrom(path, read, "", {}, rt::IdentityOf(path)), "tab");
    // Holds the save Commands that have been asked for and not yet run, oldest first. Nothing is
    // written when "s" is pressed in a step; the file changes and the result arrives together at
    // the matching done step, which is how an edit gets in between.
    std::vector<rt::Cmd> saves;
    for (const std::string& step : c.steps) {
      if (step == "<done>" || step == "<done-newest>") {
        ASSERT_FALSE(saves.empty());
        const auto at = step == "<done>" ? saves.begin() : saves.end() - 1;
        // Copied out before the erase, which invalidates the iterator and destroys the element it
        // points to.
        const rt::Cmd save = *at;
        saves.erase(at);
        m = m.Update(save()).first;
      } else if (step == "<blink>") {
        m = m.Update(rt::BlinkMsg{1, 1}).first;
      } else if (step == "<checks>") {
        m = m.Update(checksDoneMsg{{CheckResult{"x", StatusOK, "y"}}}).first;
      } else {
        rt::Cmd cmd;
        m = press(m, step, &cmd);
        // Only the Command of "s" is kept. Others, such as a cursor timer, are dropped unrun, and
        // the steps deliver their Messages by name where a case needs them.
        if (step == "s") saves.push_back(cmd);
      }
    }
    // The flag is checked in three ways: the field itself, the star in the title, and the quit
    // guard. A marker that was drawn from something other than the field would pass the first
    // check and fail one of the others.
    EXPECT_EQ(m.dirty, c.dirty);
    EXPECT_EQ(testenv::Lines(testenv::StripColours(m.View())).front(),
              c.dirty ? dirtyHeader : cleanHeader);
    const Model quit = press(m, "ctrl+c");  // "q" would be text while an item is typed
    EXPECT_EQ(quit.quitting, !c.dirty);
    EXPECT_EQ(quit.statusMsg == "Unsaved changes! Press Q to force quit, or s to save.", c.dirty);
  }
}

// In the help panel and the changes view the top-level keys mean what they mean on the tab
// beneath: "q" and ctrl+c quit or warn, "Q" quits, tab closes the view and switches, ctrl+s
// saves where saving is; "?" opens the help over the changes view.
TEST(ModelViews, ViewsKeepTheGlobalKeys) {
  const Model clean = freshModel();
  // Ends with a second tab and so stands on the Dashboard like the clean model. One more tab in
  // the loop then puts either of them on the Editor.
  const Model edited = testenv::Press(freshModel(), {"tab", "a", "x", "enter", "tab"});
  ASSERT_TRUE(edited.dirty);
  enum class Open { help, changes };
  struct Case {
    const char* name;
    Open view;
    bool onEditor;
    bool dirty;
    std::string key;
    Went want;
    bool viewOpen;  // the view (or the help over it) after the key, unless it quit
  };
  // A save closes the changes view but leaves the help open, which the two ctrl+s rows show. On a
  // clean Dashboard ctrl+s saves nothing and falls to the tab, and the help stays. A warning
  // leaves the view as it was, since nothing has been decided yet.
  const Case cases[] = {
      {"help, Dashboard", Open::help, false, false, "q", Went::quit, false},
      {"help, Dashboard", Open::help, false, false, "ctrl+c", Went::quit, false},
      {"help, Dashboard", Open::help, false, true, "q", Went::warn, true},
      {"help, Dashboard", Open::help, false, false, "Q", Went::quit, false},
      {"help, Dashboard", Open::help, false, false, "tab", Went::switchTab, false},
      {"help, Dashboard", Open::help, false, false, "ctrl+s", Went::toTab, true},
      {"help, Dashboard", Open::help, false, true, "ctrl+s", Went::save, true},
      {"help, Editor", Open::help, true, true, "ctrl+s", Went::save, true},
      {"help, Editor", Open::help, true, true, "ctrl+c", Went::warn, true},
      {"help, Editor", Open::help, true, false, "tab", Went::switchTab, false},
      {"changes", Open::changes, true, false, "q", Went::quit, false},
      {"changes", Open::changes, true, true, "q", Went::warn, true},
      {"changes", Open::changes, true, true, "ctrl+c", Went::warn, true},
      {"changes", Open::changes, true, true, "Q", Went::quit, false},
      {"changes", Open::changes, true, true, "tab", Went::switchTab, false},
      {"changes", Open::changes, true, true, "ctrl+s", Went::save, false},
      {"changes", Open::changes, true, true, "?", Went::toTab, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.dirty ? ", unsaved" : "") + ": " + c.key);
    Model m = c.dirty ? edited : clean;
    if (c.onEditor) m = press(m, "tab");
    // "d" opens the changes view from the Editor, so the changes cases all set onEditor; the
    // assertion that follows stops a case whose view did not open from testing the bare tab.
    m = press(m, c.view == Open::help ? "?" : "d");
    ASSERT_TRUE(c.view == Open::help ? m.help.open : m.changes.open);
    rt::Cmd cmd;
    const Model after = press(m, c.key, &cmd);
    EXPECT_STREQ(nameOf(whereWent(m, after, cmd)), nameOf(c.want));
    // Once the model is quitting nothing is drawn, so whether a view counts as open has no meaning
    // and the table's value is not compared.
    if (!after.quitting) {
      EXPECT_EQ(after.help.open || after.changes.open, c.viewOpen);
    }
    if (c.key == "?") {
      EXPECT_TRUE(after.help.open);
      EXPECT_TRUE(press(after, "esc").changes.open) << "the view is there once the help closes";
    }
  }
}

TEST(ModelKeys, ADashboardResultOnTheEditorTabGoesToTheEditor) {
  Model other = press(freshModel(), "tab");
  other = other.Update(checksDoneMsg{{CheckResult{"x", StatusOK, "y"}}}).first;
  EXPECT_TRUE(other.dashboard.checks.empty()) << "it never reaches the dashboard";
  EXPECT_EQ(activeTabs(other.View()), std::vector<std::string>{"Editor"});
}

TEST(ModelKeys, DashboardKeysDoNotMarkDirtyAndSGoesToTheDashboard) {
  Model m = freshModel();
  rt::Cmd cmd;
  // With nothing unsaved, "s" is handed to the Dashboard. The key table above has the other half:
  // once the model is dirty, the same key on the same tab saves.
  m = press(m, "s", &cmd);
  EXPECT_FALSE(m.dirty);
  EXPECT_EQ(m.statusMsg, "") << "no save from the dashboard";
}

TEST(ModelKeys, ResizeChangesNoLineAndNoFlag) {
  Model m = freshModel();
  m.statusMsg = "kept";
  // A resize passes through Update like a key does, but unlike the tab key it must leave a message
  // standing, or text would vanish while someone drags the window's edge.
  auto [next, cmd] = m.Update(rt::ResizeEvent{100, 30});
  EXPECT_FALSE(cmd);
  EXPECT_FALSE(next.dirty);
  EXPECT_EQ(next.statusMsg, "kept");
  EXPECT_EQ(next.height, 30);
  Model onEditor = press(freshModel(), "tab");
  EXPECT_FALSE(onEditor.Update(rt::ResizeEvent{80, 24}).first.dirty);
}

// A save's result as the save Command of m's state would yield it.
saveResultMsg resultFor(const Model& m, std::uint64_t ticket, std::string output = "",
                        rt::MaybeError err = std::nullopt, bool written = true) {
  // Takes the edit count and the content from the model as it is at this moment, so it must be
  // called where the real save would have been asked for, before any further edit. The ticket is
  // given by hand and must rise with the order of the saves, since the model uses it to tell an
  // older result from a newer one.
  saveResultMsg result = resultOf(std::move(output), std::move(err), written, m.edits);
  result.ticket = ticket;
  result.content = m.editor.Content();
  return result;
}

TEST(ModelSaveResult, EachOutcomeHasItsLineAndAWrittenFileClearsDirty) {
  Model m = testenv::Press(freshModel(), {"tab", "a", "x", "enter"});
  ASSERT_TRUE(m.dirty);
  // Both lines hold old text, so the table can show what an outcome replaces. Success clears the
  // old error. A failure sets the error and leaves "Saving..." in the status field, where it is
  // not seen because the error line is drawn in its place.
  m.errMsg = "old";
  m.statusMsg = "Saving...";
  struct Case {
    const char* name;
    saveResultMsg result;
    bool dirty;
    std::string status, error;
  };
  // Whether the file was written decides the marker, and the error decides the wording. A written
  // file that fails validation therefore clears the marker and still reports an error, while a
  // failed write keeps the marker. Each case starts from the same model, as Update does not alter
  // it.
  const Case cases[] = {
      {"valid", resultFor(m, 1), false, "Saved & validated: ", ""},
      {"valid with output", resultFor(m, 1, "fine"), false, "Saved & validated: fine", ""},
      // The file holds the lists: nothing is unsaved, whatever the tool thinks of them.
      {"written, invalid", resultFor(m, 1, "bad list\nline 2", rt::Error{"validation failed"}),
       false, "Saving...", "Saved, but validation failed: bad list\nline 2"},
      {"not written", resultFor(m, 1, "", rt::Error{"open /p.json: permission denied"}, false),
       true, "Saving...", "Save failed: open /p.json: permission denied"},
  };
  for (const Case& c : cases) {
    const Model next = m.Update(c.result).first;
    EXPECT_EQ(next.dirty, c.dirty) << c.name;
    EXPECT_EQ(next.statusMsg, c.status) << c.name;
    EXPECT_EQ(next.errMsg, c.error) << c.name;
  }
}

TEST(ModelSaveResult, ASaveOvertakenByEditsLeavesThemMarked) {
  Model m = testenv::Press(freshModel(), {"tab", "a", "x", "enter"});
  m = press(m, "s");
  // Captured before the next key on purpose: this result holds the list with "x" in it. The key
  // that follows removes that item, so the second result holds an empty list and a higher edit
  // count.
  const saveResultMsg first = resultFor(m, 1);
  m = press(m, "x");  // an edit while the first save runs
  m = press(m, "s");
  const saveResultMsg second = resultFor(m, 2);
  ASSERT_NE(first.edits, second.edits);

  // After the first result the file counts as holding "x" while the list is empty, so the marker
  // stays. The second result carries the content the list has now and clears it.
  Model firstDone = m.Update(first).first;
  EXPECT_TRUE(firstDone.dirty) << "the edit after the first save is not in its file";
  EXPECT_EQ(firstDone.View().find(" vesk-tui * ") != std::string::npos, true);
  EXPECT_FALSE(press(firstDone, "q").quitting) << "so q still warns";
  EXPECT_FALSE(firstDone.Update(second).first.dirty) << "the second save holds every edit";
  // The cursor's blinking is no edit: a save it overtakes still clears the marker.
  Model blinked = m.Update(rt::BlinkMsg{1, 1}).first.Update(rt::BlinkStartMsg{}).first;
  EXPECT_TRUE(blinked.dirty);
  EXPECT_FALSE(blinked.Update(second).first.dirty);
  // Results come in the order the saves finish: the later one first, then the earlier.
  Model secondFirst = m.Update(second).first;
  EXPECT_FALSE(secondFirst.dirty);
  // Ticket 1 arrives after ticket 2. Taking its content as the file's would make the empty list
  // look unsaved again, so the late result must leave the known state as it is.
  EXPECT_FALSE(secondFirst.Update(first).first.dirty) << "an older result sets no marker";
}

TEST(ModelSaveResult, AWrittenSaveTidiesTheBackupsOnceItHasRepliedAndThatIsNoEdit) {
  Model m = testenv::Press(freshModel(), {"tab", "a", "x", "enter"});
  m = press(m, "s");
  // The result is shown in the same Update that hands out the tidying Command, so the user sees
  // the outcome without waiting for old backups to be dealt with. The Command has to be run for
  // the Message to appear.
  const auto [saved, tidy] = m.Update(resultFor(m, 1));
  EXPECT_EQ(saved.statusMsg, "Saved & validated: ");
  EXPECT_TRUE(testenv::Yields<BackupsTidiedMsg>(tidy));
  const rt::Cmd none = m.Update(resultFor(m, 1, "", rt::Error{"open /p: no space"}, false)).second;
  EXPECT_FALSE(none) << "a save that wrote nothing made no backup to tidy after";
  // Its Msg is no keystroke: the edits a save took along still count as saved.
  const Model after = saved.Update(BackupsTidiedMsg{}).first;
  // If this Message counted as an edit, the counter would move on after a save and the model would
  // no longer match what the save reported.
  EXPECT_EQ(after.edits, saved.edits);
  EXPECT_FALSE(after.dirty);
  EXPECT_EQ(after.statusMsg, saved.statusMsg);
}

TEST(ModelSaveResult, OutsideTextCannotReachTheTerminalRaw) {
  // The bytes form a terminal control sequence that sets the window title. One result succeeds and
  // one fails, so the text passes through the status line in the first case and the error line in
  // the second; both have to clean it.
  const saveResultMsg results[] = {
      resultOf("ok\x1b]0;title\x07", std::nullopt, true, 0),
      resultOf("bad\x1b]0;title\x07", rt::Error{"validation failed"}, true, 0),
  };
  for (const saveResultMsg& result : results) {
    const Model m = freshModel().Update(result).first;
    // Looks for the escape character followed by "]0" and not for the escape alone, because the
    // view is full of escapes of its own for colours. The second check makes sure the message was
    // not simply dropped.
    EXPECT_EQ(m.View().find('\x1b' + std::string("]0")), std::string::npos) << result.output;
    EXPECT_NE(m.View().find("title"), std::string::npos) << "the text is shown, made safe";
  }
}

// A message lasts as long as it is true, and says a reason once.
TEST(ModelMessages, LastAsLongAsTheyAreTrue) {
  const std::string noMatch = "  No item matches zzz";
  const Model searched =
      press(testenv::Type(testenv::Press(freshModel(), {"tab", "/"}), "zzz"), "enter");
  // Reads the last row with colours stripped. When neither message field has text, that row is the
  // global help line, which the loop below takes as the sign that the message is gone.
  const auto bottom = [](const Model& m) {
    return testenv::Lines(testenv::StripColours(m.View())).back();
  };
  ASSERT_EQ(bottom(searched), noMatch);
  const struct {
    const char* name;
    std::vector<std::string> keys;
  } after[] = {
      {"a move", {"j"}},
      {"the changes view", {"d"}},
      {"the changes view and its esc", {"d", "esc"}},
      {"the help", {"?"}},
      {"the other tab and back", {"tab", "tab"}},
  };
  for (const auto& c : after) {
    SCOPED_TRACE(c.name);
    // Each key sequence starts again from the searched model. The row with two tabs ends on the
    // same tab it began on, so a message kept for each tab would come back and fail here.
    EXPECT_EQ(bottom(testenv::Press(searched, c.keys)), "  q:quit  Tab:switch tabs  ?:help");
  }

  // A backup that failed for the reason the save failed is not told of again.
  const struct {
    // In the first row the note repeats the save's own error and must be left out; in the second
    // the two differ, so the note follows in brackets. The comparison is between the whole texts,
    // hence the full paths in both.
    std::string err, backupNote, want;
  } saves[] = {
      {"open /p: not a regular file", "open /p: not a regular file",
       "Save failed: open /p: not a regular file"},
      {"write /p: no space left on device", "mkdir /h/.local/state: read-only file system",
       "Save failed: write /p: no space left on device (backup not kept: mkdir /h/.local/state: "
       "read-only file system)"},
  };
  for (const auto& c : saves) {
    SCOPED_TRACE(c.err);
    saveResultMsg result = resultOf("", rt::Error{c.err}, false, 0);
    result.backupNote = c.backupNote;
    EXPECT_EQ(freshModel().Update(result).first.errMsg, c.want);
  }
}

TEST(ModelSave, SKeySyncsAndSavesACopyOfItsOwnState) {
  testenv::TempDir dir;
  const std::string path = dir.At("p.json");
  // The file does not exist yet, and no identity is passed, so the save creates it. The model is
  // clean as well: on the Editor "s" saves without waiting for a change.
  Model m = press(NewModelFrom(path, pf::Profile{}, "", {}), "tab");
  rt::Cmd save;
  m = press(m, "s", &save);
  ASSERT_TRUE(save);
  EXPECT_EQ(m.statusMsg, "Saving...");
  EXPECT_FALSE(m.dirty) << "s itself is a global key, not an edit";
  EXPECT_TRUE(m.profile.Env.SetVars.has_value()) << "the sync gives set_vars a present map";

  // Change the model's profile after the command was made: the save must not see it.
  m.profile.Meta.Name = "changed later";
  // The variable is set inside the lambda so that PATH is changed just while the save runs. With
  // no tool to be found, validation fails after the write, which is why the checks below expect an
  // error and a written file together.
  const rt::Msg result = [&] {
    testenv::ScopedEnv noTool("PATH", "");
    return save();
  }();
  const auto* saved = rt::MsgAs<saveResultMsg>(result);
  ASSERT_NE(saved, nullptr);
  ASSERT_TRUE(saved->err);
  EXPECT_EQ(saved->err->message, "validation failed") << "no vesk on PATH";
  EXPECT_TRUE(saved->written);
  EXPECT_EQ(saved->edits, m.edits);
  // The expected text is built by encoding a profile with nothing but an empty set_vars map. It
  // differs from a default profile by the map the sync put there, and it lacks the name given to
  // the model later, which shows that the Command carries its own copy.
  EXPECT_EQ(testenv::ReadFile(path), pf::EncodeProfile([] {
              pf::Profile p;
              p.Env.SetVars.emplace();
              return p;
            }()));
}

TEST(ModelSave, WriteFailureIsShownAndValidationSkipped) {
  // The parent directory is missing, so the write fails when the file is opened. The empty output
  // below then shows that the tool was not asked about a file that was not written.
  Model m = press(NewModelFrom("/nonexistent-dir/p.json", pf::Profile{}, "", {}), "tab");
  rt::Cmd save;
  m = press(m, "s", &save);
  const rt::Msg result = save();
  const auto* saved = rt::MsgAs<saveResultMsg>(result);
  ASSERT_NE(saved, nullptr);
  ASSERT_TRUE(saved->err);
  EXPECT_EQ(saved->err->message, "open /nonexistent-dir/p.json: no such file or directory");
  EXPECT_EQ(saved->output, "");
  EXPECT_FALSE(saved->written);
}

TEST(ModelSave, AProfileThatFailedToLoadIsNeverReplacedWhileItExists) {
  testenv::TempDir dir;
  const std::string path = dir.At("p.json");
  // Valid but for the comma before the last brace. Counting from one, the comma is column 26 and
  // the brace column 27, the place named in the load error that is passed to the model by hand.
  const std::string broken = "{\"meta\": {\"name\": \"mine\"},}";
  std::ofstream(path) << broken;
  Model m = NewModelFrom(path, pf::Profile{}, "line 1, column 27: trailing comma", {});
  EXPECT_EQ(m.errMsg, "Profile not loaded: line 1, column 27: trailing comma");

  m = press(m, "tab");
  rt::Cmd save;
  // The model returned by the key is dropped and only the Command kept, so the same model can ask
  // again after the file has been removed. Whether to refuse is decided when the Command runs, by
  // looking at the disk; the load error is still set the second time.
  press(m, "s", &save);
  const rt::Msg result = save();
  const auto* refused = rt::MsgAs<saveResultMsg>(result);
  ASSERT_NE(refused, nullptr);
  ASSERT_TRUE(refused->err);
  EXPECT_NE(refused->err->message.find("could not be read at start"), std::string::npos);
  EXPECT_EQ(testenv::ReadFile(path), broken);

  fs::remove(path);
  press(m, "s", &save);
  save();
  EXPECT_TRUE(fs::exists(path)) << "once the file is gone a save creates it";
}

// A profile file that could not be read stays visible as such: the profile check fails
// with the reason, also after a refresh, and the Editor says why its lists are empty.
TEST(ModelSave, AProfileThatCannotBeReadStaysVisible) {
  const std::vector<CheckResult> checks = {
      {"vesk installed", StatusOK, "/usr/bin/vesk"},
      {"profile installed", StatusOK, "/h/p.json (2026-12-21)"}};
  const std::string reason = "line 1, column 27: trailing comma";
  // The checks say the file is installed, which is true, but the load error must win in that one
  // row. The refresh below delivers the same good result again to show that the override is
  // applied to results as they come in and not just at the start.
  const Model m = NewModelFrom("/h/p.json", pf::Profile{}, reason, checks)
                      .Update(rt::ResizeEvent{60, 24})
                      .first;
  const CheckResult unreadable{"profile installed", StatusFail,
                               "cannot be read: line 1, column 27: trailing comma"};
  EXPECT_EQ(m.dashboard.checks[1], unreadable);
  EXPECT_EQ(m.dashboard.checks[0], checks[0]);
  const Model refreshed = m.Update(checksDoneMsg{checks}).first;
  EXPECT_EQ(refreshed.dashboard.checks[1], unreadable) << "a refresh finds the file, not a profile";

  const std::vector<std::string> editor =
      testenv::Lines(testenv::StripColours(press(m, "tab").View()));
  ASSERT_GE(editor.size(), 8U);
  // At 60 cells the first row of the notice ends after "trailing", exactly at the edge, so
  // "comma." opens the next row. A blank row and the top border of the first list follow.
  EXPECT_EQ(std::vector<std::string>(editor.begin() + 4, editor.begin() + 8),
            (std::vector<std::string>{
                "  The profile could not be read: line 1, column 27: trailing",
                "  comma. Saves are refused until it can be read.", "", "╭─────────────╮"}));
  EXPECT_LE(editor.size(), 24U) << "the notice takes its rows from the list";

  const Model read = NewModelFrom("/h/p.json", pf::Profile{}, "", checks);
  EXPECT_EQ(read.dashboard.checks, checks);
  EXPECT_EQ(testenv::StripColours(press(read, "tab").View()).find("could not be read"),
            std::string::npos);
}

// Runs a save Command and hands its result to the model, as the runtime would.
Model finishSave(const Model& m, const rt::Cmd& save) {
  // Runs the Command on the spot and drops whatever follow-up Command Update returns, so the
  // tidying of backups does not happen in these tests. Callers pass the variable that press fills
  // in the same expression. This works since it is taken by reference: press has finished before
  // the body reads it, whereas a parameter by value could be copied while still empty.
  return m.Update(save()).first;
}

TEST(ModelSave, AnOutsideChangeIsRefusedOnceAndTheNextSaveReplacesIt) {
  testenv::TempDir home;
  const testenv::ScopedEnv homeVar("HOME", home.Path());
  const testenv::ScopedEnv pathVar("PATH", testenv::StandInBin());
  const std::string path =
      home.File(".config/vesk/profiles/scrivlet-velmora.json", "{\"meta\": {\"name\": \"read\"}}");
  pf::Profile read;
  read.Meta.Name = "read";
  // The identity stands for the file as it was read. The overwrite below gives the path other
  // contents behind the model's back, and the save has to notice that by comparing the two.
  Model m = press(NewModelFrom(path, read, "", {}, rt::IdentityOf(path)), "tab");
  m = press(press(press(m, "a"), "x"), "enter");

  const std::string theirs = "{\"meta\": {\"name\": \"another editor's\"}}";
  home.File(".config/vesk/profiles/scrivlet-velmora.json", theirs);
  rt::Cmd save;
  m = finishSave(press(m, "s", &save), save);
  EXPECT_EQ(m.errMsg, "Save failed: " + path +
                          " was changed by another program since it was read; save again to "
                          "replace it");
  EXPECT_TRUE(m.dirty);
  EXPECT_EQ(testenv::ReadFile(path), theirs) << "nothing written";

  // Nothing happened in between but the refusal, so the same key now means consent: the file is
  // replaced, and the other program's version goes to the backups first.
  m = finishSave(press(m, "s", &save), save);
  EXPECT_EQ(m.statusMsg, "Saved & validated: profile scrivlet-velmora is valid");
  EXPECT_EQ(m.errMsg, "");
  EXPECT_FALSE(m.dirty);
  EXPECT_NE(testenv::ReadFile(path).find("\"x\""), std::string::npos) << "ours now";
  const std::string backups = home.At(".local/state/vesk-tui/backups");
  ASSERT_TRUE(fs::exists(backups));
  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(backups))
    kept.push_back(testenv::ReadFile(entry.path()));
  EXPECT_EQ(kept, std::vector<std::string>{theirs}) << "the replaced file, byte for byte";

  // Our own save is no outside change: the next one goes through.
  m = finishSave(press(press(m, "j"), "s", &save), save);
  // The key before this save moved the cursor and changed no list, so the model was clean and
  // still saved. It must not be refused: after a save of its own the model has to know the new
  // file, or its own write would look like another program's.
  EXPECT_EQ(m.errMsg, "");
  EXPECT_EQ(m.statusMsg, "Saved & validated: profile scrivlet-velmora is valid");
}

TEST(ModelSave, TheNewestSaveToReportTellsWhatTheFileIsAndBackupTroubleIsShown) {
  Model m = freshModel();
  // Two existing files that differ by inode alone, which is enough to tell which result the model
  // believed.
  rt::FileIdentity older, newer;
  older.exists = newer.exists = true;
  older.inode = 1;
  newer.inode = 2;
  saveResultMsg second = resultOf("", std::nullopt, true, 0);
  // The tickets give the order in which the saves were asked for, and the Updates below deliver
  // them the other way round. The model must go by the ticket: result 2 sets the identity and
  // result 1, coming later, must not set it back.
  second.ticket = 2;
  second.fileId = newer;
  saveResultMsg first = second;
  first.ticket = 1;
  first.fileId = older;
  m = m.Update(second).first.Update(first).first;
  EXPECT_EQ(m.fileId, newer) << "an older save reporting late does not count";
  // Has the highest ticket but leaves fileId unset, so being newest is not enough: a result
  // without an identity must leave the known one in place.
  saveResultMsg blind = resultOf("", std::nullopt, true, 0);
  blind.ticket = 3;  // superseded: it saw nothing
  EXPECT_EQ(m.Update(blind).first.fileId, newer);

  struct Case {
    saveResultMsg result;
    std::string status, error;
  };
  const std::string note = " (backup not kept: mkdir /h/.local/state: read-only file system)";
  // The same note is added to each outcome, and it is appended to whichever line the outcome uses.
  // None of the three errors equals the note, so the rule that drops a repeated reason does not
  // come into play.
  const Case cases[] = {
      {resultOf("fine", std::nullopt, true, 0), "Saved & validated: fine" + note, ""},
      {resultOf("bad", rt::Error{"validation failed"}, true, 0), "",
       "Saved, but validation failed: bad" + note},
      {resultOf("", rt::Error{"write /p: no space left on device"}, false, 0), "",
       "Save failed: write /p: no space left on device" + note},
  };
  for (const Case& c : cases) {
    saveResultMsg result = c.result;
    result.backupNote = "mkdir /h/.local/state: read-only file system";
    const Model next = freshModel().Update(result).first;
    EXPECT_EQ(next.statusMsg, c.status);
    EXPECT_EQ(next.errMsg, c.error);
  }
}

// The model of a start once its read of the profile and then what the start found beside it
// have come, as the runtime delivers them.
Model started() {
  // The profile's path is worked out from the environment here, so callers must set HOME before
  // they call this; changing it afterwards would leave the model with the old path.
  Model m = NewModel();
  const rt::Cmd read = m.Init();
  if (!read) return m;
  // The lists arrive in the first Update, whose Command then looks for drafts and interrupted
  // rewrites. When there is no such Command the listed model is already complete.
  auto [listed, findings] = m.Update(read());
  return findings ? listed.Update(findings()).first : listed;
}

// The first frame does not wait for the profile: the Editor says it is being read and its
// keys wait (only there) until the read comes, which fills the lists or tells why not, the
// save's refusal of an unreadable file included.
TEST(ModelStart, TheEditorWaitsForTheProfileReadAfterTheFirstFrame) {
  // In the second file the closing brace is the 15th character and stands where a value or the end
  // of the list was due, hence column 15 in the error. The home directory is known only at run
  // time, so the expected text carries a placeholder that the loop fills in.
  const struct {
    const char* file;
    const char* shown;   // a line of the Editor once read
    const char* errMsg;  // the bottom line's error then
  } cases[] = {
      {"{\"commands\": {\"allow\": [\"ls\", \"git\"]}}", "│ > ls        │", ""},
      {"{\"commands\": [}", "  The profile could not be read:",
       "Profile not loaded: {HOME}/.config/vesk/profiles/scrivlet-velmora.json: line 1, column "
       "15: expected a value or \"]\", found \"}\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    testenv::TempDir home;
    const testenv::ScopedEnv homeVar("HOME", home.Path());
    const testenv::ScopedEnv pathVar("PATH", "");
    const std::string path = home.File(".config/vesk/profiles/scrivlet-velmora.json", c.file);
    Model m = NewModel();
    EXPECT_FALSE(m.HoldsInput()) << "the Dashboard's keys do not wait";
    m = press(m, "tab");
    EXPECT_TRUE(m.HoldsInput());
    const std::string waiting = testenv::StripColours(m.View());
    EXPECT_NE(waiting.find("\n  Reading the profile...\n"), std::string::npos) << waiting;
    EXPECT_EQ(waiting.find("ls"), std::string::npos);

    const rt::Cmd read = m.Init();
    ASSERT_TRUE(read);
    rt::Cmd findings;
    // The right side is computed in full before the assignment, so the model can be both the one
    // asked and the one replaced. The tie keeps the follow-up Command, which has still to be run.
    std::tie(m, findings) = m.Update(read());
    EXPECT_FALSE(m.dirty);
    const std::string shown = testenv::StripColours(m.View());
    EXPECT_EQ(shown.find("Reading the profile"), std::string::npos);
    EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
    // The lists are shown before the drafts are looked for, and the keys wait for those.
    ASSERT_TRUE(findings);
    // Two waits follow each other: first for the lists, then for this session's draft. Letting
    // keys through between them would allow a change that no draft could record.
    EXPECT_TRUE(m.HoldsInput());
    m = m.Update(findings()).first;
    EXPECT_FALSE(m.HoldsInput());
    std::string errMsg = c.errMsg;
    if (const size_t at = errMsg.find("{HOME}"); at != std::string::npos) {
      errMsg.replace(at, 6, home.Path());
    }
    EXPECT_EQ(m.errMsg, errMsg);

    rt::Cmd save;
    m = finishSave(press(m, "s", &save), save);
    // The last operand tests the first character of the expected error, so it is true just for the
    // broken file. The readable one also ends in an error, as there is no tool on PATH, but with a
    // different text.
    EXPECT_EQ(m.errMsg.find("could not be read at start") != std::string::npos, *c.errMsg != 0)
        << m.errMsg;
  }
}

// What the start finds beside the profile comes after its lists: the first frame with the
// lists shows neither an earlier session's draft nor an interrupted rewrite, and this
// session has no draft of its own yet, so the Editor's keys still wait. Once the findings
// come, both are offered, and the first change is kept in this session's own draft.
TEST(ModelStart, TheDraftsAndAnInterruptedRewriteAreOfferedAfterTheLists) {
  testenv::TempDir home;
  const testenv::ScopedEnv homeVar("HOME", home.Path());
  // Unset so that the state directory falls under the temporary HOME. The test writes its rewrite
  // record to .local/state there and would look in the wrong place if the variable were inherited.
  const testenv::ScopedEnv stateVar("XDG_STATE_HOME", std::nullopt);
  const testenv::ScopedEnv pathVar("PATH", "");
  const std::string path = home.File(".config/vesk/profiles/scrivlet-velmora.json",
                                     "{\"commands\": {\"allow\": [\"ls\", \"git\"]}}");
  EditorContent kept;
  kept.lists[rowCommandsAllow] = pf::TextList({"kept"});
  {
    // An earlier session that ended with its edits in its draft.
    rt::Result<std::shared_ptr<DraftStore>> earlier = DraftStore::Open(DraftDir(), {});
    ASSERT_TRUE(earlier.Ok());
    // The store goes out of scope at the closing brace while its draft stays on disk, which is how
    // a session that ended with unsaved edits looks to the next one.
    ASSERT_EQ(earlier.Value()->Write(earlier.Value()->NextTicket(), kept), std::nullopt);
  }
  const std::string backup = home.File("copy.json", "{}");
  // The record is a heading line followed by two paths, each ended by a NUL. The NULs are appended
  // as characters: a string literal holding just a NUL would add nothing, as appending stops at
  // the first one.
  home.File(".local/state/vesk-tui/scrivlet-velmora.rewrite",
            std::string("vesk-tui rewrite 1\n") + path + '\0' + backup + '\0');

  Model m = press(NewModel(), "tab");
  rt::Cmd findings;
  std::tie(m, findings) = m.Update(m.Init()());
  ASSERT_TRUE(findings);
  const std::string lists = testenv::StripColours(m.View());
  EXPECT_NE(lists.find("> ls"), std::string::npos) << lists;
  EXPECT_EQ(lists.find("interrupted"), std::string::npos) << lists;
  EXPECT_FALSE(m.editor.draft);
  EXPECT_FALSE(m.interrupted);
  // The three fields must be empty together at this point. The lists are on screen already, and
  // holding the input closes the gap until a draft store exists.
  EXPECT_FALSE(m.drafts);
  EXPECT_TRUE(m.HoldsInput()) << "no key may change the lists before a draft is taken";

  m = m.Update(findings()).first;
  EXPECT_FALSE(m.HoldsInput());
  EXPECT_EQ(m.editor.draft, kept);
  EXPECT_EQ(m.interrupted, (pf::RewriteRecord{path, backup}));
  // Compared as a prefix, since other text may follow the notice on the same line.
  EXPECT_EQ(m.errMsg.rfind(InterruptedNotice(*m.interrupted), 0), 0u) << m.errMsg;
  ASSERT_TRUE(m.drafts);
  EXPECT_EQ(*m.draftsAtExit, m.drafts);

  rt::Cmd tick;
  m = press(m, "x", &tick);
  // Looks at what the Command holds and does not run it, as running a timer would make the test
  // wait. The due Message is then delivered by hand on the next step.
  ASSERT_TRUE(tick && tick.target<rt::Tick>()) << "the change waits for the draft's timer";
  auto [due, write] = m.Update(DraftTickMsg{});
  ASSERT_TRUE(write);
  EXPECT_FALSE(std::any_cast<DraftWrittenMsg>(write()).err);
  const std::string draftPath = due.drafts->Path();
  const rt::Result<DecodedDraft> draft =
      DecodeJournal(testenv::ReadFile(draftPath), [&](const DraftBase&) {
        // The journal records changes against a base, which the decoder asks for through this
        // callback. The base lies beside the draft under the same name, with the last six
        // characters replaced by ".base". A base that cannot be loaded is passed on as the error,
        // so the assertion below reports the reason.
        const std::string base = draftPath.substr(0, draftPath.size() - 6) + ".base";
        rt::Result<pf::Profile> p = pf::LoadProfile(base);
        if (!p.Ok()) return rt::Result<EditorContent>(p.Err());
        return rt::Result<EditorContent>(NewEditorModel(p.Value()).Content());
      });
  ASSERT_TRUE(draft.Ok()) << draft.Err().message;
  // The file held "ls" and "git" and "x" removed the item under the cursor, the first. The earlier
  // session's "kept" must not turn up here: its draft was offered but not restored, and this
  // session writes to a draft of its own.
  EXPECT_EQ(draft.Value().content.lists[rowCommandsAllow], pf::TextList({"git"}));
}

// The start's read yields the lists, whose Message carries the Command of the findings,
// alike for a small file and for a large one, whose read runs on a thread of its own from
// the start; a read never asked for is let go of without waiting on its Messages.
TEST(ModelStart, TheStartsReadYieldsTheListsAndThenItsFindingsWhateverTheFilesSize) {
  for (const int items : {2, 60000}) {
    SCOPED_TRACE(items);
    testenv::TempDir home;
    const testenv::ScopedEnv homeVar("HOME", home.Path());
    const testenv::ScopedEnv stateVar("XDG_STATE_HOME", std::nullopt);
    pf::Profile profile;
    profile.Commands.Allow = testenv::Numbered(items);
    const std::string path =
        home.File(".config/vesk/profiles/scrivlet-velmora.json", pf::EncodeProfile(profile));
    // Guards the test's own setup. The two sizes are meant to fall on either side of 1 MiB, so the
    // comparison is true when the small file is below it and the large one at or above it. If the
    // encoding became more compact, the large case could slip under without anyone noticing.
    ASSERT_EQ(items > 2, std::filesystem::file_size(path) >= (1u << 20));
    const auto saves = std::make_shared<SaveQueue>("");
    // The Command is destroyed at the end of this statement without having been called. For the
    // large file its read may already be running, and the test must get past this line without
    // hanging.
    ReadProfileBegunCmd(path, saves);  // dropped at once

    const rt::Msg lists = ReadProfileBegunCmd(path, saves)();
    // The pointer form of any_cast gives null for another type, so a wrong Message fails the
    // assertion below and throws nothing. It points into the Message, which therefore has to stay
    // in a named variable.
    const auto* read = std::any_cast<ProfileReadMsg>(&lists);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->atStart);
    EXPECT_EQ(read->loadError, "");
    EXPECT_EQ(read->editor.lists[rowCommandsAllow].items.size(), static_cast<size_t>(items));
    ASSERT_TRUE(read->findings);
    const rt::Msg findings = read->findings();
    const auto* found = std::any_cast<StartFindingsMsg>(&findings);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->draftsError, "");
    ASSERT_TRUE(found->drafts);
    // The separator is part of the prefix, so a sibling directory whose name merely begins the
    // same way would not pass.
    EXPECT_EQ(found->drafts->Path().rfind(DraftDir() + "/", 0), 0u) << found->drafts->Path();
    EXPECT_FALSE(found->scan.kept);
    EXPECT_FALSE(found->interrupted);
  }
}

// A profile that could not be read is looked at again at the next refresh, or at a save
// refused for it; once it can be read, "L" loads it off the UI thread (its keys wait
// meanwhile) and saves are no longer refused. Before that "L" is no key.
TEST(ModelStart, AMendedProfileIsNoticedAndLLoadsIt) {
  for (const bool bySave : {false, true}) {
    SCOPED_TRACE(bySave ? "noticed by a save" : "noticed by a refresh");
    testenv::TempDir home;
    const testenv::ScopedEnv homeVar("HOME", home.Path());
    const testenv::ScopedEnv pathVar("PATH", "");
    const std::string path =
        home.File(".config/vesk/profiles/scrivlet-velmora.json", "{\"commands\": [}");
    Model m = started();
    ASSERT_FALSE(m.loadError.empty());
    rt::Cmd cmd;
    m = press(m, "L", &cmd);
    EXPECT_FALSE(cmd || m.reading) << "nothing to load yet";

    // Looked at again while still broken: no offer.
    auto [refreshed, probe] = m.Update(checksDoneMsg{m.dashboard.checks});
    // A refresh of the checks is what triggers the second look, though the checks passed in are
    // the model's own. The look itself is a Command, so the file is read when the probe runs and
    // not inside Update.
    ASSERT_TRUE(probe);
    m = refreshed.Update(probe()).first;
    EXPECT_FALSE(m.readableAgain);

    // The stream is a temporary and closes at the end of the statement, so the whole text is on
    // disk before the next look at the file.
    std::ofstream(path) << "{\"commands\": {\"allow\": [\"ls\"]}}";
    if (bySave) {
      m = press(press(m, "tab"), "s", &cmd);
      // The save Command is refused, and that result hands back the same kind of probe as a
      // refresh does. From here on both ways join, except that this one stands on the Editor and
      // the other on the Dashboard.
      std::tie(m, probe) = m.Update(cmd());
      EXPECT_NE(m.errMsg.find("could not be read at start"), std::string::npos) << m.errMsg;
    } else {
      std::tie(m, probe) = m.Update(checksDoneMsg{m.dashboard.checks});
    }
    ASSERT_TRUE(probe);
    m = m.Update(probe()).first;
    EXPECT_EQ(m.errMsg, "The profile can be read now: press L to load it");
    EXPECT_NE(testenv::StripColours(m.View()).find("press L to load it"), std::string::npos);

    m = press(m, "L", &cmd);
    ASSERT_TRUE(cmd);
    EXPECT_EQ(m.HoldsInput(), bySave) << "on the Editor its keys wait for the read";
    rt::Cmd recheck;
    // Loading replaces the lists and clears both the load error and the offer to load. The checks
    // run again because the profile row was showing the load error in place of its own result.
    std::tie(m, recheck) = m.Update(cmd());
    EXPECT_TRUE(recheck) << "the checks run again";
    EXPECT_EQ(m.loadError, "");
    EXPECT_EQ(m.errMsg, "");
    EXPECT_EQ(m.statusMsg, "Loaded " + path);
    ASSERT_EQ(m.editor.lists[rowCommandsAllow].items, pf::TextList({"ls"}));

    if (!bySave) m = press(m, "tab");
    m = press(press(press(m, "a"), "x"), "enter");
    m = finishSave(press(m, "s", &cmd), cmd);
    EXPECT_EQ(m.errMsg, "Saved, but validation failed: ") << "written; no tool to validate it";
    // The loaded "ls" is still there after an item was added and saved, so the save wrote the
    // lists read from the mended file and not the empty ones of the failed start.
    EXPECT_NE(testenv::ReadFile(path).find("\"ls\""), std::string::npos);
  }
}

// A file found readable and broken again before "L" read it: the lists, edits and all,
// stay, and so does the refusal.
TEST(ModelStart, AFileBrokenAgainBeforeLIsNotLoaded) {
  testenv::TempDir home;
  const testenv::ScopedEnv homeVar("HOME", home.Path());
  const testenv::ScopedEnv pathVar("PATH", "");
  const std::string path =
      home.File(".config/vesk/profiles/scrivlet-velmora.json", "{\"commands\": [}");
  Model m = started();
  // An item is added while the file is unreadable. It exists nowhere on disk, which is what makes
  // a failed load afterwards worth testing.
  m = press(press(press(press(m, "tab"), "a"), "x"), "enter");
  std::ofstream(path) << "{}";
  auto [offered, probe] = m.Update(checksDoneMsg{m.dashboard.checks});
  m = offered.Update(probe()).first;
  ASSERT_TRUE(m.readableAgain);
  std::ofstream(path) << "{\"commands\": [}";
  rt::Cmd read;
  // The Command comes from the second key. The first one only warns, as there are unsaved edits to
  // lose; the file has been broken again just before, so the read that follows must fail.
  m = press(press(m, "L"), "L", &read);  // the first says what loading drops
  ASSERT_TRUE(read);
  m = m.Update(read()).first;
  // Both reading flags must be cleared on failure too. If either stayed set, the Editor would go
  // on holding its keys for a read that has already ended.
  EXPECT_FALSE(m.reading || m.editor.reading);
  EXPECT_EQ(m.editor.lists[rowCommandsAllow].items, pf::TextList({"x"}));
  EXPECT_TRUE(m.dirty);
  EXPECT_EQ(m.errMsg.rfind("Profile not loaded: ", 0), 0U) << m.errMsg;
  rt::Cmd save;
  m = finishSave(press(m, "s", &save), save);
  EXPECT_NE(m.errMsg.find("could not be read at start"), std::string::npos) << m.errMsg;
}

TEST(ModelStart, ADanglingLinkIsAMissingFileAndASaveCreatesWhatItNames) {
  testenv::TempDir home;
  const testenv::ScopedEnv homeVar("HOME", home.Path());
  const testenv::ScopedEnv pathVar("PATH", "");
  // Only the directory is made, so the link points to a file that does not exist. The save can
  // then create the target through the link, as the folder it belongs in is there.
  home.Dir("dotfiles");
  const std::string link =
      home.Link(".config/vesk/profiles/scrivlet-velmora.json", home.At("dotfiles/profile.json"));
  Model m = started();
  // The model keeps the link's own path and not the one it leads to, so messages name the path the
  // user knows. The checks below show that the write still lands in the target while the link
  // remains a link.
  EXPECT_EQ(m.profilePath, link);
  EXPECT_EQ(m.errMsg, "") << "nothing to report: the file does not exist yet";

  rt::Cmd save;
  m = press(press(press(press(m, "tab"), "a"), "x"), "enter");
  m = finishSave(press(m, "s", &save), save);
  EXPECT_EQ(m.errMsg, "Saved, but validation failed: ") << "written; no tool to validate it";
  EXPECT_TRUE(fs::is_symlink(link)) << "the link stays";
  EXPECT_NE(testenv::ReadFile(home.At("dotfiles/profile.json")).find("\"x\""), std::string::npos);
}

TEST(ModelStart, WithoutAHomeASaveFailsAtOnceAndWritesNothing) {
  testenv::TempDir work;
  const testenv::ScopedEnv homeVar("HOME", std::nullopt);
  const testenv::ScopedEnv pathVar("PATH", "");
  // Moves into an empty directory, so that a file written under a relative name by mistake would
  // land where the final check looks.
  const testenv::ScopedCwd cwd(work.Path());
  Model m = started();
  EXPECT_EQ(m.profilePath, "");
  EXPECT_EQ(m.errMsg, "");

  rt::Cmd save;
  m = press(press(press(press(m, "tab"), "a"), "x"), "enter");
  m = finishSave(press(m, "s", &save), save);
  EXPECT_EQ(m.errMsg, "Save failed: open : no such file or directory");
  EXPECT_TRUE(fs::is_empty(work.Path()));
}

// The notes of the list shown are computed by a Command, asked for once for each content
// of the lists, and only drawn: they change no list, no unsaved mark and no draft.
TEST(ModelTest, TheEditorsNotesAreAskedForOnceAndOnlyDrawn) {
  testenv::TempDir dir;
  // The directory on PATH is empty, so neither command name can be found and the notes do not
  // depend on what is installed on the machine running the test.
  const testenv::ScopedEnv path("PATH", dir.Dir("bin"));
  pf::Profile profile;
  profile.Commands.Allow = pf::TextList{"gti", "tig"};
  Model m = NewModelFrom("/nonexistent/profile.json", profile, "", {});
  rt::Cmd cmd;
  m = press(m, "j", &cmd);
  EXPECT_FALSE(cmd) << "nothing is asked on the Dashboard";
  m = press(m, "tab", &cmd);
  ASSERT_TRUE(cmd);
  // The result is held back while another key is pressed below, which stands for notes that take
  // some time. In that interval the model must remember that it has already asked.
  const rt::Msg msg = cmd();
  const auto* notes = rt::MsgAs<ItemNotesMsg>(msg);
  ASSERT_NE(notes, nullptr);
  ASSERT_NE(notes->notes, nullptr);
  EXPECT_EQ(*notes->notes, (ItemNotes{{"gti", "not on PATH"}, {"tig", "not on PATH"}}));
  m = press(m, "j", &cmd);
  EXPECT_FALSE(cmd) << "not asked again while they are computed";

  // Taken just before the result is delivered. The flag alone would not show a change that was
  // made and undone, so the counter and the content are compared as well.
  const std::uint64_t edits = m.edits;
  const EditorContent content = m.editor.Content();
  auto [noted, none] = m.Update(msg);
  EXPECT_FALSE(none);
  EXPECT_FALSE(noted.dirty);
  EXPECT_EQ(noted.edits, edits);
  EXPECT_EQ(noted.editor.Content(), content);
  // The cursor is on "tig" because of the "j" pressed while the notes were being computed. The
  // note is drawn behind the item and is no part of its text, as the unchanged content shows.
  EXPECT_NE(testenv::StripColours(noted.View()).find("> tig  not on PATH"), std::string::npos)
      << testenv::StripColours(noted.View());
  // Moving the cursor leaves the lists as they were, so the notes in hand still hold. It also puts
  // the cursor on "gti", the item the next key removes.
  noted = press(noted, "k", &cmd);
  EXPECT_FALSE(cmd) << "not asked again for the same lists";

  // A change asks again, for the lists as they are now.
  noted = press(noted, "x", &cmd);
  ASSERT_TRUE(cmd);
  const rt::Msg again = cmd();
  ASSERT_NE(rt::MsgAs<ItemNotesMsg>(again), nullptr);
  // With "gti" removed only "tig" is left, so the new result must hold that one note. A Command
  // still tied to the earlier lists would return both.
  EXPECT_EQ(*rt::MsgAs<ItemNotesMsg>(again)->notes, (ItemNotes{{"tig", "not on PATH"}}));
}

}  // namespace
}  // namespace tui
