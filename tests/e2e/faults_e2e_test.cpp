// Faults and bad input in a real terminal: tools that are missing, fail, flood or hang,
// a wrapper that dies, a clipboard that never answers, a terminal that goes away, a stop
// signal in the middle of a save, huge and hostile profiles, odd terminal sizes and
// terminals without colour. Whatever happens, the program stays live, keeps the profile
// whole and gives the terminal back.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runtime/path.h"
#include "tests/e2e/harness.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::E2E;

const std::string profileDir = ".config/vesk/profiles";
// The first screen waits longer here: the tests' tools may be slow to answer.
constexpr auto startWait = 10s;

// A line of tool output full of what must never reach the terminal as it is.
const std::string hostileLine = "verdict \\033[2J\\033]0;pwned\\007 tab\\there cr\\rend";
const std::string hostileShown = "verdict ␛[2J␛]0;pwned␇ tab␉here cr␍end";

// Nothing a sanitizer would say reached the terminal.
void expectNoSanitizerReport(const E2E& app) {
  const std::string output = app.Output();
  for (const char* mark : {"Sanitizer", "runtime error:"}) {
    EXPECT_EQ(output.find(mark), std::string::npos) << "a sanitizer report:\n" << app.Dump();
  }
}

// The program has ended and left the terminal as it found it.
void expectTerminalGivenBack(const E2E& app) {
  EXPECT_FALSE(app.AltScreen()) << app.Dump();
  EXPECT_TRUE(app.CursorVisible()) << app.Dump();
  const auto mode = app.TerminalMode();
  ASSERT_TRUE(mode.has_value());
  EXPECT_TRUE(mode->c_lflag & ICANON);
  EXPECT_TRUE(mode->c_lflag & ECHO);
  EXPECT_TRUE(mode->c_lflag & ISIG);
  expectNoSanitizerReport(app);
}

// Keys still reach the program and are drawn: from the Dashboard with its cursor on
// "Validate profile", the cursor moves down and back, and the tabs switch there and back.
void expectDashboardLive(E2E& app) {
  ASSERT_TRUE(app.WaitFor("> Validate profile"));
  app.Key("j");
  EXPECT_TRUE(app.WaitFor("> Refresh checks"));
  app.Key("k");
  EXPECT_TRUE(app.WaitFor("> Validate profile"));
  app.Key("tab");
  EXPECT_TRUE(app.WaitFor(e2e::editorHelp));
  app.Key("tab");
  // A flood of tool output may push the Dashboard's help line off the screen.
  EXPECT_TRUE(app.WaitUntil([&] { return app.Row(2) == "Dashboard"; }, "the Dashboard again"));
  EXPECT_TRUE(app.Shows("> Validate profile")) << app.Dump();
}

// "q" ends the program at once and gives the terminal back.
void expectQuitPromptly(E2E& app) {
  app.Key("q");
  EXPECT_TRUE(app.ExitsWith(0, 3s));
  expectTerminalGivenBack(app);
}

struct ValidatorCase {
  const char* name;
  std::optional<std::string> vesk;      // the tool's script; none for no tool at all
  std::optional<std::string> verdict;   // the Dashboard's output line; none while it hangs
  std::optional<std::string> saveLine;  // the bottom line after a save; none while it hangs
};

const ValidatorCase validatorCases[] = {
    {"missing", std::nullopt, "Validation:", "  Saved, but validation failed:"},
    {"failing", e2e::VeskScript("echo 'line 1: not a profile'; exit 3"),
     "Validation: line 1: not a profile", "  Saved, but validation failed: line 1: not a profile"},
    {"printing megabytes",
     e2e::VeskScript("yes \"$(printf '" + hostileLine + "')\" | head -n 100000"),
     "Validation OK: " + hostileShown, "  Saved & validated: " + hostileShown},
    {"printing one long line", e2e::VeskScript("head -c 5000000 /dev/zero | tr '\\0' x"),
     // Cut with a mark on the output line; the bottom line breaks at the space before it.
     "Validation OK: " + std::string(84, 'x') + "…", "  Saved & validated:"},
    {"hanging", e2e::VeskScript(e2e::recordPid + "exec sleep 300"), std::nullopt, std::nullopt},
};

void expectNothingRawFromTheTool(const E2E& app) {
  const std::string output = app.Output();
  for (const std::string_view raw : {"\x1b]0;pwned", "\ttab", "\rend"}) {
    EXPECT_EQ(output.find(raw), std::string::npos) << "raw bytes of the tool's output were written";
  }
  EXPECT_NE(app.Row(0).find("vesk-tui"), std::string::npos) << app.Dump();
}

// Puts the case's tool (if any) and an empty profile in place and starts the program.
void startWithValidator(E2E& app, const ValidatorCase& c) {
  if (c.vesk) app.WriteScript("vesk", *c.vesk);
  app.WriteFile(e2e::profileFile, "{}");
  app.Start();
}

TEST(FaultsE2E, ValidatorFaultsThroughValidateLeaveTheUiLive) {
  for (const ValidatorCase& c : validatorCases) {
    SCOPED_TRACE(c.name);
    E2E app({.cols = 100, .rows = 30, .start = false});
    e2e::RecordedPids leftovers(app);
    startWithValidator(app, c);
    ASSERT_TRUE(e2e::WaitForDashboard(app, startWait));
    app.Key("j");
    ASSERT_TRUE(app.WaitFor("> Validate profile"));
    app.Key("v");
    if (c.verdict) {
      ASSERT_TRUE(e2e::WaitForRow(app, *c.verdict, 20s));
    } else {
      ASSERT_TRUE(app.WaitUntil([&] { return leftovers.AnyAlive(); }, "the tool to start"));
    }
    expectDashboardLive(app);
    expectNothingRawFromTheTool(app);
    expectQuitPromptly(app);
  }
}

TEST(FaultsE2E, ValidatorFaultsThroughSaveLeaveTheUiLive) {
  for (const ValidatorCase& c : validatorCases) {
    SCOPED_TRACE(c.name);
    E2E app({.cols = 100, .rows = 30, .start = false});
    e2e::RecordedPids leftovers(app);
    startWithValidator(app, c);
    ASSERT_TRUE(e2e::OpenEditor(app, startWait));
    app.Key("s");
    if (c.saveLine) {
      ASSERT_TRUE(e2e::WaitForRow(app, *c.saveLine, 20s));
    } else {
      ASSERT_TRUE(e2e::WaitForRow(app, "  Saving..."));
      ASSERT_TRUE(app.WaitUntil([&] { return leftovers.AnyAlive(); }, "the tool to start"));
    }
    EXPECT_EQ(app.ReadFile(e2e::profileFile).value_or("").substr(0, 12), "{\n  \"meta\": ")
        << "the file is written before the validation";
    app.Key("tab");
    app.Key("j");
    expectDashboardLive(app);
    expectNothingRawFromTheTool(app);
    expectQuitPromptly(app);
  }
}

TEST(FaultsE2E, WrapperFaultsAreReportedAndTheTerminalComesBack) {
  struct Case {
    const char* name;
    std::optional<std::string> wrapper;  // none for no wrapper
    std::string reason;
  };
  // A dying wrapper leaves the terminal as it had set it: raw, main screen, cursor shown.
  const std::string messUp =
      "#!/bin/sh\nPATH=/usr/bin:/bin\nstty raw -echo\n"
      "printf '\\033[?1049l\\033[?25hwrapper was here'\n";
  const Case cases[] = {
      {"missing", std::nullopt, "no such file or directory"},
      {"killed", messUp + "kill -KILL $$\n", "killed by signal 9 (SIGKILL)"},
      {"crashed", messUp + "kill -SEGV $$\n", "killed by signal 11 (SIGSEGV)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    E2E app({.cols = 120, .start = false});
    app.WriteScript("vesk", e2e::ReadFixture("bin/vesk"));
    if (c.wrapper) app.WriteFile(".local/bin/scrivlet", *c.wrapper, 0755);
    app.Start();
    ASSERT_TRUE(e2e::WaitForDashboard(app, startWait));
    app.Key("l");
    ASSERT_TRUE(app.WaitFor("Launch failed: ")) << app.Dump();
    EXPECT_TRUE(app.Shows(c.reason)) << app.Dump();
    EXPECT_TRUE(app.WaitUntil([&] { return app.AltScreen() && e2e::RawMode(app); },
                              "the alternate screen and raw mode back"));
    EXPECT_FALSE(app.CursorVisible());
    EXPECT_FALSE(app.Shows("wrapper was here")) << "the screen is drawn afresh";
    app.Key("j");
    expectDashboardLive(app);
    expectQuitPromptly(app);
  }
}

TEST(FaultsE2E, ClipboardFaultsInsertNothingAndKeepTheInputLive) {
  struct Case {
    const char* name;
    std::optional<std::string> xclip;  // the clipboard program; none for no program
    bool hangs;                        // then typing goes on while the paste waits
    std::string input;                 // what the input holds once the paste is over
    std::string stored;                // the item after typing "e" and "enter"
  };
  const std::string hang =
      "#!/bin/sh\nPATH=/usr/bin:/bin\n"
      // A helper that keeps the output open, so only ending the whole family ends the read.
      "sleep 300 &\necho $! >> \"$HOME/pids\"\n" +
      e2e::recordPid + "exec sleep 300\n";
  const std::string flood = "#!/bin/sh\nPATH=/usr/bin:/bin\nyes 0123456789 | head -c 5000000\n";
  // The flood is cut to the input's limit of 200 characters, "ab" included, its line feeds
  // turned into spaces; the limit keeps the "e" out, and "enter" trims the last space.
  std::string cut = "ab";
  while (cut.size() < 200)
    cut += "0123456789 ";
  cut.resize(200);
  const Case cases[] = {
      {"missing", std::nullopt, false, "ab", "abe"},
      {"hanging", hang, true, "abcd", "abcde"},
      {"printing megabytes", flood, false, cut, cut.substr(0, 199)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    E2E app({.cols = 260, .start = false});
    e2e::RecordedPids leftovers(app);
    app.WriteScript("vesk", e2e::ReadFixture("bin/vesk"));
    if (c.xclip) app.WriteScript("xclip", *c.xclip);
    app.Start();
    ASSERT_TRUE(e2e::OpenEditor(app, startWait));
    app.Key("a");
    app.Type("ab");
    app.Key("ctrl+v");
    if (c.hangs) {
      ASSERT_TRUE(app.WaitUntil([&] { return leftovers.AnyAlive(); }, "the clipboard to run"));
      app.Type("cd");
    }
    ASSERT_TRUE(app.WaitFor("> > " + c.input, 10s));
    if (c.hangs) {
      EXPECT_TRUE(app.WaitUntil([&] { return !leftovers.AnyAlive(); },
                                "the paste to give up and end the clipboard program", 6s));
    }
    app.Key("e");
    app.Key("enter");
    EXPECT_TRUE(app.WaitGone("(adding)"));
    EXPECT_TRUE(app.Shows("> " + c.stored + " ")) << app.Dump();
    EXPECT_TRUE(e2e::ShowsRow(app, e2e::helpLine))
        << "nothing is shown for the paste: " << app.Dump();
    app.Key("Q");
    EXPECT_TRUE(app.ExitsWith(0, 3s));
    expectTerminalGivenBack(app);
  }
}

// The program on a terminal of its own (not the harness's), so that the test can hang the
// terminal up by closing its master side, as closing a terminal window does. The harness's
// E2E provides the temporary home and bin directory only.
class HangUp {
 public:
  explicit HangUp(const E2E& app) : app(app) {}
  ~HangUp() {
    if (master >= 0) ::close(master);
    if (pid > 0 && !status) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  HangUp(const HangUp&) = delete;
  HangUp& operator=(const HangUp&) = delete;

  void Start() {
    // Sanitizer reports go to files, as there is no terminal left to read them from.
    std::vector<std::string> env = {"HOME=" + app.Home(), "PATH=" + app.BinDir(),
                                    "TERM=xterm-256color"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      const std::optional<std::string> old = rt::GetEnv(name);
      env.push_back(std::string(name) + "=" + (old ? *old + ":" : "") + "log_path=" + app.Root() +
                    "/sanitizer");
    }
    std::vector<char*> envp;
    for (std::string& var : env)
      envp.push_back(var.data());
    envp.push_back(nullptr);
    std::string binary = VESK_TUI_BINARY;
    char* argv[] = {binary.data(), nullptr};
    struct winsize ws {};
    ws.ws_row = 24;
    ws.ws_col = 80;
    pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
      if (::chdir(app.WorkDir().c_str()) != 0) ::_exit(126);
      ::execve(argv[0], argv, envp.data());
      ::_exit(127);
    }
    ASSERT_GT(pid, 0) << "forkpty: " << std::strerror(errno);
  }

  void Send(std::string_view bytes) {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Reads the terminal until text has been written to it: the bytes as they came, so only
  // text that is drawn in one piece is found.
  testing::AssertionResult WaitFor(std::string_view text, std::chrono::milliseconds wait = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (output.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        return testing::AssertionFailure() << "no \"" << text << "\" in:\n" << output;
      }
      struct pollfd p {
        master, POLLIN, 0
      };
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) return testing::AssertionFailure() << "the terminal closed:\n" << output;
      output.append(buf, static_cast<size_t>(n));
    }
    return testing::AssertionSuccess();
  }

  // Closes the terminal; returns the program's wait status, or none when it did not end.
  std::optional<int> HangUpAndWait(std::chrono::milliseconds wait = 10s) {
    ::close(master);
    master = -1;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
      int st = 0;
      if (::waitpid(pid, &st, WNOHANG) == pid) return status = st;
      std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
  }

  // The sanitizer reports written, if any.
  std::string SanitizerReports() const {
    std::string reports;
    for (const auto& entry : fs::directory_iterator(app.Root())) {
      if (entry.path().filename().string().starts_with("sanitizer")) {
        std::ifstream in(entry.path());
        reports += std::string((std::istreambuf_iterator<char>(in)), {});
      }
    }
    return reports;
  }

 private:
  const E2E& app;
  pid_t pid = 0;
  int master = -1;
  std::string output;
  std::optional<int> status;
};

TEST(FaultsE2E, HangUpEndsTheProgramWithoutACrash) {
  struct Case {
    const char* name;
    std::string keys;   // what is typed before the hang-up
    std::string shows;  // text written once they are taken, in one piece; "" for nothing new
    bool toolRuns;      // the keys start a validation, which never ends
  };
  const Case cases[] = {
      {"on the Dashboard", "", "", false},
      {"with a validation running", "jv", "", true},
      {"during a launch", "l", "stand-in: type a line", false},
      {"while adding to a list", "\ta", "(adding)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    E2E app({.start = false});
    e2e::RecordedPids leftovers(app);
    app.WriteScript("vesk", e2e::VeskScript("case \"$1\" in profile) " + e2e::recordPid +
                                            "exec sleep 300;; esac"));
    app.WriteFile(".local/bin/scrivlet", e2e::ReadFixture("wrapper/scrivlet"), 0755);
    HangUp run(app);
    run.Start();
    ASSERT_TRUE(run.WaitFor(e2e::dashboardHelp));
    run.Send(c.keys);
    if (!c.shows.empty()) {
      ASSERT_TRUE(run.WaitFor(c.shows));
    }
    if (c.toolRuns) {
      ASSERT_TRUE(app.WaitUntil([&] { return leftovers.AnyAlive(); }, "the tool to start"));
    }
    const std::optional<int> status = run.HangUpAndWait();
    ASSERT_TRUE(status.has_value()) << "the program did not end after the hang-up";
    // The hang-up ends the run as a stop signal does: exit status 0, not death by SIGHUP.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "wait status " << *status << (WIFSIGNALED(*status) ? " (killed by a signal)" : "");
    EXPECT_EQ(run.SanitizerReports(), "");
  }
}

// count distinct items of about 40 bytes, or more when padded with "x" to length bytes.
std::vector<std::string> manyItems(int count, size_t length = 0) {
  std::vector<std::string> items;
  items.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    char item[64];
    std::snprintf(item, sizeof item, "/usr/local/bin/tool-%06d --flag=value", i);
    items.push_back(item);
    if (items.back().size() < length) items.back().resize(length, 'x');
  }
  return items;
}

// The items as a hand-kept file would hold them: on one line, with a comment.
std::string compactProfile(const std::vector<std::string>& items) {
  std::string out = "// kept by hand\n{\"commands\": {\"allow\": [";
  for (size_t i = 0; i < items.size(); ++i)
    out += (i > 0 ? ", \"" : "\"") + items[i] + "\"";
  return out + "]}}\n";
}

// The file a save writes for a profile with only the commands allow list (items needing no
// escapes): every member written, set_vars present and empty.
std::string savedProfile(const std::vector<std::string>& items) {
  std::string allow = "[\n";
  for (size_t i = 0; i < items.size(); ++i)
    allow += "      \"" + items[i] + (i + 1 < items.size() ? "\",\n" : "\"\n");
  allow += "    ]";
  return "{\n"
         "  \"meta\": {\n    \"name\": \"\",\n    \"description\": \"\"\n  },\n"
         "  \"groups\": {\n    \"include\": null\n  },\n"
         "  \"commands\": {\n    \"allow\": " +
         allow +
         ",\n    \"deny\": null\n  },\n"
         "  \"workdir\": {\n    \"access\": \"\"\n  },\n"
         "  \"filesystem\": {\n    \"allow\": null,\n    \"read\": null,\n    \"write\": null,\n"
         "    \"deny\": null\n  },\n"
         "  \"network\": {\n    \"block\": false,\n    \"allow_domain\": null\n  },\n"
         "  \"environment\": {\n    \"set_vars\": {},\n    \"deny_vars\": null\n  }\n"
         "}";
}

// Watches a directory for files created in it.
class CreateWatch {
 public:
  explicit CreateWatch(const std::string& dir) : fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd >= 0) ::inotify_add_watch(fd, dir.c_str(), IN_CREATE);
  }
  ~CreateWatch() {
    if (fd >= 0) ::close(fd);
  }
  CreateWatch(const CreateWatch&) = delete;
  CreateWatch& operator=(const CreateWatch&) = delete;

  // Waits for a file to be created; its name, or none.
  std::optional<std::string> Next(std::chrono::milliseconds wait) {
    struct pollfd p {
      fd, POLLIN, 0
    };
    if (fd < 0 || ::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
    alignas(struct inotify_event) char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < static_cast<ssize_t>(sizeof(struct inotify_event))) return std::nullopt;
    const auto* event = reinterpret_cast<const struct inotify_event*>(buf);
    return event->len > 0 ? std::string(event->name) : std::string();
  }

 private:
  int fd;
};

TEST(FaultsE2E, TerminationDuringASaveLeavesTheOldOrTheNewFileAndNoTemporaryOne) {
  struct Case {
    const char* name;
    bool slowTool;  // the validation hangs, so the save is in flight after the write
  };
  const Case cases[] = {
      {"while the new file is being written", false},
      {"while the validation runs", true},
  };
  // Few but long items: a long write, and little for the program to do when it ends.
  const std::vector<std::string> items = manyItems(2000, 8000);
  const std::string before = compactProfile(items);
  const std::string after = savedProfile(items);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    E2E app({.start = false});
    e2e::RecordedPids leftovers(app);
    app.WriteScript("vesk", c.slowTool ? e2e::VeskScript("case \"$1\" in profile) " +
                                                         e2e::recordPid + "exec sleep 300;; esac")
                                       : e2e::ReadFixture("bin/vesk"));
    app.WriteFile(e2e::profileFile, before);
    app.Start();
    ASSERT_TRUE(e2e::OpenEditor(app, 60s));
    CreateWatch watch(app.Home() + "/" + profileDir);
    app.Key("s");
    if (c.slowTool) {
      ASSERT_TRUE(
          app.WaitUntil([&] { return leftovers.AnyAlive(); }, "the validation to start", 30s));
    } else {
      // Stop the program the moment the save creates its new file.
      const std::optional<std::string> created = watch.Next(30s);
      ASSERT_TRUE(created.has_value()) << "the save created no file";
    }
    app.Signal(SIGTERM);
    ASSERT_TRUE(app.ExitsWith(0, 10s));
    expectTerminalGivenBack(app);

    const std::optional<std::string> onDisk = app.ReadFile(e2e::profileFile);
    ASSERT_TRUE(onDisk.has_value());
    if (c.slowTool) {
      EXPECT_TRUE(*onDisk == after) << "the save had written the new file";
    } else {
      EXPECT_TRUE(*onDisk == before || *onDisk == after)
          << "neither the old nor the new file, " << onDisk->size() << " bytes";
    }
    EXPECT_EQ(e2e::FilesIn(app.Home() + "/" + profileDir),
              std::vector<std::string>{"scrivlet-velmora.json"});
  }
}

TEST(FaultsE2E, AProfileThatIsAPipeHoldsUpNeitherTheStartNorTheKeysNorTheSignals) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    E2E app({.start = false});
    app.MakeDir(profileDir);
    const std::string fifo = app.Home() + "/" + e2e::profileFile;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    app.Start();
    ASSERT_TRUE(app.WaitFor("not a regular file"));  // the start did not wait for a writer
    ASSERT_TRUE(e2e::OpenEditor(app, startWait));
    app.Key("s");
    app.Key("s");
    ASSERT_TRUE(app.WaitFor("Save failed: "));
    app.Key("2");  // keys are still read and drawn
    ASSERT_TRUE(app.WaitFor("Allow (1/4)")) << app.Dump();
    app.Signal(sig);
    ASSERT_TRUE(app.ExitsWith(0, 10s));
    expectTerminalGivenBack(app);
  }
}

TEST(FaultsE2E, ProfileOfSeveralMegabytesLoadsScrollsAndSavesWhole) {
  struct Case {
    const char* name;
    std::vector<std::string> items;
  };
  std::vector<std::string> withHugeItem = manyItems(60);
  withHugeItem[2] = std::string(4000000, 'y');
  const Case cases[] = {
      {"100,000 items", manyItems(100000)},
      {"one item of 4 MB", withHugeItem},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto shown = [&](size_t i) { return "> " + c.items[i].substr(0, 60); };
    E2E app({.cols = 100, .rows = 30, .start = false});
    app.WriteScript("vesk", e2e::ReadFixture("bin/vesk"));
    app.WriteFile(e2e::profileFile, compactProfile(c.items));
    app.Start();
    ASSERT_TRUE(e2e::OpenEditor(app, 60s));
    ASSERT_TRUE(app.WaitFor(shown(0))) << app.Dump();
    for (size_t i = 1; i <= 40; ++i) {
      app.Key("j");
      ASSERT_TRUE(app.WaitFor(shown(i))) << "after " << i << " moves";
    }
    for (size_t i = 39; i >= 35; --i) {
      app.Key("k");
      ASSERT_TRUE(app.WaitFor(shown(i)));
    }
    app.Key("s");
    ASSERT_TRUE(
        e2e::WaitForRow(app, "  Saved & validated: profile scrivlet-velmora is valid", 60s));
    EXPECT_TRUE(app.ReadFile(e2e::profileFile) == savedProfile(c.items)) << "the file is not whole";
    app.Key("Q");
    EXPECT_TRUE(app.ExitsWith(0, 10s));
    expectTerminalGivenBack(app);
  }
}

TEST(FaultsE2E, OutsideTextInTheProfileNeverActsOnTheTerminal) {
  E2E app({.cols = 100, .rows = 30, .start = false});
  app.WriteScript("vesk", e2e::ReadFixture("bin/vesk"));
  app.WriteFile(e2e::profileFile, e2e::ReadFixture("faults/outside-text.json"));
  app.Start();
  ASSERT_TRUE(e2e::OpenEditor(app, startWait));

  // Every list, each as its items are shown: controls as pictures, wide and combining
  // characters as they are, all inside a frame whose edges line up; with the notes of what
  // they point at (none for those holding "[", a glob character).
  struct Shown {
    std::vector<std::string> keys;  // from the list before
    std::string title;
    std::vector<std::string> items;
  };
  const std::string notOnPath = "  not on PATH";
  const Shown lists[] = {
      {{},
       "Allow (1/2)",
       {"␛[5mblink", "␛]0;title␇x" + notOnPath, "tab␉in" + notOnPath, "line␊feed" + notOnPath,
        "wide 日本語" + notOnPath, "e\u0301 combining" + notOnPath, "🙂 emoji" + notOnPath}},
      {{"right"},
       "Deny (2/2)",
       {"cr␍return" + notOnPath, "del␡del" + notOnPath, "c1�c1" + notOnPath,
        "␈<back>&" + notOnPath}},
      {{"2"}, "Allow (1/4)", {"~/␛[5msrc"}},
      {{"right"}, "Read (2/4)", {"/etc/␉passwd  missing"}},
      {{"right"}, "Write (3/4)", {"/tmp/␊x  missing"}},
      {{"right"}, "Deny (4/4)", {"␛[?1049lleave"}},
      {{"3"}, "Allow Domains", {"␛]8;;http://evil␇link␛]8;;␇  not a host name"}},
      {{"4"}, "Set Vars (1/2)", {"K␛[5m=v␉v  not a variable name", "PLAIN=a␊b"}},
      {{"right"}, "Deny Vars (2/2)", {"␛[5mTOKEN  not a variable name"}},
  };
  for (const Shown& list : lists) {
    SCOPED_TRACE(list.title);
    for (const std::string& key : list.keys)
      app.Key(key);
    ASSERT_TRUE(app.WaitFor("│ " + list.title + " ")) << app.Dump();
    std::vector<std::string> expected = list.items;
    std::sort(expected.begin(), expected.end());  // Set Vars come in no fixed order
    std::vector<std::string> shown;
    // The notes come in after the list is drawn.
    const auto read = [&] {
      const std::optional<e2e::Frame> frame = e2e::IntactFrame(app);
      if (!frame) return false;
      shown.clear();
      for (int row = frame->top + 2; row < frame->bottom; ++row) {
        std::string line = app.Row(row).substr(app.Row(row).find("│") + std::string("│").size());
        line = line.substr(0, line.rfind("│"));
        line = line.substr(0, line.find_last_not_of(' ') + 1);
        shown.push_back(line.substr(3));  // the padding and the marker or its two spaces
      }
      std::sort(shown.begin(), shown.end());
      return shown == expected;
    };
    EXPECT_TRUE(app.WaitUntil(read, "the items as shown"));
    EXPECT_EQ(shown, expected) << app.Dump();
    EXPECT_NE(app.Row(0).find("vesk-tui"), std::string::npos) << app.Dump();
    EXPECT_TRUE(app.Shows(e2e::editorHelp)) << app.Dump();
  }

  app.Key("s");
  ASSERT_TRUE(e2e::WaitForRow(app, "  Saved & validated: profile scrivlet-velmora is valid"));
  EXPECT_EQ(app.ReadFile(e2e::profileFile), e2e::ReadFixture("faults/outside-text-saved.json"));
  app.Key("tab");
  ASSERT_TRUE(e2e::WaitForDashboard(app, startWait));

  // Nothing of the profile reached the terminal raw: no title set, no screen switched, no
  // link, no blinking; the meta, which is never shown, neither.
  const std::string output = app.Output();
  for (const std::string_view raw :
       {"\x1b]0;", "\x1b[5m", "\x1b]8;", "\x1b[?1049lleave", "\tin", "line\nfeed", "\rreturn",
        "\xc2\x9b", "\x7f", "\x08", "pwned"}) {
    EXPECT_EQ(output.find(raw), std::string::npos)
        << "raw bytes written: " << testing::PrintToString(std::string(raw));
  }
  app.Key("q");
  EXPECT_TRUE(app.ExitsWith(0));
  expectTerminalGivenBack(app);
}

const std::string sizedProfile =
    R"({"commands": {"allow": ["ls", "git status --porcelain --untracked-files=all", "make"]}})";

// The screen matches rows, where a row ending in "…" need only start with what comes
// before it; the rows not given are blank.
testing::AssertionResult screenReads(E2E& app, const std::vector<std::string>& rows) {
  auto matches = [&] {
    const std::vector<std::string> shown = app.Rows();
    for (size_t i = 0; i < shown.size(); ++i) {
      const std::string want = i < rows.size() ? rows[i] : "";
      const std::string ellipsis = "…";
      if (want.ends_with(ellipsis)) {
        if (!shown[i].starts_with(want.substr(0, want.size() - ellipsis.size()))) return false;
      } else if (shown[i] != want) {
        return false;
      }
    }
    return true;
  };
  std::string what = "the screen to read:";
  for (size_t i = 0; i < rows.size(); ++i)
    what += "\n" + std::to_string(i) + "|" + rows[i];
  return app.WaitUntil(matches, what);
}

TEST(FaultsE2E, TinyAndHugeTerminalsDrawWithoutWrappingOrScrolling) {
  struct Size {
    int cols, rows;
    std::vector<std::string> dashboard;  // the first screen
    std::vector<std::string> editor;     // the Editor after adding "xyz"
  };
  const Size sizes[] = {
      // Too short for all of it, a tab keeps the cursor's line and the bottom line.
      {20,
       8,
       {"   vesk-tui       D…", "> Launch scrivlet i…", "  Validate profile", "  Refresh checks",
        "", "", "  l:launch  ?:help", "  q:quit  ?:help"},
       {"   vesk-tui *      …", "   1   2   3   4", "╭─────────────╮", "│ Allow (1/2) │",
        "│   ↑ 3 more  │", "│ > xyz       │", "╰─────────────╯", "  q:quit  ?:help"}},
      {300,
       100,
       {"   vesk-tui       Dashboard     Editor", "", "Dashboard", "",
        "  ✓  vesk installed              …", "  ✓  profile installed           …",
        "  ✗  wrapper installed           not found",
        "  ✗  wrapper first on PATH       scrivlet not in PATH",
        "  ✗  scrivlet binary             real scrivlet not found",
        "  ✗  velmora credentials         no ~/.velmora directory", "",
        "> Launch scrivlet in sandbox", "  Validate profile", "  Refresh checks", "", "",
        "  " + e2e::dashboardHelp + "  ?:help", "", e2e::helpLine},
       {"   vesk-tui *       Dashboard     Editor", "",
        "    1 Commands     2 Filesystem     3 Network     4 Environment", "",
        // None of the commands is on the PATH of the test: each has its note.
        "╭─────────────────────────────────────────────────────────────╮",
        "│ Allow (1/2)                                                 │",
        "│   ls  not on PATH                                           │",
        "│   git status --porcelain --untracked-files=all  not on PATH │",
        "│   make  not on PATH                                         │",
        "│ > xyz  not on PATH                                          │",
        "╰─────────────────────────────────────────────────────────────╯", "",
        "  1-4:sub-tab  <-/->:switch list  a:add  x:remove  enter:edit  s/ctrl+s:save  "
        "Tab:dashboard  ?:help",
        "", e2e::helpLine}},
  };
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows));
    E2E app({.cols = size.cols, .rows = size.rows, .start = false});
    app.WriteScript("vesk", e2e::ReadFixture("bin/vesk"));
    app.WriteFile(e2e::profileFile, sizedProfile);
    app.Start();
    EXPECT_TRUE(screenReads(app, size.dashboard));
    app.Key("tab");
    app.Key("a");
    app.Type("xyz");
    app.Key("enter");
    EXPECT_TRUE(screenReads(app, size.editor));
    app.Key("tab");
    EXPECT_TRUE(app.WaitFor("  Refresh checks"));
    EXPECT_EQ(app.ScrolledLines(), 0);
    app.Key("Q");
    EXPECT_TRUE(app.ExitsWith(0));
    expectTerminalGivenBack(app);
  }
}

// The parameters of every SGR sequence ("ESC [ ... m") in bytes, split at ";".
std::vector<std::vector<int>> sgrParams(const std::string& bytes) {
  std::vector<std::vector<int>> all;
  for (size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 2)) {
    size_t end = at + 2;
    while (end < bytes.size() &&
           (std::isdigit(static_cast<unsigned char>(bytes[end])) != 0 || bytes[end] == ';'))
      ++end;
    if (end >= bytes.size() || bytes[end] != 'm') continue;
    std::vector<int> params;
    std::istringstream in(bytes.substr(at + 2, end - at - 2));
    for (std::string p; std::getline(in, p, ';');)
      params.push_back(p.empty() ? 0 : std::stoi(p));
    all.push_back(params);
  }
  return all;
}

bool isColourParam(int p) {
  return (p >= 30 && p <= 38) || (p >= 40 && p <= 48) || (p >= 90 && p <= 97) ||
         (p >= 100 && p <= 107);
}

// Starts app with the stand-in tool and a profile the Editor's screens fill, then draws
// every screen the program has: the Dashboard, the Editor, a list taking input with its
// placeholder and hint (shown once waitText is on screen), and back to browsing.
testing::AssertionResult startAndVisitTheScreens(E2E& app, const std::string& waitText) {
  app.WriteScript("vesk", e2e::ReadFixture("bin/vesk"));
  app.WriteFile(e2e::profileFile, sizedProfile);
  app.Start();
  if (testing::AssertionResult up = e2e::WaitForDashboard(app, startWait); !up) return up;
  app.Key("tab");
  if (testing::AssertionResult editor = app.WaitFor(e2e::editorHelp); !editor) return editor;
  app.Key("a");
  if (testing::AssertionResult input = app.WaitFor(waitText); !input) return input;
  app.Key("esc");
  return testing::AssertionSuccess();
}

TEST(FaultsE2E, TerminalsWithFewOrNoColoursGetOnlyWhatTheyShow) {
  enum Colours { colourNone, colourBasic };
  struct Case {
    const char* name;
    std::string term, colorterm;
    std::vector<std::pair<std::string, std::string>> env;
    Colours colours;
  };
  const Case cases[] = {
      {"TERM=vt100, whose entry has no colours", "vt100", "truecolor", {}, colourNone},
      {"NO_COLOR=1", "xterm-256color", "truecolor", {{"NO_COLOR", "1"}}, colourNone},
      {"TERM=linux", "linux", "", {}, colourBasic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    E2E app({.cols = 120,
             .rows = 30,
             .term = c.term,
             .colorterm = c.colorterm,
             .env = c.env,
             .start = false});
    // Every screen the program draws, then the status line.
    ASSERT_TRUE(startAndVisitTheScreens(app, "enter value..."));
    app.Key("s");
    ASSERT_TRUE(e2e::WaitForRow(app, "  Saved & validated: profile scrivlet-velmora is valid"));

    bool bold = false;
    for (int row = 0; row < 30; ++row) {
      for (int col = 0; col < 120; ++col) {
        const e2e::Cell cell = app.CellAt(row, col);
        bold = bold || cell.bold;
        if (c.colours == colourNone) {
          ASSERT_FALSE(cell.fg.has_value() || cell.bg.has_value())
              << "a colour at row " << row << ", column " << col << "\n"
              << app.Dump();
        }
      }
    }
    EXPECT_TRUE(bold) << "attributes stay";
    bool coloured = false;
    for (const std::vector<int>& params : sgrParams(app.Output())) {
      for (size_t i = 0; i < params.size(); ++i) {
        if (c.colours == colourNone) {
          EXPECT_FALSE(isColourParam(params[i])) << "colour parameter " << params[i];
        } else {
          EXPECT_TRUE(params[i] != 38 && params[i] != 48) << "a colour beyond the basic 16";
          coloured = coloured || isColourParam(params[i]);
        }
      }
    }
    if (c.colours == colourBasic) {
      EXPECT_TRUE(coloured) << "the basic colours are used";
    }
    app.Key("q");
    EXPECT_TRUE(app.ExitsWith(0));
    expectTerminalGivenBack(app);
  }
}

// Inside GNU screen, in a terminal that says it takes 24-bit colour: no 24-bit colour code
// (screen misreads them), and no italic, which screen's entry lacks and screen would show
// as reverse video.
TEST(FaultsE2E, GnuScreenGetsAtMost256ColoursAndNoItalic) {
  const struct {
    const char* name;
    std::string term;
    std::vector<std::pair<std::string, std::string>> env;
  } cases[] = {
      {"TERM=screen", "screen", {}},
      {"TERM=screen.xterm-256color", "screen.xterm-256color", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    E2E app({.cols = 120, .rows = 30, .term = c.term, .env = c.env, .start = false});
    ASSERT_TRUE(startAndVisitTheScreens(app, "enter to confirm"));
    app.Key("?");
    ASSERT_TRUE(app.WaitFor("close"));

    bool palette = false;
    for (const std::vector<int>& params : sgrParams(app.Output())) {
      for (size_t i = 0; i < params.size(); ++i) {
        if (params[i] == 38 || params[i] == 48) {
          ASSERT_LT(i + 1, params.size());
          EXPECT_EQ(params[i + 1], 5) << "a colour that is not of the 256";
          palette = true;
          i += 2;  // the colour's index is no attribute
          continue;
        }
        EXPECT_NE(params[i], 3) << "italic";
      }
    }
    EXPECT_TRUE(palette) << "the 256 colours are used";
    bool italic = false;
    for (int row = 0; row < 30; ++row) {
      for (int col = 0; col < 120; ++col)
        italic = italic || app.CellAt(row, col).italic;
    }
    EXPECT_FALSE(italic) << app.Dump();
    app.Key("Q");
    EXPECT_TRUE(app.ExitsWith(0));
    expectTerminalGivenBack(app);
  }
}

// Where the locale's character set is not UTF-8, every byte drawn is ASCII: frames, marks,
// arrows and hints in stand-ins, an item beyond ASCII by its code points; the file keeps it
// as it was.
TEST(FaultsE2E, APlainLocaleGetsAsciiStandIns) {
  const std::string profile =
      R"({"commands": {"allow": ["caf\u00e9", "ls", "make", "git", "vi", "cc", "ld", "nm"]}})";
  for (const char* locale : {"C", "POSIX"}) {
    SCOPED_TRACE(locale);
    E2E app({.cols = 80, .rows = 16, .env = {{"LC_ALL", locale}}, .start = false});
    app.WriteScript("vesk", e2e::ReadFixture("bin/vesk"));
    app.WriteFile(e2e::profileFile, profile);
    app.Start();
    ASSERT_TRUE(e2e::WaitForDashboard(app, startWait));
    EXPECT_TRUE(app.Shows("  v  profile installed")) << app.Dump();
    EXPECT_TRUE(app.Shows("  x  wrapper installed")) << app.Dump();
    app.Key("tab");
    ASSERT_TRUE(app.WaitFor(e2e::editorHelp));
    EXPECT_TRUE(app.Shows("| > caf<U+00E9>")) << app.Dump();
    EXPECT_TRUE(app.Shows("+-----")) << app.Dump();
    EXPECT_TRUE(app.Shows("  v ")) << "the arrow of the items below\n" << app.Dump();
    app.Key("a");
    ASSERT_TRUE(app.WaitFor("enter to confirm - esc to cancel"));
    app.Key("esc");
    app.Key("Q");
    EXPECT_TRUE(app.ExitsWith(0));
    const std::string out = app.Output();
    const auto beyond = std::find_if(out.begin(), out.end(),
                                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    EXPECT_EQ(beyond, out.end()) << "a byte beyond ASCII at " << (beyond - out.begin());
    EXPECT_EQ(app.ReadFile(e2e::profileFile), profile) << "nothing saved, nothing changed";
  }
}

}  // namespace
