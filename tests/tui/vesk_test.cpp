// The sandbox tool's invocations, against the stand-in tool and scripts of the test's own.
#include "tui/vesk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>

#include "tests/fixtures/testenv.h"

namespace tui {
namespace {

using testenv::ScopedEnv;

const std::string standInBin = testenv::StandInBin();

class VeskTest : public ::testing::Test, protected testenv::StandInHome {};

TEST_F(VeskTest, FoundThroughTheSearchPathOnly) {
  EXPECT_EQ(FindVesk(), standInBin + "/vesk");
  // Without an execute bit this file must be passed over, so the search goes on to the next folder
  // in the list.
  dir.File("noexec/vesk", "", 0644);
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {dir.Dir("empty"), std::nullopt},
      {dir.At("noexec") + ":" + standInBin, standInBin + "/vesk"},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [pathList, want] : cases) {
    ScopedEnv p("PATH", pathList);
    EXPECT_EQ(FindVesk(), want) << pathList.value_or("(unset)");
  }
}

TEST_F(VeskTest, ValidationCapturesBothStreamsInOrder) {
  // The middle line goes to stderr, so the expected text only comes out if both streams are
  // gathered in the order written. The last newline is not part of the output.
  dir.Script("tools/vesk", "echo one; echo two >&2; echo three");
  ScopedEnv p("PATH", dir.At("tools"));
  const ValidationRun run = RunValidation();
  EXPECT_EQ(run.output, "one\ntwo\nthree");
  EXPECT_FALSE(run.err);
}

TEST_F(VeskTest, AHungValidationTimesOutAndTakesItsFamilyWithIt) {
  // The second tool ignores SIGTERM, as does the helper it leaves; SIGKILL ends both.
  const std::string helper = dir.At("helper");
  // The first tool prints nothing, so the timeout message stands alone; the second prints a line
  // before it hangs, which must follow the message.
  const std::pair<std::string, std::string> cases[] = {
      {"exec sleep 30", "timed out after 1 s"},
      {"trap '' TERM; echo checking; (trap '' TERM; exec sleep 30) & echo $! > '" + helper +
           "'; while :; do sleep 0.05; done",
       "timed out after 1 s\nchecking"},
  };
  for (const auto& [body, output] : cases) {
    SCOPED_TRACE(body);
    // The script inherits a PATH that holds only the tools folder, so it needs one of its own to
    // find sleep.
    dir.Script("tools/vesk", "PATH=/usr/bin:/bin\n" + body);
    ScopedEnv p("PATH", dir.At("tools"));
    const ValidationRun run = RunValidation(std::chrono::seconds(1));
    EXPECT_EQ(run.output, output);
    ASSERT_TRUE(run.err);
    EXPECT_EQ(run.err->message, "timed out after 1 s");
  }
  // Only the second script writes this file, with the process id of its background helper. The
  // check for empty comes first because std::stoi throws on empty text.
  const std::string pid = testenv::ReadFile(helper);
  ASSERT_FALSE(pid.empty());
  EXPECT_TRUE(testenv::EndsSoon(std::stoi(pid))) << "the helper outlived the timeout";
}

TEST_F(VeskTest, ValidationFailsWithoutATool) {
  ScopedEnv p("PATH", dir.Dir("empty"));
  const ValidationRun run = RunValidation();
  EXPECT_EQ(run.output, "");
  EXPECT_TRUE(run.err);
}

TEST_F(VeskTest, ValidationRefusesAToolFoundOnlyRelativeToTheWorkingDirectory) {
  const std::string marker = dir.At("ran");
  dir.Script("work/vesk", "echo ran >'" + marker + "'; echo valid");
  dir.Script("work/bin/vesk", "echo ran >'" + marker + "'; echo valid");
  testenv::ScopedCwd cwd(dir.At("work"));
  // An empty PATH entry, here before the first colon, means the current directory. Both lists go
  // on to a folder with a usable tool, so the refusal also shows that the search does not fall
  // through to it.
  const std::pair<std::string, std::string> cases[] = {
      {":" + standInBin, "vesk"},
      {"bin:" + standInBin, "bin/vesk"},
  };
  for (const auto& [pathList, found] : cases) {
    ScopedEnv p("PATH", pathList);
    const ValidationRun run = RunValidation();
    EXPECT_EQ(run.output,
              "vesk not run: found only relative to the current directory (" + found + ")");
    EXPECT_TRUE(run.err);
  }
  // Either script would have created the marker, so its absence shows that neither ran, whatever
  // the output said.
  EXPECT_NE(::access(marker.c_str(), F_OK), 0) << "a relative vesk was run";
}

}  // namespace
}  // namespace tui
