/*
 * Sets XDG_STATE_HOME and HOME case by case and compares the folder tui::StateDir derives from
 * them, and a path tui::InStateDir builds inside it, with the expected strings.
 */
#include "tui/state.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/fixtures/testenv.h"

namespace {

TEST(StateTest, XdgStateHomeWhenAbsoluteElseTheHomesStateFolder) {
  const struct {
    std::optional<std::string> stateHome, home;
    std::string want;
  } cases[] = {
      {std::nullopt, "/home/u", "/home/u/.local/state/vesk-tui"},
      {"/var/state/u/", "/home/u", "/var/state/u/vesk-tui"},
      {"/var/state/u", std::nullopt, "/var/state/u/vesk-tui"},
      // Empty or relative is as if unset.
      {"", "/home/u", "/home/u/.local/state/vesk-tui"},
      {"state", "/home/u", "/home/u/.local/state/vesk-tui"},
      {"./state", "/home/u", "/home/u/.local/state/vesk-tui"},
      {"~/state", "/home/u", "/home/u/.local/state/vesk-tui"},
      // Neither names a folder: there is none.
      {std::nullopt, std::nullopt, ""},
      {"relative", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("XDG_STATE_HOME=" + c.stateHome.value_or("(unset)") +
                 " HOME=" + c.home.value_or("(unset)"));
    // An empty optional stands for an unset variable, which the table keeps apart from one set to
    // "".
    testenv::ScopedEnv stateHome("XDG_STATE_HOME", c.stateHome);
    testenv::ScopedEnv home("HOME", c.home);
    EXPECT_EQ(tui::StateDir(), c.want);
    // With no state folder the result must stay empty: plain joining would give "/backups", at the
    // root of the file system.
    EXPECT_EQ(tui::InStateDir("backups"), c.want.empty() ? "" : c.want + "/backups");
  }
}

}  // namespace
