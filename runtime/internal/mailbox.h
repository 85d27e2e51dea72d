// Where Commands running off the UI thread leave their Messages for the loop.
#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "runtime/error.h"
#include "runtime/fd.h"
#include "runtime/message.h"

namespace rt {

/// A queue of Messages with a wake-up pipe the loop can poll. Shared by the loop and every
/// running Command, so it lives as long as the last of them.
class Mailbox {
 public:
  /// A new mailbox, or the error of making its pipe.
  static Result<std::shared_ptr<Mailbox>> Make();
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;

  /// Queues msg and wakes the loop; dropped once the mailbox is closed.
  void Post(Msg msg);
  /// Every queued Message, in the order posted; the queue is left empty.
  std::deque<Msg> TakeAll();
  /// From now on Posts are dropped.
  void Close();

  /// Readable when a wake-up is waiting; DrainWake empties it.
  int WakeFd() const { return readEnd.Get(); }
  /// The end that wakes the loop when one byte is written (signal handlers use it).
  int WakeWriteFd() const { return writeEnd.Get(); }
  /// Reads every waiting wake-up byte.
  void DrainWake() const;

 private:
  Mailbox(int readFd, int writeFd) : readEnd(readFd), writeEnd(writeFd) {}

  std::mutex mu;
  std::deque<Msg> queue;
  bool closed = false;
  const Fd readEnd;
  const Fd writeEnd;
};

}  // namespace rt
