// File descriptors: one owned, closed on every way out, a buffer written to one whole, and
// a stretch of a file read whole.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <string_view>

namespace rt {

/// How a descriptor is closed: ::close, or a stand-in that a test makes fail.
using CloseCall = int (*)(int fd);
/// How bytes go to a descriptor: ::write, or a stand-in that a test makes fail.
using WriteCall = ssize_t (*)(int fd, const void* bytes, size_t count);

/// An open file descriptor and the duty to close it: closed when the owner goes, unless
/// it was closed or released first. Moved, never copied.
class Fd {
 public:
  /// Owns fd (none when negative), to be closed through close.
  explicit Fd(int fd = -1, CloseCall close = ::close) : fd(fd), close(close) {}
  ~Fd() { (void)Close(); }
  Fd(Fd&& other) noexcept : fd(other.Release()), close(other.close) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  /// The descriptor, still owned; negative when none is.
  int Get() const { return fd; }
  /// True while a descriptor is owned.
  explicit operator bool() const { return fd >= 0; }
  /// Closes the descriptor now, which is then no longer owned whatever close says: 0, or
  /// -1 with errno set by the close that failed; 0 when none is owned.
  int Close();
  /// Gives up the descriptor without closing it; the caller owns what is returned.
  int Release();

 private:
  int fd;
  CloseCall close;
};

/// Writes all of bytes to fd through write, again after an interruption or a short write;
/// false with errno set when a write fails, EIO when one writes nothing.
bool WriteAll(int fd, std::string_view bytes, WriteCall write = ::write);

/// Reads up to count bytes of the file open at fd from offset into buf, again after an
/// interruption or a short read: the number read (short only at the end of the file), or -1
/// with errno set.
ssize_t ReadAt(int fd, char* buf, size_t count, off_t offset);

}  // namespace rt
