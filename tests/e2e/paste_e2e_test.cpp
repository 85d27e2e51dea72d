// Pastes through the real terminal: a bracketed paste is text for the input being typed
// into and never keys, and bracketed paste is on whenever the program holds the terminal.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using e2e::E2E;
using namespace std::chrono_literals;

const std::string ignored = "  Paste ignored: press a to add an item";

std::string bracketed(const std::string& text) {
  return "\x1b[200~" + text + "\x1b[201~";
}

// True when the last bracketed paste switch in what the program wrote turns it on (on) or
// off (!on).
bool pasteModeLast(const E2E& app, bool on) {
  const std::string out = app.Output();
  const size_t lastOn = out.rfind("\x1b[?2004h");
  const size_t lastOff = out.rfind("\x1b[?2004l");
  if (on) return lastOn != std::string::npos && (lastOff == std::string::npos || lastOn > lastOff);
  return lastOff != std::string::npos && (lastOn == std::string::npos || lastOff > lastOn);
}

// The lines pasted while a list is adding are its items, however many; none of their
// letters is a key ("d" opens no changes view, "s" saves nothing, "u" undoes nothing, "x"
// removes nothing), and one "u" takes the whole paste back.
TEST(PasteE2E, PastedLinesAreItemsOneChangeAndNeverKeys) {
  E2E app({.start = false});
  const std::string profile = e2e::ReadFixture("e2e/session.jsonc");
  e2e::StartWith(app, profile);
  ASSERT_TRUE(e2e::OpenEditor(app));
  e2e::Press(app, {"3", "a"});
  ASSERT_TRUE(app.WaitFor("(adding)"));
  app.Send(bracketed("a.example\ndropbox.com\nsub.box.net"));
  ASSERT_TRUE(e2e::WaitList(app, {"Allow Domains", "  example.org", "  old.example", "  a.example",
                                  "  dropbox.com", "> sub.box.net"}));
  EXPECT_FALSE(app.Shows("Saving")) << app.Dump();
  EXPECT_TRUE(e2e::ShowsRow(app, e2e::helpLine)) << app.Dump();
  EXPECT_NE(app.Row(0).find("vesk-tui *"), std::string::npos) << app.Dump();
  EXPECT_EQ(app.ReadFile(e2e::profileFile), profile);

  // The cursor stays inside the list as it stands.
  app.Key("u");
  ASSERT_TRUE(e2e::WaitList(app, {"Allow Domains", "  example.org", "> old.example"}));
  app.Key("ctrl+r");
  ASSERT_TRUE(e2e::WaitList(app, {"Allow Domains", "  example.org", "> old.example", "  a.example",
                                  "  dropbox.com", "  sub.box.net"}));
  app.Key("Q");
  EXPECT_TRUE(app.ExitsWith(0));
  EXPECT_EQ(app.ReadFile(e2e::profileFile), profile) << "nothing was saved";
}

// A paste split across reads, with a pause in it, is still one paste; a paste into the
// search query is text with its line breaks as spaces.
TEST(PasteE2E, ASplitPasteIsOnePasteAndTheSearchTakesItAsText) {
  E2E app({.start = false});
  e2e::StartWith(app, e2e::ReadFixture("e2e/session.jsonc"));
  ASSERT_TRUE(e2e::OpenEditor(app));
  e2e::Press(app, {"3", "a"});
  ASSERT_TRUE(app.WaitFor("(adding)"));
  app.Send("\x1b[200~one.example\nq");
  std::this_thread::sleep_for(300ms);
  app.Send("two.exa");
  std::this_thread::sleep_for(300ms);
  app.Send("mple\x1b[20");
  std::this_thread::sleep_for(100ms);
  app.Send("1~");
  ASSERT_TRUE(e2e::WaitList(
      app, {"Allow Domains", "  example.org", "  old.example", "  one.example", "> qtwo.example"}));

  app.Key("/");
  app.Send(bracketed("old\nex"));
  ASSERT_TRUE(e2e::WaitForRow(app, "  /old ex")) << app.Dump();
  e2e::Press(app, {"ctrl+u"});
  app.Type("old");
  app.Key("enter");
  EXPECT_TRUE(e2e::WaitList(
      app, {"Allow Domains", "  example.org", "> old.example", "  one.example", "  qtwo.example"}));
  app.Key("Q");
  EXPECT_TRUE(app.ExitsWith(0));
}

// Where no input takes text, a paste changes nothing and says so: on the Editor while
// browsing, and on the Dashboard, where its "l" launches nothing and its "q" quits nothing.
TEST(PasteE2E, APasteWhereNoInputTakesTextIsIgnoredAloud) {
  E2E app({.start = false});
  const std::string profile = e2e::ReadFixture("e2e/session.jsonc");
  e2e::StartWith(app, profile);
  ASSERT_TRUE(e2e::WaitForDashboard(app));
  app.Send(bracketed("l\nq\nQ\n"));
  ASSERT_TRUE(e2e::WaitForRow(app, ignored)) << app.Dump();
  EXPECT_TRUE(app.Shows(e2e::dashboardHelp));

  e2e::Press(app, {"tab", "3"});
  ASSERT_TRUE(e2e::WaitList(app, {"Allow Domains", "> example.org", "  old.example"}));
  const std::string title = app.Row(0);
  app.Send(bracketed("xds\nQ"));
  ASSERT_TRUE(e2e::WaitForRow(app, ignored)) << app.Dump();
  EXPECT_TRUE(e2e::WaitList(app, {"Allow Domains", "> example.org", "  old.example"}));
  EXPECT_EQ(app.Row(0), title);
  app.Key("j");
  EXPECT_TRUE(app.WaitGone("Paste ignored"));
  app.Key("Q");
  EXPECT_TRUE(app.ExitsWith(0));
  EXPECT_EQ(app.ReadFile(e2e::profileFile), profile);
}

// Bracketed paste is on from the start and again after the agent, which turned it off,
// and it is off once the program has ended.
TEST(PasteE2E, BracketedPasteIsOnWhileTheProgramHoldsTheTerminal) {
  E2E app({.start = false});
  app.WriteFile(".local/bin/scrivlet", "#!/bin/sh\nprintf '\\033[?2004l'\n", 0755);
  e2e::StartWith(app, e2e::ReadFixture("e2e/session.jsonc"));
  ASSERT_TRUE(e2e::WaitForDashboard(app));
  EXPECT_TRUE(pasteModeLast(app, true));
  app.Key("l");
  ASSERT_TRUE(app.WaitFor("scrivlet exited normally")) << app.Dump();
  EXPECT_TRUE(pasteModeLast(app, true)) << "turned on again after the agent";

  ASSERT_TRUE(e2e::OpenEditor(app));
  e2e::Press(app, {"3", "a"});
  ASSERT_TRUE(app.WaitFor("(adding)"));
  app.Send(bracketed("after.example\n"));
  ASSERT_TRUE(
      e2e::WaitList(app, {"Allow Domains", "  example.org", "  old.example", "> after.example"}));
  app.Key("Q");
  ASSERT_TRUE(app.ExitsWith(0));
  EXPECT_TRUE(pasteModeLast(app, false));
}

}  // namespace
