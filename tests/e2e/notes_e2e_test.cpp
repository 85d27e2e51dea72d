// The notes beside the Editor's items in a real terminal: what each item points at on this
// machine, drawn dim, following the list and giving way on a narrow screen.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/e2e/harness.h"

namespace {

using e2e::E2E;
using e2e::Rgb;

const Rgb noteColour = Rgb::Hex("#666666");

// The note shown right after item ("item  note"), drawn in the notes' colour while the
// item is not.
testing::AssertionResult notedAs(E2E& app, const std::string& item, const std::string& note) {
  if (testing::AssertionResult shown = app.WaitFor(item + "  " + note); !shown) return shown;
  const auto at = app.Find(item + "  " + note);
  const int noteCol = at->second + static_cast<int>(item.size()) + 2;
  if (app.CellAt(at->first, noteCol).fg != noteColour || app.CellAt(at->first, at->second).fg) {
    return testing::AssertionFailure() << "the note is not drawn dim beside the item\n"
                                       << app.Dump();
  }
  return testing::AssertionSuccess();
}

// No note after item: the cells two past it are blank.
testing::AssertionResult noNote(const E2E& app, const std::string& item) {
  const auto at = app.Find(item);
  if (!at) return testing::AssertionFailure() << item << " is not shown\n" << app.Dump();
  const int after = at->second + static_cast<int>(item.size()) + 2;
  if (const std::string text = app.CellAt(at->first, after).text; !text.empty() && text != " ") {
    return testing::AssertionFailure() << item << " has a note\n" << app.Dump();
  }
  return testing::AssertionSuccess();
}

TEST(NotesE2E, EachListSaysWhatItsItemsPointAtAndSavesThemAsTheyAre) {
  E2E app({.cols = 80, .rows = 24, .start = false});
  app.MakeDir("projects");
  const std::string profile =
      "{\"commands\": {\"allow\": [\"vesk\", \"gti\"]},\n"
      " \"filesystem\": {\"allow\": [\"~/projects\", \"~/projcets\", \"~/*.log\"]},\n"
      " \"network\": {\"allow_domain\": [\"example.com\", \"exa mple.com\"]},\n"
      " \"environment\": {\"set_vars\": {\"GOOD\": \"1\", \"1BAD\": \"x\"}}}\n";
  e2e::StartWith(app, profile);
  ASSERT_TRUE(e2e::OpenEditor(app));

  // The stand-in tool is on PATH; the typo is not.
  EXPECT_TRUE(notedAs(app, "gti", "not on PATH"));
  EXPECT_TRUE(noNote(app, "> vesk"));
  app.Key("2");
  EXPECT_TRUE(notedAs(app, "~/projcets", "missing"));
  EXPECT_TRUE(noNote(app, "~/projects"));
  EXPECT_TRUE(noNote(app, "~/*.log"));
  app.Key("3");
  EXPECT_TRUE(notedAs(app, "exa mple.com", "not a host name"));
  EXPECT_TRUE(noNote(app, "> example.com"));
  app.Key("4");
  EXPECT_TRUE(notedAs(app, "1BAD=x", "not a variable name"));
  EXPECT_TRUE(noNote(app, "GOOD=1"));
  ASSERT_TRUE(e2e::WaitList(app, {"Set Vars (1/2)", "> 1BAD=x", "  GOOD=1"}));

  // Too narrow for the note beside the item: the note goes, the item stays whole.
  app.Resize(24, 24);
  EXPECT_TRUE(app.WaitUntil([&] { return app.Shows("1BAD=x") && !app.Shows("not a var"); },
                            "the item without its note"))
      << app.Dump();
  app.Resize(80, 24);
  EXPECT_TRUE(notedAs(app, "1BAD=x", "not a variable name"));

  // Notes are only drawn: the lists are saved as they are, and nothing counts as unsaved.
  EXPECT_EQ(app.Row(0).find("vesk-tui *"), std::string::npos);
  app.Key("s");
  ASSERT_TRUE(app.WaitFor("Saved & validated"));
  const std::optional<std::string> saved = app.ReadFile(e2e::profileFile);
  ASSERT_TRUE(saved.has_value());
  for (const char* item : {"\"gti\"", "\"~/projcets\"", "\"exa mple.com\"", "\"1BAD\": \"x\""}) {
    EXPECT_NE(saved->find(item), std::string::npos) << item << " in\n" << *saved;
  }
  EXPECT_EQ(saved->find("not on PATH"), std::string::npos);
}

TEST(NotesE2E, NotesFollowALongListAsItScrolls) {
  E2E app({.cols = 80, .rows = 24, .start = false});
  std::string items;
  for (int i = 0; i < 40; ++i)
    items += std::string(i > 0 ? ", " : "") + "\"~/gone-" + std::to_string(i) + "\"";
  e2e::StartWith(app, "{\"filesystem\": {\"allow\": [" + items + "]}}");
  ASSERT_TRUE(e2e::OpenEditor(app));
  app.Key("2");
  EXPECT_TRUE(notedAs(app, "~/gone-0", "missing"));
  app.Key("G");
  EXPECT_TRUE(notedAs(app, "~/gone-39", "missing"));
  EXPECT_TRUE(notedAs(app, "~/gone-38", "missing"));
  app.Key("g");
  EXPECT_TRUE(notedAs(app, "~/gone-0", "missing"));
}

}  // namespace
