#include "runtime/internal/workers.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace rt {

struct WorkerPool::State {
  std::shared_ptr<Mailbox> mailbox;
  int bound = 1;

  std::mutex mu;
  std::condition_variable work;
  std::deque<Cmd> queue;  // guarded by mu
  int workers = 0;        // guarded by mu
  int idle = 0;           // guarded by mu
  bool closed = false;    // guarded by mu
};

namespace {

using State = WorkerPool::State;

void runOne(State& state, Cmd cmd) {
  Msg msg;
  try {
    msg = cmd();
  } catch (...) {
    // A Command that throws still answers, so that no model waits for ever on it.
    msg = CommandFailedMsg{CaughtError()};
  }
  cmd = nullptr;  // what it captured goes now, not when the next Command comes
  state.mailbox->Post(std::move(msg));
}

// A worker is counted idle from its start (startWorker), not from when its thread first
// runs: a Command submitted in between would otherwise find none free and start another.
void workLoop(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mu);
  for (;;) {
    state->work.wait(lock, [&] { return state->closed || !state->queue.empty(); });
    --state->idle;
    if (state->closed) break;
    Cmd cmd = std::move(state->queue.front());
    state->queue.pop_front();
    lock.unlock();
    runOne(*state, std::move(cmd));
    lock.lock();
    ++state->idle;
  }
  --state->workers;
}

// Starts one more worker; 0, or the error number when the system has no thread to give.
// Called with mu held.
int startWorker(const std::shared_ptr<State>& state) {
  try {
    std::thread([state] { workLoop(state); }).detach();
  } catch (const std::system_error& e) {
    return e.code().value();
  }
  ++state->workers;
  ++state->idle;
  return 0;
}

}  // namespace

Result<std::unique_ptr<WorkerPool>> WorkerPool::Make(std::shared_ptr<Mailbox> mailbox, int bound) {
  auto state = std::make_shared<State>();
  state->mailbox = std::move(mailbox);
  state->bound = bound < 1 ? 1 : bound;
  // No worker yet: the first Command starts one, so that a start makes no thread it does
  // not need before its first frame.
  return std::unique_ptr<WorkerPool>(new WorkerPool(state));
}

WorkerPool::~WorkerPool() {
  Close();
}

void WorkerPool::Submit(Cmd cmd) {
  if (!cmd) return;
  std::lock_guard lock(state->mu);
  if (state->closed) return;
  state->queue.push_back(std::move(cmd));
  // Idle workers that are already woken will take the Commands ahead of this one.
  const bool noneFree = state->idle < static_cast<int>(state->queue.size());
  if (noneFree && state->workers < state->bound) {
    const int err = startWorker(state);
    if (err != 0 && state->workers == 0) {
      // No worker to wait for: the Command answers with the reason instead of never.
      state->queue.clear();
      state->mailbox->Post(CommandFailedMsg{Error{"start worker thread: " + ErrnoText(err)}});
      return;
    }
  }
  state->work.notify_one();
}

void WorkerPool::Close() {
  std::deque<Cmd> dropped;  // let go once the lock is released
  {
    std::lock_guard lock(state->mu);
    state->closed = true;
    dropped.swap(state->queue);
  }
  state->work.notify_all();
}

int WorkerPool::Workers() const {
  std::lock_guard lock(state->mu);
  return state->workers;
}

}  // namespace rt
