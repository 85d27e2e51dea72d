// Overlapping saves: each writes its own state, and the file always ends with the latest.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "runtime/path.h"
#include "tests/fixtures/testenv.h"
#include "tui/save.h"

namespace tui {
namespace {

namespace fs = std::filesystem;

class OverlappingSaves : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vesk-save-XXXXXX";
    dir = mkdtemp(tmpl);
    fs::create_directories(dir + "/bin");
    // A validator slow enough that the saves overlap.
    const std::string vesk = dir + "/bin/vesk";
    std::ofstream(vesk) << "#!/bin/sh\n/bin/sleep 0.2\necho \"valid $*\"\n";
    fs::permissions(vesk, fs::perms::owner_all);
    oldPath = rt::GetEnv("PATH").value_or("");
    setenv("PATH", (dir + "/bin").c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", oldPath.c_str(), 1);
    fs::remove_all(dir);
  }
  std::string dir;
  std::string oldPath;
};

TEST_F(OverlappingSaves, TheFileEndsWithTheLastStateAndIsAlwaysWhole) {
  const std::string path = dir + "/profile.json";
  auto queue = std::make_shared<SaveQueue>("");
  constexpr int saves = 12;

  std::vector<rt::Cmd> cmds;
  std::vector<pf::Profile> states;
  for (int i = 0; i < saves; ++i) {
    pf::Profile p;
    p.Meta.Name = "state " + std::to_string(i);
    p.Commands.Allow = std::vector<std::string>(static_cast<size_t>(200 + i), "item");
    states.push_back(p);
    cmds.push_back(saveAndValidateCmd(queue, path, p));
  }

  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread watcher([&] {
    while (!done) {
      const std::string bytes = testenv::ReadFile(path);
      if (!bytes.empty() && !pf::DecodeProfile(bytes).Ok()) ++torn;
    }
  });

  // Start them in reverse so the older ones tend to reach the writer last.
  std::vector<std::thread> runners;
  std::vector<rt::Msg> results(saves);
  for (int i = saves - 1; i >= 0; --i) {
    runners.emplace_back(
        [&, i] { results[static_cast<size_t>(i)] = cmds[static_cast<size_t>(i)](); });
  }
  for (auto& t : runners)
    t.join();
  done = true;
  watcher.join();

  EXPECT_EQ(torn.load(), 0) << "a reader saw a partly written document";
  EXPECT_EQ(testenv::ReadFile(path), pf::EncodeProfile(states.back()));
  for (const rt::Msg& msg : results) {
    const auto* r = rt::MsgAs<saveResultMsg>(msg);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->err) << r->err->message;
    EXPECT_EQ(r->output, "valid profile validate scrivlet-velmora");
  }
}

}  // namespace
}  // namespace tui
