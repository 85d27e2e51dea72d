// The threads that run Commands off the UI thread.
#pragma once

#include <memory>

#include "runtime/error.h"
#include "runtime/mailbox.h"
#include "runtime/message.h"

namespace rt {

/// How many Commands may run at once. Work waits on the outside world here (a tool, the
/// clipboard, a file), and a blocked one holds its thread until that answers, so the bound
/// is set well above what a person piles up by pressing keys against a hung tool, yet keeps
/// a flood of Commands from costing a thread each.
inline constexpr int maxWorkers = 32;

/// A bounded set of worker threads with a queue. Commands run in the order queued, each
/// on whichever worker is free; a worker is started only when a Command finds none free
/// and the bound allows one. Each Command's Msg goes to the mailbox. Workers live on
/// their own, so closing or destroying the pool never waits for a blocked Command.
class WorkerPool {
 public:
  /// A pool with its first worker started, or the error of starting it.
  static Result<std::unique_ptr<WorkerPool>> Make(std::shared_ptr<Mailbox> mailbox,
                                                  int bound = maxWorkers);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  /// Closes the pool without waiting for its workers.
  ~WorkerPool();

  /// Queues cmd, moved and never copied; an empty cmd does nothing. When no new thread
  /// can be had, cmd waits for a worker that is already there.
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
