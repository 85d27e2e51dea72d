/*
 * Closes a descriptor at most once, and carries reads and writes on through interruptions and
 * short counts. Close and Release both leave -1 behind, so a later Close or the destructor does
 * nothing.
 */
#include "runtime/fd.h"

#include <cerrno>
#include <utility>

namespace rt {

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    (void)Close();
    // Replaced only now, since the old descriptor had to go through its own close call.
    close = other.close;
    fd = other.Release();
  }
  return *this;
}

int Fd::Close() {
  if (fd < 0) return 0;
  // Linux frees the descriptor even when close fails, so it is never closed twice.
  return close(std::exchange(fd, -1));
}

int Fd::Release() {
  return std::exchange(fd, -1);
}

bool WriteAll(int fd, std::string_view bytes, WriteCall write) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // Trying again after zero bytes could loop for ever.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

ssize_t ReadAt(int fd, char* buf, size_t count, off_t offset) {
  size_t got = 0;
  while (got < count) {
    const ssize_t n = ::pread(fd, buf + got, count - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace rt
