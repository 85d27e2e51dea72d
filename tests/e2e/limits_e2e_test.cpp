// What the outside world can make the program spend, measured on the running program
// through /proc: threads under a flood of editing keys and under hung tools, memory under
// a flood of tool output, and the children it leaves behind when it ends; and the limits
// it meets from outside: a file size limit, an output that is closed.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/internal/workers.h"
#include "tests/e2e/harness.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::E2E;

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

TEST(LimitsE2E, AFloodOfEditingKeysStartsNoThreads) {
  E2E app({.start = false});
  app.WriteScript("vesk", e2e::ReadFixture("bin/vesk"));
  app.Start();
  ASSERT_TRUE(app.WaitFor(e2e::dashboardHelp));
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
  // The UI thread and the workers that the start, the Editor's notes (child work, on a
  // pool of their own) and the input's blinking left idle: 2 on the Dashboard, 4 here.
  EXPECT_LE(idle, 4) << "threads of the idle program";
  app.Key("esc");
  app.Key("Q");
  EXPECT_TRUE(app.ExitsWith(0));
}

// Starts the program with a tool whose every validation hangs and leaves a helper of its
// own holding its output (both record their ids in HOME/pids), and waits for the cursor on
// "Validate profile". Both ignore the hang-up that the end of the terminal's session leader
// (here the program itself) sends, as they would never get one where the program runs under
// a shell.
void startOnHangingValidation(E2E& app) {
  app.WriteScript("vesk", e2e::VeskScript("trap '' HUP\nsleep 300 &\necho $! >> \"$HOME/pids\"\n"
                                          "echo $$ >> \"$HOME/pids\"\nexec sleep 300"));
  app.WriteFile(e2e::profileFile, "{}");
  app.Start();
  ASSERT_TRUE(app.WaitFor(e2e::dashboardHelp));
  app.Key("j");
  ASSERT_TRUE(app.WaitFor("> Validate profile"));
}

TEST(LimitsE2E, HungToolsTakeBoundedThreadsAndEndWithTheProgram) {
  constexpr int presses = 40;
  E2E app({.start = false});
  e2e::RecordedPids recorded(app);
  ASSERT_NO_FATAL_FAILURE(startOnHangingValidation(app));
  for (int i = 0; i < presses; ++i)
    app.Key("v");
  // As many run as there are workers; the others wait for one.
  ASSERT_TRUE(app.WaitUntil([&] { return recorded.Pids().size() >= 2u * rt::maxWorkers; },
                            "the first validations to start", 20s));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(recorded.Pids().size(), 2u * rt::maxWorkers) << "validations started";
  // The UI thread, the children's workers, and the one worker of the pool for all other
  // Commands, which never waits behind them.
  EXPECT_LE(threadsOf(app.Pid()), 2 + rt::maxWorkers);

  // Still live: keys are drawn, and "q" ends the program at once.
  app.Key("k");
  EXPECT_TRUE(app.WaitFor("> Launch scrivlet in sandbox"));
  app.Key("q");
  EXPECT_TRUE(app.ExitsWith(0, 5s));
  EXPECT_TRUE(app.WaitUntil([&] { return recorded.Running() == 0; },
                            "every validation and its helper to end", 5s))
      << recorded.Running() << " of " << recorded.Pids().size() << " still run";
}

TEST(LimitsE2E, AFloodOfToolOutputIsCutAtOneMebibyte) {
  // 128 MiB on one line: the tool ends once it is all read, and the program keeps the
  // first mebibyte of it and says so at its end.
  E2E app({.cols = 100, .rows = 30, .start = false});
  app.WriteScript("vesk", e2e::VeskScript("head -c 134217728 /dev/zero | tr '\\0' x"));
  app.WriteFile(e2e::profileFile, "{}");
  app.Start();
  ASSERT_TRUE(app.WaitFor(e2e::dashboardHelp));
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

TEST(LimitsE2E, ASignalThatEndsTheProgramEndsItsToolsToo) {
  E2E app({.start = false});
  e2e::RecordedPids recorded(app);
  ASSERT_NO_FATAL_FAILURE(startOnHangingValidation(app));
  app.Key("v");
  app.Key("v");
  ASSERT_TRUE(app.WaitUntil([&] { return recorded.Running() == 4; }, "two validations to start"));
  app.Signal(SIGUSR1);
  const std::optional<int> status = app.WaitExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGUSR1) << "wait status " << *status;
  EXPECT_TRUE(app.WaitUntil([&] { return recorded.Running() == 0; },
                            "every validation and its helper to end", 5s))
      << recorded.Running() << " still run";
}

TEST(LimitsE2E, ASaveBeyondTheFileSizeLimitFailsWithItsReason) {
  // The profile as it stands is larger than the program may write.
  std::string items;
  for (int i = 0; i < 300; ++i)
    items += std::string(i == 0 ? "" : ", ") + "\"item number " + std::to_string(i) + "\"";
  const std::string profile = "{\"commands\": {\"allow\": [" + items + "]}}";
  E2E app({.cols = 120, .fileSizeLimit = 4096, .start = false});
  app.WriteScript("vesk", e2e::ReadFixture("bin/vesk"));
  app.WriteFile(e2e::profileFile, profile);
  app.Start();
  ASSERT_TRUE(app.WaitFor(e2e::dashboardHelp));
  app.Key("tab");
  ASSERT_TRUE(app.WaitFor("1-4:sub-tab"));
  app.Key("s");
  ASSERT_TRUE(app.WaitFor("Save failed: write " + app.Home() + "/" + e2e::profileFile +
                          ": file too large"));
  EXPECT_EQ(app.ReadFile(e2e::profileFile), profile);
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(app.Home() + "/.config/vesk/profiles"))
    files.push_back(entry.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"scrivlet-velmora.json"}) << "a new file was left";
  app.Key("Q");
  EXPECT_TRUE(app.ExitsWith(0));
}

// Whether the mask of ignored signals in a "SigIgn:<hex>" line (as /proc/<pid>/status
// has it) holds sig; none when text holds no such line.
std::optional<bool> ignores(const std::string& text, int sig) {
  const size_t at = text.find("SigIgn:");
  if (at == std::string::npos) return std::nullopt;
  const unsigned long long mask = std::stoull(text.substr(at + 7, 16), nullptr, 16);
  return (mask >> (sig - 1) & 1) != 0;
}

TEST(LimitsE2E, ChildrenStartWithTheSignalsTheProgramIgnoresAtTheirDefaults) {
  // The program ignores SIGPIPE and SIGXFSZ; neither the validation nor the launched
  // wrapper may inherit that.
  const std::string printIgnored = "grep SigIgn /proc/$$/status | tr -d '\\t'";
  E2E app({.cols = 100, .start = false});
  app.WriteScript("vesk", e2e::VeskScript(printIgnored));
  app.WriteFile(".local/bin/scrivlet",
                "#!/bin/sh\nPATH=/usr/bin:/bin\n" + printIgnored + " > \"$HOME/wrapper\"\n", 0755);
  app.WriteFile(e2e::profileFile, "{}");
  app.Start();
  ASSERT_TRUE(app.WaitFor(e2e::dashboardHelp));
  app.Key("l");
  ASSERT_TRUE(app.WaitFor("scrivlet exited normally"));
  app.Key("j");
  app.Key("v");
  ASSERT_TRUE(app.WaitFor("Validation OK: SigIgn:"));
  const std::string wrapper = app.ReadFile("wrapper").value_or("");
  const std::string validation = app.Row(app.Find("Validation OK")->first);
  for (int sig : {SIGPIPE, SIGXFSZ}) {
    SCOPED_TRACE(sigabbrev_np(sig));
    EXPECT_EQ(ignores(wrapper, sig), false) << wrapper;
    EXPECT_EQ(ignores(validation, sig), false) << validation;
  }
  app.Key("q");
  EXPECT_TRUE(app.ExitsWith(0));
}

TEST(LimitsE2E, AClosedOutputEndsTheRunAndGivesTheTerminalBack) {
  // Keys come from a terminal, frames go to a pipe that is closed after the first frame.
  E2E home({.start = false});
  home.WriteScript("vesk", e2e::ReadFixture("bin/vesk"));
  int frames[2];
  ASSERT_EQ(::pipe(frames), 0);
  struct winsize ws {};
  ws.ws_row = 24;
  ws.ws_col = 80;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(frames[1], STDOUT_FILENO);
    ::close(frames[0]);
    ::close(frames[1]);
    if (::chdir(home.WorkDir().c_str()) != 0) ::_exit(126);
    const std::string homeVar = "HOME=" + home.Home(), pathVar = "PATH=" + home.BinDir();
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanVar = std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "");
    const char* envp[] = {homeVar.c_str(), pathVar.c_str(), "TERM=xterm-256color", asanVar.c_str(),
                          nullptr};
    ::execle(VESK_TUI_BINARY, VESK_TUI_BINARY, nullptr, envp);
    ::_exit(127);
  }
  ::close(frames[1]);
  std::string drawn;
  char buf[4096];
  while (drawn.find("Tab:switch tabs") == std::string::npos) {
    struct pollfd p {
      frames[0], POLLIN, 0
    };
    if (::poll(&p, 1, 10000) <= 0) break;
    const ssize_t n = ::read(frames[0], buf, sizeof buf);
    if (n <= 0) break;
    drawn.append(buf, static_cast<size_t>(n));
  }
  ASSERT_NE(drawn.find("Tab:switch tabs"), std::string::npos) << "no first frame";
  ::close(frames[0]);
  ASSERT_EQ(::write(master, "j", 1), 1);  // a key that needs a new frame

  int status = 0;
  pid_t done = 0;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  struct termios mode {};
  const bool modeRead = ::tcgetattr(master, &mode) == 0;
  if (done != pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ::close(master);
  ASSERT_EQ(done, pid) << "the program went on with its output closed";
  // It ends as a failure (exit status 1), not killed by SIGPIPE.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
      << "wait status " << status << (WIFSIGNALED(status) ? " (killed by a signal)" : "");
  ASSERT_TRUE(modeRead);
  EXPECT_TRUE((mode.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO)) << "the terminal was left raw";
}

}  // namespace
