// The loop driven through pipes in place of a terminal: the order of Init, Update and View,
// Commands, quitting, signals, the hand-over to a child, and errors at the start.
#include "runtime/program.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/internal/keys.h"
#include "runtime/internal/terminal.h"
#include "runtime/internal/workers.h"
#include "runtime/suspend.h"

namespace {

using namespace std::chrono_literals;

// ---- A terminal that is two pipes, with the terminal calls faked through the seam.

struct FakeTerminal {
  bool stdinIsTerminal = true;
  bool outputIsTerminal = false;
  int openErrno = ENXIO;
  int tcgetattrErrno = 0;             // non-zero: tcgetattr fails with it
  int failTcsetattrAt = -1;           // the index of the tcsetattr call that fails with EIO
  std::vector<std::string> modesSet;  // "raw" or "cooked", one per successful tcsetattr
  int tcsetattrCalls = 0;
  unsigned short cols = 100, rows = 30;
};
FakeTerminal fake;
int inFd = -1;   // what the fake isatty calls a terminal,
int outFd = -1;  // along with stdin

struct termios cookedMode() {
  struct termios mode {};
  mode.c_iflag = ICRNL | IXON;
  mode.c_oflag = OPOST;
  mode.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
  mode.c_cflag = CS8 | CREAD;
  return mode;
}

int fakeOpen(const char*, int) {
  errno = fake.openErrno;
  return -1;
}
int fakeIsatty(int fd) {
  if (fd == STDIN_FILENO) return fake.stdinIsTerminal ? 1 : 0;
  if (fd == outFd) return fake.outputIsTerminal ? 1 : 0;
  return fd == inFd ? 1 : 0;
}
int fakeTcgetattr(int, struct termios* mode) {
  if (fake.tcgetattrErrno != 0) {
    errno = fake.tcgetattrErrno;
    return -1;
  }
  *mode = cookedMode();
  return 0;
}
int fakeTcsetattr(int, int, const struct termios* mode) {
  if (fake.tcsetattrCalls++ == fake.failTcsetattrAt) {
    errno = EIO;
    return -1;
  }
  fake.modesSet.push_back((mode->c_lflag & ICANON) != 0 ? "cooked" : "raw");
  return 0;
}
int fakeGetWinSize(int, struct winsize* size) {
  size->ws_col = fake.cols;
  size->ws_row = fake.rows;
  return 0;
}
const rt::TerminalSys fakeSys{fakeOpen,      fakeIsatty,     fakeTcgetattr,
                              fakeTcsetattr, fakeGetWinSize, ::write};

// Taking the terminal also turns off every report it may have been left sending, turns on
// bracketed paste and turns off line wrapping, which giving it back turns back.
const std::string reportsOff =
    "\x1b[?9l\x1b[?1000l\x1b[?1001l\x1b[?1002l\x1b[?1003l\x1b[?1005l\x1b[?1006l\x1b[?1015l"
    "\x1b>";
const std::string enterBytes =
    "\x1b[?1049h" + reportsOff + "\x1b[?2004h\x1b[?7l\x1b[0m\x1b[H\x1b[2J\x1b[?25l\x1b[?u";
const std::string leaveBytes = "\x1b[?7h\x1b[?2004l\x1b[0m\x1b[?25h\x1b[?1049l";
// Before the terminal is taken back: a soft reset, then insert mode, origin mode, cursor
// keys, margins, scroll region, wrapping and character set by name.
const std::string modesReset = "\x1b[!p\x1b[4l\x1b[?6l\x1b[?1l\x1b[?69l\x1b[r\x1b[?7h\x1b(B\x0f";

// ---- A model that logs what the runtime does with it and answers through a script.

struct Note {
  std::string text;
};
struct Outcome {
  rt::MaybeError err;
};

std::string describe(const rt::Msg& msg) {
  if (const auto* key = rt::MsgAs<rt::KeyEvent>(msg)) return "key:" + key->key.Name();
  if (const auto* size = rt::MsgAs<rt::ResizeEvent>(msg)) {
    return "resize:" + std::to_string(size->width) + "x" + std::to_string(size->height);
  }
  if (const auto* note = rt::MsgAs<Note>(msg)) return "note:" + note->text;
  if (const auto* paste = rt::MsgAs<rt::PasteEvent>(msg)) return "paste:" + paste->text;
  if (rt::MsgAs<rt::ExecRequestMsg>(msg) != nullptr) return "exec";
  if (const auto* outcome = rt::MsgAs<Outcome>(msg)) {
    return "outcome:" + (outcome->err ? outcome->err->message : std::string("ok"));
  }
  if (rt::MsgAs<rt::QuitMsg>(msg) != nullptr) return "quit";
  return "other";
}

// Shared by every value of one model; touched on the UI thread only.
struct Script {
  std::vector<std::string> log;
  rt::Cmd init;
  std::function<rt::Cmd(const rt::Msg&)> react;
  bool holdsInput = false;
};

struct Probe {
  std::shared_ptr<Script> script;
  int updates = 0;

  rt::Cmd Init() const {
    script->log.push_back("init after " + std::to_string(fake.modesSet.size()) + " mode change");
    return script->init;
  }
  std::pair<Probe, rt::Cmd> Update(const rt::Msg& msg) const {
    Probe next = *this;
    ++next.updates;
    script->log.push_back(describe(msg));
    return {next, script->react ? script->react(msg) : rt::Cmd()};
  }
  bool HoldsInput() const { return script->holdsInput; }
  std::string View() const {
    script->log.push_back("view");
    return "updates " + std::to_string(updates);
  }
};
static_assert(rt::Model<Probe>);

bool isKey(const rt::Msg& msg, const std::string& key) {
  const auto* k = rt::MsgAs<rt::KeyEvent>(msg);
  return k != nullptr && k->key.Name() == key;
}

std::vector<std::string> withoutViews(const std::vector<std::string>& log) {
  std::vector<std::string> out;
  for (const std::string& entry : log) {
    if (entry != "view") out.push_back(entry);
  }
  return out;
}

void doNothing(int) {}

// ---- The fixture: pipes for keys and frames, a reader for the frames, a watchdog.

class Loop : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A watchdog's late SIGTERM, after a run has given its handler back, must not kill us.
    std::signal(SIGTERM, doNothing);
  }

  void SetUp() override {
    fake = FakeTerminal{};
    script = std::make_shared<Script>();
    ASSERT_EQ(::pipe2(keys, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(frames, O_CLOEXEC), 0);
    inFd = keys[0];
    outFd = frames[1];
    reader = std::thread([this] {
      char buf[4096];
      ssize_t n = 0;
      while ((n = ::read(frames[0], buf, sizeof buf)) > 0) {
        std::lock_guard<std::mutex> lock(outputMu);
        output.append(buf, static_cast<size_t>(n));
      }
    });
  }

  void TearDown() override {
    if (frames[1] >= 0) ::close(frames[1]);
    reader.join();
    ::close(frames[0]);
    ::close(keys[0]);
    if (keys[1] >= 0) ::close(keys[1]);
  }

  void type(const std::string& bytes) {
    ASSERT_EQ(::write(keys[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  rt::ProgramOptions options() const {
    return rt::ProgramOptions{
        .altScreen = true, .inputFd = keys[0], .outputFd = frames[1], .sys = &fakeSys};
  }

  // Runs the loop; a run still going after ten seconds is ended by SIGTERM, so a broken
  // loop fails the test instead of hanging it.
  rt::MaybeError run(rt::ProgramOptions opts) {
    std::mutex mu;
    std::condition_variable done;
    bool finished = false;
    std::thread watchdog([&] {
      std::unique_lock<std::mutex> lock(mu);
      if (!done.wait_for(lock, 10s, [&] { return finished; })) ::kill(::getpid(), SIGTERM);
    });
    rt::MaybeError err = rt::Run(Probe{script}, opts);
    {
      std::lock_guard<std::mutex> lock(mu);
      finished = true;
    }
    done.notify_all();
    watchdog.join();
    return err;
  }
  rt::MaybeError run() { return run(options()); }

  // Everything written to the terminal; only complete once the run is over.
  std::string written() {
    ::close(frames[1]);
    frames[1] = -1;
    reader.join();
    reader = std::thread([] {});
    std::lock_guard<std::mutex> lock(outputMu);
    return output;
  }

  std::shared_ptr<Script> script;
  int keys[2] = {-1, -1};
  int frames[2] = {-1, -1};
  std::thread reader;
  std::mutex outputMu;
  std::string output;
};

TEST_F(Loop, TakesTheScreenThenInitThenDrawsThenGivesItBack) {
  script->react = [](const rt::Msg& msg) { return isKey(msg, "q") ? rt::QuitCmd() : nullptr; };
  type("q");
  EXPECT_FALSE(run().has_value());

  EXPECT_EQ(script->log, (std::vector<std::string>{"init after 1 mode change", "view", "key:q",
                                                   "view", "view"}));
  const std::string out = written();
  const std::string firstFrame = enterBytes + "\x1b[H\x1b[2J\x1b[1;1Hupdates 0";
  EXPECT_EQ(out.substr(0, firstFrame.size()), firstFrame);
  ASSERT_GE(out.size(), leaveBytes.size());
  EXPECT_EQ(out.substr(out.size() - leaveBytes.size()), leaveBytes);
  EXPECT_EQ(fake.modesSet, (std::vector<std::string>{"raw", "cooked"}));
}

// A terminal that answers the keyboard enhancement query gets the enhancement turned on,
// and off again (on the alternate screen, before it is left) when the run ends; its keys
// come as ever.
TEST_F(Loop, TheKeyboardEnhancementIsOnOnlyWhereTheTerminalAnswers) {
  script->react = [](const rt::Msg& msg) { return isKey(msg, "q") ? rt::QuitCmd() : nullptr; };
  type("\x1b[?0u\x1b[27u\x1b[97;5uq");
  EXPECT_FALSE(run().has_value());
  EXPECT_EQ(script->log, (std::vector<std::string>{"init after 1 mode change", "view", "key:esc",
                                                   "key:ctrl+a", "key:q", "view", "view"}));
  const std::string out = written();
  const size_t on = out.find("\x1b[>1u");
  ASSERT_NE(on, std::string::npos);
  EXPECT_GT(on, out.find(enterBytes));
  const std::string leave = "\x1b[<u" + leaveBytes;
  ASSERT_GE(out.size(), leave.size());
  EXPECT_EQ(out.substr(out.size() - leave.size()), leave);
}

// Continued after a stop from outside, the program takes the terminal afresh: the
// enhancement goes off before the screen is left, and on again once the terminal answers
// the query of the new take.
TEST_F(Loop, TheKeyboardEnhancementIsAskedForAgainAfterAContinue) {
  // The size sent after the continue stands for the new take: the terminal answers then.
  fake.outputIsTerminal = true;
  const int typeTo = keys[1];
  script->react = [typeTo, sizes = std::make_shared<int>(0)](const rt::Msg& msg) -> rt::Cmd {
    if (isKey(msg, "c")) ::raise(SIGCONT);
    if (rt::MsgAs<rt::ResizeEvent>(msg) != nullptr && ++*sizes == 2) {
      EXPECT_EQ(::write(typeTo, "\x1b[?1uq", 7), 7);
    }
    return isKey(msg, "q") ? rt::QuitCmd() : nullptr;
  };
  type("\x1b[?0uc");
  EXPECT_FALSE(run().has_value());
  const std::string out = written();
  const size_t retaken = out.find("\x1b[<u\x1b[?1049l" + modesReset + enterBytes);
  ASSERT_NE(retaken, std::string::npos);
  EXPECT_NE(out.find("\x1b[>1u", retaken), std::string::npos) << "on again";
  const std::string leave = "\x1b[<u" + leaveBytes;
  ASSERT_GE(out.size(), leave.size());
  EXPECT_EQ(out.substr(out.size() - leave.size()), leave);
}

TEST_F(Loop, SizeIsSentAfterTheStartOnlyWhenTheOutputIsATerminal) {
  script->react = [](const rt::Msg& msg) { return isKey(msg, "q") ? rt::QuitCmd() : nullptr; };
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal);
    script->log.clear();
    fake = FakeTerminal{};
    fake.outputIsTerminal = terminal;
    type("q");
    EXPECT_FALSE(run().has_value());
    const std::vector<std::string> expected =
        terminal ? std::vector<std::string>{"init after 1 mode change", "resize:100x30", "key:q"}
                 : std::vector<std::string>{"init after 1 mode change", "key:q"};
    EXPECT_EQ(withoutViews(script->log), expected);
  }
}

// Each key of a paste is its own Update, in order; the frame is built once they are all
// handled, since a frame replaced before it could be drawn is not worth building.
TEST_F(Loop, EveryKeyOfAPasteIsItsOwnUpdateAndOneFrameFollows) {
  script->react = [](const rt::Msg& msg) { return isKey(msg, "q") ? rt::QuitCmd() : nullptr; };
  type("a b\x1bxq");
  EXPECT_FALSE(run().has_value());
  EXPECT_EQ(script->log,
            (std::vector<std::string>{"init after 1 mode change", "view", "key:a", "key: ", "key:b",
                                      "key:alt+x", "key:q", "view", "view"}));
}

// A bracketed paste reaches Update as one Msg, and none of its bytes as keys.
TEST_F(Loop, APasteIsOneUpdateAndTheKeysAroundItStayKeys) {
  script->react = [](const rt::Msg& msg) { return isKey(msg, "q") ? rt::QuitCmd() : nullptr; };
  type("a\x1b[200~q\rs\x1b[201~bq");
  EXPECT_FALSE(run().has_value());
  EXPECT_EQ(withoutViews(script->log),
            (std::vector<std::string>{"init after 1 mode change", "key:a", "paste:q\rs", "key:b",
                                      "key:q"}));
}

// A paste whose end marker never comes ends as it stands once no byte has come for
// pasteWait, far longer than a lone Escape is waited on; what follows is keys again.
TEST_F(Loop, APasteWithoutItsEndIsDeliveredAfterThePasteWait) {
  script->react = [this](const rt::Msg& msg) -> rt::Cmd {
    if (rt::MsgAs<rt::PasteEvent>(msg) != nullptr) type("q");
    return isKey(msg, "q") ? rt::QuitCmd() : nullptr;
  };
  type("\x1b[200~ab\x1b[20");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(run().has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - start, rt::pasteWait);
  EXPECT_EQ(withoutViews(script->log),
            (std::vector<std::string>{"init after 1 mode change", "paste:ab\x1b[20", "key:q"}));
}

// Input waiting in the terminal is read only as fast as the model handles it: however much
// is waiting, the loop holds at most a bounded backlog of it.
TEST_F(Loop, InputIsReadOnlyAsFastAsItIsHandled) {
  ASSERT_GE(::fcntl(keys[1], F_SETPIPE_SZ, 1 << 20), 1 << 20);
  const std::string flood((1 << 20) - 4096, 'a');
  type(flood);
  const int in = keys[0];
  auto handled = std::make_shared<size_t>(0);
  auto mostAhead = std::make_shared<long>(0);  // bytes read but not yet handled, at most
  script->react = [=](const rt::Msg& msg) -> rt::Cmd {
    if (!isKey(msg, "a")) return nullptr;
    int unread = 0;
    if (++*handled % 997 == 0 && ::ioctl(in, FIONREAD, &unread) == 0) {
      const auto read = static_cast<long>(flood.size()) - unread;
      *mostAhead = std::max(*mostAhead, read - static_cast<long>(*handled));
    }
    return *handled == 200000 ? rt::QuitCmd() : nullptr;
  };
  EXPECT_FALSE(run().has_value());
  EXPECT_GE(*handled, 200000u);  // and the keys queued before the quit
  // The loop's inbox room and one read of input, with a little to spare.
  EXPECT_LE(*mostAhead, 1024 + 4096 + 64);
}

// Keys typed while the model holds its input back wait, in order, behind the Messages that
// come meanwhile (a Command's result, a Tick), the paste among them; none is lost.
TEST_F(Loop, HeldInputWaitsInOrderBehindOtherMessages) {
  script->holdsInput = true;
  fake.outputIsTerminal = false;
  script->init = [] {
    std::this_thread::sleep_for(50ms);  // the keys are read, or waiting, meanwhile
    return rt::Msg(Note{"ready"});
  };
  script->react = [this](const rt::Msg& msg) -> rt::Cmd {
    if (const auto* note = rt::MsgAs<Note>(msg)) {
      if (note->text == "ready") return rt::TickCmd(0ms, Note{"tick"});
      script->holdsInput = false;
    }
    return isKey(msg, "q") ? rt::QuitCmd() : nullptr;
  };
  type("ab\x1b[200~p\x1b[201~q");
  EXPECT_FALSE(run().has_value());
  EXPECT_EQ(withoutViews(script->log),
            (std::vector<std::string>{"init after 1 mode change", "note:ready", "note:tick",
                                      "key:a", "key:b", "paste:p", "key:q"}));
}

TEST_F(Loop, ALoneEscapeArrivesAfterTheWait) {
  script->react = [](const rt::Msg& msg) { return isKey(msg, "esc") ? rt::QuitCmd() : nullptr; };
  type("\x1b");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(run().has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - start, rt::escapeWait);
  EXPECT_EQ(withoutViews(script->log),
            (std::vector<std::string>{"init after 1 mode change", "key:esc"}));
}

TEST_F(Loop, CommandResultsArriveInTheOrderTheyFinish) {
  // "slow" is started first and finishes only once "fast", started after it, has been
  // handled: a loop that ran Commands one after another, or delivered their results in
  // the order they started, would not get there.
  auto fastHandled = std::make_shared<std::promise<void>>();
  std::shared_future<void> fastDone = fastHandled->get_future().share();
  script->react = [=](const rt::Msg& msg) -> rt::Cmd {
    if (isKey(msg, "a")) {
      return [fastDone] {
        const bool ok = fastDone.wait_for(5s) == std::future_status::ready;
        return rt::Msg(Note{ok ? "slow" : "slow gave up waiting"});
      };
    }
    if (isKey(msg, "b")) return [] { return rt::Msg(Note{"fast"}); };
    if (const auto* note = rt::MsgAs<Note>(msg)) {
      if (note->text == "fast") fastHandled->set_value();
      if (note->text != "fast") return rt::QuitCmd();
    }
    return nullptr;
  };
  type("ab");
  EXPECT_FALSE(run().has_value());
  EXPECT_EQ(withoutViews(script->log),
            (std::vector<std::string>{"init after 1 mode change", "key:a", "key:b", "note:fast",
                                      "note:slow"}));
}

TEST_F(Loop, InitCommandRunsAndItsQuitMessageNeverReachesUpdate) {
  script->init = [] { return rt::Msg(Note{"from init"}); };
  script->react = [](const rt::Msg& msg) {
    return rt::MsgAs<Note>(msg) != nullptr ? rt::QuitCmd() : nullptr;
  };
  EXPECT_FALSE(run().has_value());
  EXPECT_EQ(script->log, (std::vector<std::string>{"init after 1 mode change", "view",
                                                   "note:from init", "view", "view"}));
}

// The threads of this process now.
int threadCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

TEST_F(Loop, TicksAreDeadlinesOfTheLoopInTheirOrderAndCostNoThread) {
  // Each "k" starts a Tick: many of them, all pending at once, and one sooner than the
  // first. Their Msgs come in the order of their deadlines, no thread is started for
  // them, and the last one ends the run.
  constexpr int ticks = 300;
  auto threads = std::make_shared<std::vector<int>>();
  script->init = rt::TickCmd(0ms, Note{"soon"});
  script->react = [threads, n = std::make_shared<int>(0)](const rt::Msg& msg) -> rt::Cmd {
    if (isKey(msg, "k")) return rt::TickCmd(150ms, Note{std::to_string(++*n)});
    if (isKey(msg, "e")) return rt::TickCmd(20ms, Note{"early"});
    const auto* note = rt::MsgAs<Note>(msg);
    if (note == nullptr) return nullptr;
    threads->push_back(threadCount());
    return note->text == std::to_string(ticks) ? rt::QuitCmd() : nullptr;
  };
  const auto begin = std::chrono::steady_clock::now();
  type(std::string(ticks, 'k') + "e");
  EXPECT_FALSE(run().has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 150ms);

  std::vector<std::string> expected = {"init after 1 mode change", "note:soon"};
  for (int i = 0; i < ticks; ++i)
    expected.push_back("key:k");
  expected.insert(expected.end(), {"key:e", "note:early"});
  for (int i = 1; i <= ticks; ++i)
    expected.push_back("note:" + std::to_string(i));
  EXPECT_EQ(withoutViews(script->log), expected);
  ASSERT_FALSE(threads->empty());
  // A thread of an earlier test may still be ending as this one starts, so the count may
  // fall; it must never rise.
  EXPECT_LE(*std::max_element(threads->begin(), threads->end()), threads->front())
      << "threads were started for Ticks";
}

// A Command's callable that counts its copies; its Msg says how many there were.
struct CountedCopies {
  std::shared_ptr<int> copies = std::make_shared<int>(0);
  CountedCopies() = default;
  CountedCopies(const CountedCopies& other) : copies(other.copies) { ++*copies; }
  CountedCopies(CountedCopies&&) = default;
  CountedCopies& operator=(const CountedCopies&) = delete;
  CountedCopies& operator=(CountedCopies&&) = delete;
  rt::Msg operator()() const { return Note{"copies " + std::to_string(*copies)}; }
};

TEST_F(Loop, ACommandReachesItsWorkerWithoutBeingCopied) {
  // What a Command captured (a whole profile, say) is not copied on its way to be run.
  script->react = [](const rt::Msg& msg) -> rt::Cmd {
    if (isKey(msg, "c")) return rt::Cmd(CountedCopies{});
    return rt::MsgAs<Note>(msg) != nullptr ? rt::QuitCmd() : nullptr;
  };
  type("c");
  EXPECT_FALSE(run().has_value());
  EXPECT_EQ(withoutViews(script->log),
            (std::vector<std::string>{"init after 1 mode change", "key:c", "note:copies 0"}));
}

TEST_F(Loop, BlockedCommandsTakeAtMostTheBoundOfThreadsAndQuitStillWorks) {
  // More Commands blocked on children than their pool has workers: the rest wait their
  // turn, the thread count stays bounded, and quitting needs no worker.
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> open = gate->get_future().share();
  auto before = std::make_shared<int>(0);  // the pools have no worker yet
  auto during = std::make_shared<int>(0);
  script->react = [open, before, during](const rt::Msg& msg) -> rt::Cmd {
    if (isKey(msg, "b")) {
      if (*before == 0) *before = threadCount();
      return rt::ChildCmd([open] {
        open.wait_for(10s);
        return rt::Msg(Note{"unblocked"});
      });
    }
    if (isKey(msg, "q")) {
      std::this_thread::sleep_for(100ms);  // time for the workers to start
      *during = threadCount();
      return rt::QuitCmd();
    }
    return nullptr;
  };
  type(std::string(rt::maxWorkers + 20, 'b') + "q");
  EXPECT_FALSE(run().has_value());
  gate->set_value();
  EXPECT_GT(*during, *before);
  EXPECT_LE(*during, *before + rt::maxWorkers);
}

TEST_F(Loop, OtherCommandsNeverWaitBehindBlockedChildCommands) {
  // Every worker of the children's pool hangs; a write, and one more behind it, still run
  // at once, as does one that throws.
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> open = gate->get_future().share();
  auto written = std::make_shared<int>(0);
  script->react = [open, written](const rt::Msg& msg) -> rt::Cmd {
    if (isKey(msg, "b")) {
      return rt::ChildCmd([open] {
        open.wait_for(10s);
        return rt::Msg(Note{"unblocked"});
      });
    }
    if (isKey(msg, "w")) return [] { return rt::Msg(Note{"written"}); };
    if (isKey(msg, "t")) return []() -> rt::Msg { throw std::bad_alloc(); };
    if (const auto* failed = rt::MsgAs<rt::CommandFailedMsg>(msg)) {
      return [text = failed->err.message] { return rt::Msg(Note{"failed: " + text}); };
    }
    if (const Note* note = rt::MsgAs<Note>(msg); note && note->text != "unblocked") {
      if (++*written == 3) return rt::QuitCmd();  // both writes and the failure
    }
    return nullptr;
  };
  type(std::string(rt::maxWorkers + 4, 'b') + "wtw");
  EXPECT_FALSE(run().has_value());
  gate->set_value();
  std::vector<std::string> notes;
  for (const std::string& line : withoutViews(script->log))
    if (line.rfind("note:", 0) == 0) notes.push_back(line);
  EXPECT_EQ(notes.size(), 3u);
  EXPECT_NE(std::find(notes.begin(), notes.end(), "note:failed: cannot allocate memory"),
            notes.end());
  EXPECT_EQ(std::count(notes.begin(), notes.end(), "note:written"), 2);
}

// Set when the Msg it travels in is destroyed.
struct DropWitness {
  explicit DropWitness(std::shared_ptr<std::promise<void>> p) : dropped(std::move(p)) {}
  DropWitness(const DropWitness&) = delete;
  DropWitness& operator=(const DropWitness&) = delete;
  ~DropWitness() { dropped->set_value(); }
  std::shared_ptr<std::promise<void>> dropped;
};

TEST_F(Loop, CommandStillRunningAtTheEndNeitherBlocksNorCrashes) {
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> open = gate->get_future().share();
  auto dropped = std::make_shared<std::promise<void>>();
  std::future<void> droppedDone = dropped->get_future();
  const int typeTo = keys[1];
  script->react = [=](const rt::Msg& msg) -> rt::Cmd {
    if (isKey(msg, "a")) {
      return [open, dropped, typeTo] {
        EXPECT_EQ(::write(typeTo, "q", 1), 1);  // quit once this is surely running
        open.wait_for(5s);
        return rt::Msg(std::make_shared<DropWitness>(dropped));
      };
    }
    return isKey(msg, "q") ? rt::QuitCmd() : nullptr;
  };
  type("a");
  EXPECT_FALSE(run().has_value());  // returns while the Command is still blocked
  EXPECT_EQ(withoutViews(script->log),
            (std::vector<std::string>{"init after 1 mode change", "key:a", "key:q"}));

  gate->set_value();  // its result now goes to a mailbox nobody reads any more
  EXPECT_EQ(droppedDone.wait_for(5s), std::future_status::ready) << "the late Msg was not let go";
}

TEST_F(Loop, StopSignalsEndTheRunWithoutAskingTheModel) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    fake = FakeTerminal{};
    script->log.clear();
    script->react = [sig](const rt::Msg& msg) -> rt::Cmd {
      if (isKey(msg, "k")) ::raise(sig);
      return nullptr;
    };
    struct sigaction before {};
    ::sigaction(sig, nullptr, &before);
    type("k");
    EXPECT_FALSE(run().has_value());
    EXPECT_EQ(script->log, (std::vector<std::string>{"init after 1 mode change", "view", "key:k",
                                                     "view", "view"}));
    struct sigaction after {};
    ::sigaction(sig, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler) << "the handler of before the run is back";
  }
  const std::string out = written();
  EXPECT_EQ(out.substr(out.size() - leaveBytes.size()), leaveBytes);
}

// A hang-up takes the terminal with it: neither the last frame nor the cooked mode can
// be given back, and the run still ends as a quit does, while a write that fails without
// a stop signal ends it with the write's error (AClosedOutputEndsTheRunWithTheWritesError).
TEST_F(Loop, AStopSignalEndsTheRunWithoutAnErrorWhenTheTerminalWentWithIt) {
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &before);
  for (const bool modeLost : {false, true}) {
    SCOPED_TRACE(modeLost ? "the mode cannot be restored" : "the output is closed");
    fake = FakeTerminal{};
    if (modeLost) fake.failTcsetattrAt = 1;  // 0 is the start, 1 the restore at the end
    int gone[2];
    ASSERT_EQ(::pipe2(gone, O_CLOEXEC), 0);
    rt::ProgramOptions opts = options();
    if (!modeLost) opts.outputFd = gone[1];
    int* readEnd = &gone[0];
    script->react = [readEnd](const rt::Msg& msg) -> rt::Cmd {
      if (isKey(msg, "k")) {
        ::close(*readEnd);
        *readEnd = -1;
        ::raise(SIGHUP);
      }
      return nullptr;
    };
    type("k");
    EXPECT_EQ(run(opts), std::nullopt);
    if (gone[0] >= 0) ::close(gone[0]);
    ::close(gone[1]);
  }
  ::sigaction(SIGPIPE, &before, nullptr);
}

TEST_F(Loop, ResizeAndContinueSignalsRedrawInFullAndReportTheSize) {
  // "w" resizes the terminal; the new size's event types "c", which signals a continue
  // after a stop; the size event that follows it ends the run.
  fake.outputIsTerminal = true;
  const int typeTo = keys[1];
  script->react = [typeTo, resizes = std::make_shared<int>(0)](const rt::Msg& msg) -> rt::Cmd {
    if (isKey(msg, "w")) {
      fake.cols = 50;
      fake.rows = 10;
      ::raise(SIGWINCH);
    }
    if (isKey(msg, "c")) ::raise(SIGCONT);
    const auto* size = rt::MsgAs<rt::ResizeEvent>(msg);
    if (size != nullptr && size->width == 50 && ++*resizes == 1) {
      EXPECT_EQ(::write(typeTo, "c", 1), 1);
    } else if (size != nullptr && size->width == 50) {
      return rt::QuitCmd();
    }
    return nullptr;
  };
  type("w");
  EXPECT_FALSE(run().has_value());
  EXPECT_EQ(withoutViews(script->log),
            (std::vector<std::string>{"init after 1 mode change", "resize:100x30", "key:w",
                                      "resize:50x10", "key:c", "resize:50x10"}));
  // Continued after a stop: raw mode again, the alternate screen entered afresh.
  EXPECT_EQ(fake.modesSet, (std::vector<std::string>{"raw", "raw", "cooked"}));
  const std::string out = written();
  EXPECT_NE(out.find("\x1b[?1049l" + modesReset + enterBytes), std::string::npos);
  size_t clears = 0;
  for (size_t at = out.find("\x1b[2J"); at != std::string::npos; at = out.find("\x1b[2J", at + 1)) {
    ++clears;
  }
  // Taking the screen and the first frame, the frame after the resize, and after the
  // continue both the take-back and its frame.
  EXPECT_EQ(clears, 5u);
}

TEST_F(Loop, AnExceptionFromUpdateEndsTheRunWithTheTerminalGivenBack) {
  script->react = [](const rt::Msg& msg) -> rt::Cmd {
    if (isKey(msg, "!")) throw std::runtime_error("boom");
    return nullptr;
  };
  type("!");
  const rt::MaybeError err = run();
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message, "uncaught exception: boom");
  EXPECT_EQ(fake.modesSet, (std::vector<std::string>{"raw", "cooked"}));
  const std::string out = written();
  EXPECT_EQ(out.substr(out.size() - leaveBytes.size()), leaveBytes);
}

TEST_F(Loop, AClosedOutputEndsTheRunWithTheWritesError) {
  int closed[2];
  ASSERT_EQ(::pipe2(closed, O_CLOEXEC), 0);
  ::close(closed[0]);
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &before);
  script->react = [](const rt::Msg&) -> rt::Cmd { return nullptr; };
  type("k");  // never read: the run ends at its first frame
  rt::ProgramOptions opts = options();
  opts.outputFd = closed[1];
  const rt::MaybeError err = run(opts);
  ::sigaction(SIGPIPE, &before, nullptr);
  ::close(closed[1]);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message, "write terminal: broken pipe");
  EXPECT_EQ(script->log, (std::vector<std::string>{"init after 1 mode change", "view"}));
  EXPECT_EQ(fake.modesSet, (std::vector<std::string>{"raw", "cooked"}));
}

TEST_F(Loop, StartFailuresReturnAnErrorWithNothingWritten) {
  struct Case {
    const char* name;
    std::function<void(rt::ProgramOptions&)> arrange;
    std::string error;
  };
  const Case cases[] = {
      {"no terminal to read keys from",
       [](rt::ProgramOptions& o) {
         fake.stdinIsTerminal = false;
         o.inputFd = -1;
       },
       "open /dev/tty: no such device or address"},
      {"mode cannot be read", [](rt::ProgramOptions&) { fake.tcgetattrErrno = ENOTTY; },
       "raw mode on standard input: inappropriate ioctl for device"},
      {"raw mode cannot be set", [](rt::ProgramOptions&) { fake.failTcsetattrAt = 0; },
       "raw mode on standard input: input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake = FakeTerminal{};
    script->log.clear();
    rt::ProgramOptions opts = options();
    opts.inputFd = STDIN_FILENO;  // as if standard input were the terminal
    c.arrange(opts);
    const rt::MaybeError err = run(opts);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, c.error);
    EXPECT_TRUE(script->log.empty()) << "the model was started";
  }
  EXPECT_EQ(written(), "");
}

// A fault ignored when the process started: sent by another process it does nothing, but
// raised by the process itself (abort) it still gives the terminal back and ends it.
TEST_F(Loop, AnIgnoredFaultIsLetGoByOnlyWhenSentFromOutside) {
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGABRT, SIG_IGN);
    auto term = rt::Terminal::Open(rt::TerminalConfig{keys[0], frames[1], true, &fakeSys});
    if (!term.Ok()) ::_exit(3);
    char byte = 'r';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(4);
    while (::read(go[0], &byte, 1) != 1) {  // the parent's SIGABRT interrupts the wait
    }
    byte = 'g';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(4);
    std::abort();
  }
  ::close(ready[1]);
  ::close(go[0]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(::kill(child, SIGABRT), 0);
  std::this_thread::sleep_for(50ms);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the SIGABRT sent to it ended the child";
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  EXPECT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'g');
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << "wait status " << status;
  ::close(ready[0]);
  ::close(go[1]);
  EXPECT_EQ(written(), enterBytes + leaveBytes);
}

// ---- Handing the terminal to a child.

class HandOver : public Loop {
 protected:
  void SetUp() override {
    Loop::SetUp();
    dir = std::filesystem::temp_directory_path() / ("program_test." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    Loop::TearDown();
  }

  // On "x" the model runs child; the outcome ends the run.
  void launchOnX(rt::ChildSpec child) {
    script->react = [child](const rt::Msg& msg) -> rt::Cmd {
      if (isKey(msg, "x")) {
        return rt::SuspendAndRun(child, [](rt::MaybeError err) { return rt::Msg(Outcome{err}); });
      }
      return rt::MsgAs<Outcome>(msg) != nullptr ? rt::QuitCmd() : nullptr;
    };
  }

  std::filesystem::path dir;
};

rt::ChildSpec shell(const std::string& script) {
  return {"/bin/sh", {"-c", script}};
}

TEST_F(HandOver, RequestThenOutcomeThenSize) {
  struct Case {
    const char* name;
    rt::ChildSpec child;
    std::string outcome;
  };
  const Case cases[] = {
      {"exits 0", shell("exit 0"), "outcome:ok"},
      {"exits non-zero", shell("exit 3"), "outcome:exit status 3"},
      {"killed", shell("kill -TERM $$"), "outcome:killed by signal 15 (SIGTERM)"},
      {"cannot start",
       {"/nonexistent/child", {}},
       "outcome:start /nonexistent/child: no such "
       "file or directory"},
      // Interrupt and termination sent meanwhile are not for the runtime.
      {"signals the runtime", shell("kill -INT $PPID; kill -TERM $PPID"), "outcome:ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer runs a signal's handler only when the receiving thread next enters
    // its library, and then runs the handler installed by that time: a signal sent during
    // the hand-over can reach the handler of after it.
    if (std::string(c.name) == "signals the runtime") continue;
#endif
    fake = FakeTerminal{};
    fake.outputIsTerminal = true;
    script->log.clear();
    launchOnX(c.child);
    type("x");
    EXPECT_FALSE(run().has_value());
    EXPECT_EQ(withoutViews(script->log),
              (std::vector<std::string>{"init after 1 mode change", "resize:100x30", "key:x",
                                        "exec", c.outcome, "resize:100x30"}));
    EXPECT_EQ(fake.modesSet, (std::vector<std::string>{"raw", "cooked", "raw", "cooked"}));
  }
}

TEST_F(HandOver, ChildGetsTheTerminalBetweenReleaseAndTakeBack) {
  launchOnX(shell("readlink /proc/self/fd/0 /proc/self/fd/1; echo child-done"));
  type("x");
  EXPECT_FALSE(run().has_value());
  const std::string out = written();

  struct stat in {
  }, drawn{};
  ASSERT_EQ(::fstat(keys[0], &in), 0);
  ASSERT_EQ(::fstat(frames[0], &drawn), 0);
  const std::string wiring = "pipe:[" + std::to_string(in.st_ino) + "]\npipe:[" +
                             std::to_string(drawn.st_ino) + "]\nchild-done\n";
  const size_t released = out.find(leaveBytes);
  const size_t child = out.find(wiring);
  const size_t retaken = out.find(modesReset + enterBytes, released);
  ASSERT_NE(child, std::string::npos) << "the child's standard input and output: " << out;
  EXPECT_LT(released, child);
  ASSERT_NE(retaken, std::string::npos);
  EXPECT_LT(child, retaken);
  // Drawn afresh after the take-back.
  EXPECT_NE(
      out.find("\x1b[H\x1b[2J\x1b[1;1Hupdates", retaken + modesReset.size() + enterBytes.size()),
      std::string::npos);
}

TEST_F(HandOver, FailedReleaseSkipsTheChildAndReportsWhy) {
  const std::filesystem::path marker = dir / "ran";
  launchOnX(shell("touch '" + marker.string() + "'"));
  fake.failTcsetattrAt = 1;  // 0 is the start; 1 gives the terminal back for the child
  type("x");
  EXPECT_FALSE(run().has_value());
  EXPECT_FALSE(std::filesystem::exists(marker)) << "the child ran";
  EXPECT_EQ(withoutViews(script->log),
            (std::vector<std::string>{"init after 1 mode change", "key:x", "exec",
                                      "outcome:restore terminal mode: input/output error"}));
}

}  // namespace
