#include "runtime/program.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <optional>
#include <variant>
#include <vector>

#include "runtime/internal/handover.h"
#include "runtime/internal/keys.h"
#include "runtime/internal/mailbox.h"
#include "runtime/internal/renderer.h"
#include "runtime/internal/signals.h"
#include "runtime/internal/terminal.h"
#include "runtime/internal/workers.h"
#include "runtime/suspend.h"

namespace rt {
namespace {

using Clock = std::chrono::steady_clock;

// Input is read while the inbox holds fewer Messages than this; one read adds at most a key
// for each of its bytes.
constexpr size_t inboxInputRoom = 1024;
constexpr size_t inputReadSize = 4096;
// How long the children still running at the end have between SIGTERM and SIGKILL.
constexpr std::chrono::milliseconds childrenEndGrace{1000};
// How long a failed write waits for the hang-up signal that may be on its way: the kernel
// fails the write at once, while the signal is taken by whichever thread it reaches.
constexpr std::chrono::milliseconds hangUpSignalWait{250};

// A Tick waiting for its deadline; ties go in the order the Ticks were started.
struct Timer {
  Clock::time_point at;
  std::uint64_t seq = 0;
  Msg msg;
};
bool later(const Timer& a, const Timer& b) {
  return a.at != b.at ? a.at > b.at : a.seq > b.seq;
}

// One run of the loop on the caller's thread, the UI thread. Messages wait in the inbox in
// the order they arrived: decoded keys, Command results from the mailbox, and the runtime's
// own events, and Ticks whose time has come. Commands that do work go to the worker pool;
// Ticks stay here as deadlines of the poll. Every Msg reaches Update; a frame is built and written
// only when the inbox has run dry, so frames replaced before they could be seen are skipped (View
// is pure, so skipping it changes nothing but the time it takes).
class Loop {
 public:
  Loop(ModelBox& model, Terminal& term, Mailbox& mail, WorkerPool& pool, WorkerPool& childPool,
       SignalWatch& signals, bool altScreen)
      : model(model),
        term(term),
        mail(mail),
        pool(pool),
        childPool(childPool),
        signals(signals),
        altScreen(altScreen) {}

  // Runs until a QuitMsg, a stop signal or a failed write; the final frame is drawn, the
  // terminal kept. Returns why a write failed, if one did.
  MaybeError Run();
  // True when a stop signal ended the run.
  bool EndedBySignal() const { return stopped; }

 private:
  bool gather(bool block);
  std::deque<Msg>::iterator nextMessage();
  int pollTimeout(bool block) const;
  void start(Cmd cmd);
  void takeDueTimers();
  void readKeys();
  void flushKeys();
  void queueInput(std::vector<InputEvent> events);
  void update(const Msg& msg);
  void handOver(const ExecRequestMsg& request, const Msg& msg);
  unsigned suspend(bool wholeGroup);
  void continued();
  void resized();
  void draw();

  ModelBox& model;
  Terminal& term;
  Mailbox& mail;
  WorkerPool& pool;
  WorkerPool& childPool;  // for ChildCmd: what hangs there holds up nothing else
  SignalWatch& signals;
  const bool altScreen;

  Renderer renderer;
  KeyDecoder keys;
  std::deque<Msg> inbox;
  std::string frame;
  bool frameDue = false;
  bool reading = true;
  bool holding = false;  // the model holds its input back: keys wait unread
  TermSize size;
  std::optional<Clock::time_point> flushAt;  // when held-back key bytes are let go
  std::vector<Timer> timers;                 // a heap, the next deadline at its front
  std::uint64_t timersStarted = 0;
  MaybeError writeFailed;  // the output is gone (closed, hung up): the run ends
  bool stopped = false;    // an interrupt, termination or hang-up signal ended the run
};

MaybeError Loop::Run() {
  size = term.Size();
  start(model.Init());
  frameDue = true;
  draw();
  if (term.OutputIsTerminal()) inbox.push_back(ResizeEvent{size.cols, size.rows});

  // Between waits the inbox is worked through without looking for more, but every so often
  // it looks anyway, so a long paste cannot hold back a signal or a Command's result.
  constexpr int messagesBetweenLooks = 256;
  int sinceLook = 0;
  while (!writeFailed) {
    auto next = nextMessage();
    if (next == inbox.end() || ++sinceLook >= messagesBetweenLooks) {
      sinceLook = 0;
      if (!gather(next == inbox.end())) {
        model.Stopped();
        break;
      }
      next = nextMessage();
      if (next == inbox.end()) continue;
    }
    const Msg msg = std::move(*next);
    inbox.erase(next);
    if (MsgAs<QuitMsg>(msg) != nullptr) break;
    if (MsgAs<SuspendMsg>(msg) != nullptr) {
      if ((suspend(true) & signalStop) != 0) {
        stopped = true;
        model.Stopped();
        break;
      }
      continued();
      continue;
    }
    if (const auto* request = MsgAs<ExecRequestMsg>(msg)) {
      handOver(*request, msg);
    } else {
      update(msg);
    }
  }

  if (!writeFailed) {
    frameDue = true;
    draw();
    if (!altScreen && term.Held()) (void)term.Write(renderer.CursorBelow());
  }
  // A stop signal ends the run as a quit does, even when the terminal went with it (a
  // hang-up) and the frames have nowhere to go.
  if (stopped) return std::nullopt;
  return writeFailed;
}

// The Message to deliver next: the oldest, or while the model holds its input back, the
// oldest that is no input (keys read already wait behind it, in order); end() for none.
std::deque<Msg>::iterator Loop::nextMessage() {
  holding = model.HoldsInput();
  if (!holding) return inbox.begin();
  return std::find_if(inbox.begin(), inbox.end(), [](const Msg& msg) {
    return MsgAs<KeyEvent>(msg) == nullptr && MsgAs<PasteEvent>(msg) == nullptr;
  });
}

// Waits for input, Command results or signals (not at all unless block) and moves what came
// into the inbox. Draws the pending frame before sleeping. False when a signal or a failed
// write ends the run.
bool Loop::gather(bool block) {
  if (block) draw();
  if (writeFailed) {
    // A hang-up fails the frame drawn before its signal is read: it still ends the run as
    // the signal does.
    const Clock::time_point until = Clock::now() + hangUpSignalWait;
    unsigned pending = signals.TakePending();
    while ((pending & signalStop) == 0 && Clock::now() < until) {
      ::poll(nullptr, 0, 5);
      pending |= signals.TakePending();
    }
    if ((pending & signalStop) != 0) stopped = true;
    return false;
  }
  // Input is read only as fast as it is handled: while the inbox is full, the bytes wait in
  // the terminal, which holds the writer back, and a flood costs no memory here.
  // Held input waits in the terminal too.
  const bool wantInput = reading && !holding && inbox.size() < inboxInputRoom;
  struct pollfd fds[2] = {{mail.WakeFd(), POLLIN, 0}, {wantInput ? term.InputFd() : -1, POLLIN, 0}};
  const int ready = ::poll(fds, 2, pollTimeout(block));
  if (ready < 0 && errno != EINTR) return false;
  takeDueTimers();  // they were due before the keys that came with them were read
  if (ready > 0 && fds[1].revents != 0) readKeys();
  // Held bytes are let go only when the input was looked at and had nothing more: while
  // the inbox is full the rest of a sequence or a paste may still wait unread.
  if (wantInput && flushAt && Clock::now() >= *flushAt) flushKeys();
  if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
    mail.DrainWake();
    for (Msg& msg : mail.TakeAll())
      inbox.push_back(std::move(msg));
  }

  unsigned needs = signals.TakePending();
  if ((needs & signalSuspend) != 0 && (needs & signalStop) == 0) needs |= suspend(false);
  if ((needs & signalStop) != 0) {
    stopped = true;
    return false;
  }
  if ((needs & signalContinue) != 0) {
    continued();
  } else if ((needs & signalResize) != 0) {
    resized();
  }
  return true;
}

// Until the next deadline: held-back key bytes or the earliest Tick; -1 for none.
int Loop::pollTimeout(bool block) const {
  if (!block) return 0;
  // Held-back key bytes wait with the held input.
  std::optional<Clock::time_point> next = holding ? std::nullopt : flushAt;
  if (!timers.empty() && (!next || timers.front().at < *next)) next = timers.front().at;
  if (!next) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// A Tick becomes a deadline here; a ChildCmd goes to the children's pool, any other
// Command to the pool.
void Loop::start(Cmd cmd) {
  if (!cmd) return;
  if (Tick* tick = cmd.target<Tick>()) {
    timers.push_back(Timer{Clock::now() + tick->delay, timersStarted++, std::move(tick->msg)});
    std::push_heap(timers.begin(), timers.end(), later);
    return;
  }
  if (cmd.target<ChildWork>() != nullptr) {
    childPool.Submit(std::move(cmd));
  } else {
    pool.Submit(std::move(cmd));
  }
}

void Loop::takeDueTimers() {
  const Clock::time_point now = Clock::now();
  while (!timers.empty() && timers.front().at <= now) {
    std::pop_heap(timers.begin(), timers.end(), later);
    inbox.push_back(std::move(timers.back().msg));
    timers.pop_back();
  }
}

void Loop::readKeys() {
  char buf[inputReadSize];
  const ssize_t n = ::read(term.InputFd(), buf, sizeof buf);
  if (n > 0) {
    queueInput(keys.Feed(std::string_view(buf, static_cast<size_t>(n))));
    if (keys.TakeEnhancementAnswer()) (void)term.EnableKeyEnhancement();
    // A lone Escape, or the start of a sequence: wait a moment for the rest of it. A paste
    // is waited on longer, so that a pause in it never turns its rest into keys.
    flushAt.reset();
    if (keys.Pending()) flushAt = Clock::now() + (keys.InPaste() ? pasteWait : escapeWait);
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    reading = false;  // the input is gone; signals and Commands still end the run
    flushKeys();
  }
}

void Loop::flushKeys() {
  flushAt.reset();
  queueInput(keys.Flush());
}

void Loop::queueInput(std::vector<InputEvent> events) {
  for (InputEvent& event : events)
    std::visit([&](auto& e) { inbox.emplace_back(std::move(e)); }, event);
}

void Loop::update(const Msg& msg) {
  start(model.Update(msg));
  frameDue = true;
}

// Carries out SuspendAndRun with the loop blocked: the child gets the terminal until it
// exits, then the request itself reaches Update, followed at once by the outcome and a
// fresh size.
void Loop::handOver(const ExecRequestMsg& request, const Msg& msg) {
  MaybeError outcome = term.Release();
  signals.SetQuiet(true);
  if (!outcome) outcome = RunHandedOver(request.child, term.InputFd(), term.OutputFd());
  MaybeError back = term.TakeBack();
  signals.SetQuiet(false);
  if (!outcome) outcome = std::move(back);
  renderer.Invalidate();
  size = term.Size();

  update(msg);
  std::deque<Msg> next;
  if (request.done) next.push_back(request.done(outcome));
  if (term.OutputIsTerminal()) next.push_back(ResizeEvent{size.cols, size.rows});
  inbox.insert(inbox.begin(), std::make_move_iterator(next.begin()),
               std::make_move_iterator(next.end()));
}

// Gives the terminal back as a hand-over does and stops the process (its group, for the
// stop key), until it is continued; returns the needs recorded meanwhile, the continue
// among them.
unsigned Loop::suspend(bool wholeGroup) {
  (void)term.Release();
  signals.StopHere(wholeGroup);
  return signals.TakePending() | signalContinue;
}

// The process was stopped and has been continued: whatever ran meanwhile may have changed
// the terminal's mode, screen and size.
void Loop::continued() {
  (void)term.TakeBack();
  resized();
}

void Loop::resized() {
  size = term.Size();
  renderer.Invalidate();
  frameDue = true;
  if (term.OutputIsTerminal()) inbox.push_back(ResizeEvent{size.cols, size.rows});
}

void Loop::draw() {
  if (!frameDue || !term.Held()) return;
  frameDue = false;
  frame = model.View();
  const std::string bytes = renderer.Frame(frame, size.cols, size.rows);
  if (bytes.empty()) return;
  writeFailed = term.Write(bytes);
}

}  // namespace

MaybeError RunBoxed(std::unique_ptr<ModelBox> model, const ProgramOptions& options) {
  if (!model) return Error{"run: no model"};
  Result<std::shared_ptr<Mailbox>> mail = Mailbox::Make();
  if (!mail.Ok()) return mail.Err();
  const std::shared_ptr<Mailbox> mailbox = std::move(mail).Value();
  Result<std::unique_ptr<WorkerPool>> workers = WorkerPool::Make(mailbox, unboundedWorkers);
  if (!workers.Ok()) return workers.Err();
  const std::unique_ptr<WorkerPool> pool = std::move(workers).Value();
  Result<std::unique_ptr<WorkerPool>> childWorkers = WorkerPool::Make(mailbox, maxWorkers);
  if (!childWorkers.Ok()) return childWorkers.Err();
  const std::unique_ptr<WorkerPool> childPool = std::move(childWorkers).Value();
  SignalWatch signals(mailbox->WakeWriteFd());

  Result<std::unique_ptr<Terminal>> opened = Terminal::Open(
      TerminalConfig{options.inputFd, options.outputFd, options.altScreen, options.sys});
  if (!opened.Ok()) return opened.Err();
  const std::unique_ptr<Terminal> term = std::move(opened).Value();

  MaybeError err;
  bool stopped = false;
  try {
    Loop loop(*model, *term, *mailbox, *pool, *childPool, signals, options.altScreen);
    err = loop.Run();
    stopped = loop.EndedBySignal();
  } catch (const std::exception& e) {
    err = Error{std::string("uncaught exception: ") + e.what()};
  } catch (...) {
    err = Error{"uncaught exception"};
  }
  // Commands still running are abandoned: their Messages are dropped, and the mailbox they
  // hold stays alive until the last of them is done with it. The terminal is given back
  // first; then the children they started are asked to end, and made to a second later.
  pool->Close();
  childPool->Close();
  mailbox->Close();
  MaybeError released = term->Release();
  EndRunningChildren(childrenEndGrace);
  // Nor is a terminal that cannot be given back after a stop signal a failure: after a
  // hang-up there is none left to give back.
  if (stopped) return err;
  return err ? err : released;
}

}  // namespace rt
