// Undo and redo in a real terminal: a removal taken back and done again, across a save.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

using e2e::E2E;

TEST(UndoE2E, UndoneRemovalIsBackUnderTheCursorAndRedoTakesItAgain) {
  E2E app({.start = false});
  e2e::StartWith(app, "{\"commands\": {\"allow\": [\"ls\", \"git\", \"make\"]}}");
  ASSERT_TRUE(e2e::OpenEditor(app));
  app.Key("j");
  app.Key("x");
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "  ls", "> make"}));
  app.Key("2");
  ASSERT_TRUE(app.WaitFor("Allow (1/4)"));
  app.Key("u");
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "  ls", "> git", "  make"}));
  app.Key("ctrl+r");
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "  ls", "> make"}));
  app.Key("u");
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "  ls", "> git", "  make"}));
  // The history survives a save: the saved file holds the item, and undo still works.
  app.Key("s");
  ASSERT_TRUE(app.WaitFor("Saved & validated"));
  app.Key("x");
  app.Key("u");
  ASSERT_TRUE(e2e::WaitList(app, {"Allow (1/2)", "  ls", "> git", "  make"}));
}

}  // namespace
