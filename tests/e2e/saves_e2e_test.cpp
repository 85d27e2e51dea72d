// Saves that were asked for are finished, whatever ends the run: the terminal is given
// back at once and the process ends once the file holds the edit.
#include <gtest/gtest.h>
#include <signal.h>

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

}  // namespace
