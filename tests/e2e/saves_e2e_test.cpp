// Saves that were asked for are finished, whatever ends the run: the terminal is given
// back at once and the process ends once the file holds the edit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>

#include "tests/e2e/harness.h"

namespace {

using e2e::E2E;

// A profile of about 10 MB: one Commands Allow list whose first item is "/first/item".
std::string largeProfile() {
  std::string p = "{\n  \"commands\": {\n    \"allow\": [\n      \"/first/item\"";
  for (int i = 0; i < 200'000; ++i)
    p += ",\n      \"/usr/local/share/tools/bin/a-tool-" + std::to_string(i) + " --with-flags\"";
  p += "\n    ]\n  }\n}\n";
  return p;
}

TEST(SavesE2E, ASaveAskedForBeforeTheEndIsFinished) {
  struct Case {
    const char* name;
    const char* key;  // the key that ends the run, or none
    int sig;          // else the signal that does
  };
  const Case cases[] = {
      {"Q", "Q", 0},
      {"SIGTERM", nullptr, SIGTERM},
      {"SIGHUP", nullptr, SIGHUP},
      {"SIGINT", nullptr, SIGINT},
  };
  const std::string profile = largeProfile();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    E2E app({.start = false});
    e2e::StartWith(app, profile);
    ASSERT_TRUE(e2e::OpenEditor(app, std::chrono::seconds(20)));
    ASSERT_TRUE(app.WaitFor("> /first/item"));
    app.Key("x");
    ASSERT_TRUE(app.WaitGone("/first/item"));
    app.Key("s");
    if (c.key != nullptr) {
      app.Key(c.key);  // read after the "s", in the order typed
    } else {
      // A signal overtakes keys not yet read: it is sent once the program has taken the "s".
      ASSERT_TRUE(app.WaitFor("Saving..."));
      app.Signal(c.sig);
    }
    EXPECT_TRUE(app.WaitUntil([&] { return !app.AltScreen(); }, "the terminal given back"));
    EXPECT_TRUE(app.ExitsWith(0, std::chrono::seconds(15)));
    const std::string saved = app.ReadFile(e2e::profileFile).value_or("");
    EXPECT_EQ(saved.find("/first/item"), std::string::npos) << "the edit is not in the file";
    EXPECT_NE(saved.find("a-tool-199999 --with-flags"), std::string::npos)
        << "the file is not whole";
  }
}

// FIFOs where the save writes (the backups folder, the rewrite record and its new file)
// never hold the program: the save goes through, keys are answered, and SIGTERM ends the
// run with the terminal given back.
TEST(SavesE2E, FifosWhereTheSaveWritesHoldNothingUp) {
  E2E app({.cols = 200, .start = false});
  app.MakeDir(".local/state/vesk-tui");
  for (const char* fifo : {"backups", "scrivlet-velmora.rewrite", "scrivlet-velmora.rewrite.new"}) {
    const std::string at = app.Home() + "/.local/state/vesk-tui/" + fifo;
    ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0) << at;
  }
  e2e::StartWith(app, "{\"commands\": {\"allow\": [\"one\", \"two\"]}}");
  ASSERT_TRUE(e2e::OpenEditor(app));
  e2e::Press(app, {"x", "s"});
  EXPECT_TRUE(app.WaitFor("Saved & validated"));
  EXPECT_TRUE(app.WaitFor("(backup not kept: link " + app.Home() +
                          "/.local/state/vesk-tui/backups/scrivlet-velmora."));
  EXPECT_TRUE(app.WaitFor("Z.json: not a directory)"));
  app.Key("a");
  app.Type("three");
  app.Key("enter");
  EXPECT_TRUE(app.WaitFor("> three")) << "keys are answered";
  app.Signal(SIGTERM);
  EXPECT_TRUE(app.ExitsWith(0));
  EXPECT_FALSE(app.AltScreen());
  EXPECT_FALSE(e2e::RawMode(app));
  EXPECT_EQ(app.ReadFile(e2e::profileFile).value_or("").find("\"one\""), std::string::npos);
}

// A start after an in-place rewrite was cut short (the profile torn, its record and its
// copy left as the rewrite wrote them) says so on its first screen, and "P" puts the copy
// back with a save's care and reads it into the Editor.
TEST(SavesE2E, AnInterruptedRewriteIsToldOfAtStartAndPPutsTheCopyBack) {
  E2E app({.cols = 200, .start = false});
  const std::string kept = "{\n  \"commands\": {\n    \"allow\": [\"kept-item\"]\n  }\n}\n";
  const std::string backupFile =
      ".local/state/vesk-tui/backups/scrivlet-velmora.20261221T113527.123456Z.json";
  app.WriteFile(backupFile, kept, 0600);
  const std::string path = app.Home() + "/" + e2e::profileFile;
  const std::string backup = app.Home() + "/" + backupFile;
  app.WriteFile(".local/state/vesk-tui/scrivlet-velmora.rewrite",
                std::string("vesk-tui rewrite 1\n") + path + '\0' + backup + '\0', 0600);
  e2e::StartWith(app, "{\n  \"comm");  // cut short
  ASSERT_TRUE(app.WaitFor("The last save of " + path + " was interrupted; its previous bytes"));
  EXPECT_TRUE(app.WaitFor("press P to put them back"));
  app.Key("?");
  EXPECT_TRUE(app.WaitFor("put back the profile's previous bytes: the last save was cut short"));
  app.Key("esc");
  ASSERT_TRUE(app.WaitGone("? or esc to close"));

  app.Key("P");
  EXPECT_TRUE(app.WaitFor("Put back " + path + " from " + backup));
  EXPECT_EQ(app.ReadFile(e2e::profileFile), kept);
  EXPECT_FALSE(app.ReadFile(".local/state/vesk-tui/scrivlet-velmora.rewrite"))
      << "the record is gone once the copy is back";
  app.Key("tab");
  EXPECT_TRUE(app.WaitFor("> kept-item")) << "the Editor reads the file put back";
  // The guard of a file that did not load is lifted: a save goes through.
  app.Key("x");
  app.Key("s");
  EXPECT_TRUE(app.WaitFor("Saved & validated"));
  app.Key("Q");
  EXPECT_TRUE(app.ExitsWith(0));
  EXPECT_EQ(app.ReadFile(e2e::profileFile).value_or("").find("kept-item"), std::string::npos);
}

}  // namespace
