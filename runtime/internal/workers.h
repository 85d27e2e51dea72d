// The threads that run Commands off the UI thread.
#pragma once

#include <limits>
#include <memory>

#include "runtime/error.h"
#include "runtime/internal/mailbox.h"
#include "runtime/message.h"

namespace rt {

/// How many Commands that wait on children (ChildCmd) may run at once. A hung tool holds
/// its thread until it is timed out, so the bound is set well above what a person piles up
/// by pressing keys against one, yet keeps a flood of them from costing a thread each.
inline constexpr int maxWorkers = 32;
/// The bound of the pool for every other Command: none of our own. A write must never wait
/// for a worker, and what runs there (writes, reads, a save's validation, which is timed
/// out) is started by a person's edits and saves.
inline constexpr int unboundedWorkers = std::numeric_limits<int>::max();

/// A bounded set of worker threads with a queue. Commands run in the order queued, each
/// on whichever worker is free; a worker is started only when a Command finds none free
/// and the bound allows one. Each Command's Msg goes to the mailbox, a CommandFailedMsg
/// when it throws. Workers live on their own, so closing or destroying the pool never
/// waits for a blocked Command.
class WorkerPool {
 public:
  /// A pool with no worker yet: they are started as Commands come.
  static Result<std::unique_ptr<WorkerPool>> Make(std::shared_ptr<Mailbox> mailbox,
                                                  int bound = maxWorkers);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  /// Closes the pool without waiting for its workers.
  ~WorkerPool();

  /// Queues cmd, moved and never copied; an empty cmd does nothing. When no new thread
  /// can be had, cmd waits for a worker that is already there; with none, the Commands
  /// queued are dropped and a CommandFailedMsg with the reason goes to the mailbox.
  void Submit(Cmd cmd);

  /// Takes no more Commands and drops those not yet started, so nothing new begins once a
  /// run has ended; idle workers end now, busy ones after their Command.
  void Close();

  /// The workers started so far.
  int Workers() const;

  struct State;

 private:
  explicit WorkerPool(std::shared_ptr<State> state) : state(std::move(state)) {}
  std::shared_ptr<State> state;
};

}  // namespace rt
