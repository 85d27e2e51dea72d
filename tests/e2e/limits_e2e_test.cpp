// What the outside world can make the program spend, measured on the running program
// through /proc: threads under a flood of editing keys and under hung tools, memory under
// a flood of tool output, and the children it leaves behind when it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/workers.h"
#include "tests/e2e/harness.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::E2E;

const std::string profileFile = ".config/vesk/profiles/scrivlet-velmora.json";
const std::string dashboardHelp = "l:launch  v:validate  r:refresh  Tab:editor";

// A stand-in tool that answers the version query at once and runs body when asked to
// validate. Its PATH is its own: the program's holds the bin directory only.
std::string veskScript(const std::string& body) {
  return "#!/bin/sh\nPATH=/usr/bin:/bin\n"
         "if [ \"$1\" = --version ]; then echo 'vesk 1.0'; exit 0; fi\n" +
         body + "\n";
}

// The threads of process pid now; 0 once it is gone.
int threadsOf(pid_t pid) {
  std::error_code ec;
  int n = 0;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end;
       !ec && it != end; it.increment(ec))
    ++n;
  return n;
}

// A field of /proc/<pid>/status in kB ("VmHWM"); none when it cannot be read.
std::optional<long> statusKb(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return std::nullopt;
}

// The ids a test's scripts wrote to HOME/pids, one a line; killed when the test ends
// whatever the program did with them.
class Recorded {
 public:
  explicit Recorded(const E2E& app) : app(app) {}
  ~Recorded() {
    for (pid_t pid : Pids())
      ::kill(pid, SIGKILL);
  }
  Recorded(const Recorded&) = delete;
  Recorded& operator=(const Recorded&) = delete;

  std::vector<pid_t> Pids() const {
    std::vector<pid_t> pids;
    std::istringstream in(app.ReadFile("pids").value_or(""));
    for (long pid = 0; in >> pid;)
      pids.push_back(static_cast<pid_t>(pid));
    return pids;
  }
  // How many of them still run (zombies count as gone).
  int Alive() const {
    int n = 0;
    for (pid_t pid : Pids()) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string text;
      if (!std::getline(stat, text)) continue;
      const auto close = text.rfind(')');
      if (close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z') ++n;
    }
    return n;
  }

 private:
  const E2E& app;
};

TEST(LimitsE2E, AFloodOfEditingKeysStartsNoThreads) {
  E2E app({.start = false});
  app.WriteScript("vesk", e2e::ReadFixture("bin/vesk"));
  app.Start();
  ASSERT_TRUE(app.WaitFor(dashboardHelp));
  app.Key("tab");
  ASSERT_TRUE(app.WaitFor("1-4:sub-tab"));
  app.Key("a");
  app.Type("abc");
  ASSERT_TRUE(app.WaitFor("> > abc"));
  const int idle = threadsOf(app.Pid());

  // Every key moves the cursor, so every key restarts the cursor's 530 ms blinking.
  std::string keys;
  for (int i = 0; i < 2000; ++i)
    keys += "\x1b[D\x1b[C";
  app.Send(keys);
  app.Type("Z");
  int most = 0;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!app.Shows("> > abcZ") && std::chrono::steady_clock::now() < deadline) {
    most = std::max(most, threadsOf(app.Pid()));
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(app.WaitFor("> > abcZ"));
  most = std::max(most, threadsOf(app.Pid()));
  EXPECT_LE(most, idle) << "threads while 4,000 editing keys were handled (" << idle
                        << " before them)";
  EXPECT_LE(idle, 3) << "threads of the idle program";
  app.Key("esc");
  app.Key("Q");
  EXPECT_TRUE(app.ExitsWith(0));
}

TEST(LimitsE2E, HungToolsTakeBoundedThreadsAndEndWithTheProgram) {
  // Each validation hangs, and leaves a helper of its own holding its output. Both ignore
  // the hang-up that the end of the terminal's session leader (here the program itself)
  // sends, as they would never get one where the program runs under a shell.
  constexpr int presses = 40;
  E2E app({.start = false});
  Recorded recorded(app);
  app.WriteScript("vesk", veskScript("trap '' HUP\nsleep 300 &\necho $! >> \"$HOME/pids\"\n"
                                     "echo $$ >> \"$HOME/pids\"\nexec sleep 300"));
  app.WriteFile(profileFile, "{}");
  app.Start();
  ASSERT_TRUE(app.WaitFor(dashboardHelp));
  app.Key("j");
  ASSERT_TRUE(app.WaitFor("> Validate profile"));
  for (int i = 0; i < presses; ++i)
    app.Key("v");
  // As many run as there are workers; the others wait for one.
  ASSERT_TRUE(app.WaitUntil([&] { return recorded.Pids().size() >= 2u * rt::maxWorkers; },
                            "the first validations to start", 20s));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(recorded.Pids().size(), 2u * rt::maxWorkers) << "validations started";
  EXPECT_LE(threadsOf(app.Pid()), 1 + rt::maxWorkers);

  // Still live: keys are drawn, and "q" ends the program at once.
  app.Key("k");
  EXPECT_TRUE(app.WaitFor("> Launch scrivlet in sandbox"));
  app.Key("q");
  EXPECT_TRUE(app.ExitsWith(0, 5s));
  EXPECT_TRUE(app.WaitUntil([&] { return recorded.Alive() == 0; },
                            "every validation and its helper to end", 5s))
      << recorded.Alive() << " of " << recorded.Pids().size() << " still run";
}

TEST(LimitsE2E, AFloodOfToolOutputIsCutAtOneMebibyte) {
  // 128 MiB on one line: the tool ends once it is all read, and the program keeps the
  // first mebibyte of it and says so at its end.
  E2E app({.cols = 100, .rows = 30, .start = false});
  app.WriteScript("vesk", veskScript("head -c 134217728 /dev/zero | tr '\\0' x"));
  app.WriteFile(profileFile, "{}");
  app.Start();
  ASSERT_TRUE(app.WaitFor(dashboardHelp));
  const long before = statusKb(app.Pid(), "VmHWM").value_or(0);
  app.Key("j");
  app.Key("v");
  ASSERT_TRUE(app.WaitFor("Validation OK: xxxx", 60s));
  EXPECT_TRUE(app.WaitFor("(output cut at 1 MiB)"));
  const long after = statusKb(app.Pid(), "VmHWM").value_or(0);
  EXPECT_LT(after - before, 48 * 1024)
      << "peak memory grew from " << before << " kB to " << after << " kB";
  app.Key("k");
  EXPECT_TRUE(app.WaitFor("> Launch scrivlet in sandbox"));
  app.Key("q");
  EXPECT_TRUE(app.ExitsWith(0));
}

}  // namespace
