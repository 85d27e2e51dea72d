/*
 * Passes Messages from posting threads to the loop: a locked queue holds them, and a byte in a
 * non-blocking pipe wakes its poll.
 */
#include "runtime/internal/mailbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace rt {

Result<std::shared_ptr<Mailbox>> Mailbox::Make() {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return SystemError("create", "wake pipe", errno);
  return std::shared_ptr<Mailbox>(new Mailbox(fds[0], fds[1]));
}

void Mailbox::Post(Msg msg) {
  {
    std::lock_guard<std::mutex> lock(mu);
    if (closed) return;  // msg is dropped here, on the posting thread
    queue.push_back(std::move(msg));
  }
  const char byte = 'm';
  (void)!::write(writeEnd.Get(), &byte, 1);  // a full pipe already holds a wake-up
}

std::deque<Msg> Mailbox::TakeAll() {
  std::lock_guard<std::mutex> lock(mu);
  return std::exchange(queue, {});
}

void Mailbox::Close() {
  // Declared before the lock, so the dropped Messages are destroyed after mu is released.
  std::deque<Msg> dropped;
  std::lock_guard<std::mutex> lock(mu);
  closed = true;
  dropped.swap(queue);
}

// Call before TakeAll: in the other order, a Post between the two could lose its wake-up.
void Mailbox::DrainWake() const {
  char buf[256];
  while (::read(readEnd.Get(), buf, sizeof buf) > 0) {
  }
}

}  // namespace rt
