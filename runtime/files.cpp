#include "runtime/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include "runtime/fd.h"

namespace rt {

Result<std::string> ReadRegularFile(const std::string& path, LinkRule links) {
  const Fd fd(::open(path.c_str(),
                     O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == linkRefused ? O_NOFOLLOW : 0)));
  if (!fd) return SystemError("open", path, errno);
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0) return SystemError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return NotRegularFileError("open", path);
  if (static_cast<std::uintmax_t>(st.st_size) > maxWholeFileBytes) {
    return TooLargeError(path, maxWholeFileBytes);
  }
  // One byte more than the size, so that the end of the file is seen without a second
  // allocation; a file that grows while it is read grows the buffer up to the bound.
  std::string bytes(static_cast<size_t>(st.st_size) + 1, '\0');
  size_t have = 0;
  for (;;) {
    if (have > maxWholeFileBytes) return TooLargeError(path, maxWholeFileBytes);
    if (have == bytes.size()) bytes.resize(std::min(bytes.size() * 2, maxWholeFileBytes + 1));
    const ssize_t n = ::read(fd.Get(), bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SystemError("read", path, errno);
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  bytes.resize(have);
  return bytes;
}

MaybeError MakeDirectories(const std::string& dir) {
  struct stat st;
  if (dir.empty() || ::stat(dir.c_str(), &st) == 0) return std::nullopt;
  for (size_t end = 1; end <= dir.size(); ++end) {
    if (end < dir.size() && dir[end] != '/') continue;
    const std::string part = dir.substr(0, end);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return SystemError("mkdir", part, errno);
    }
  }
  return std::nullopt;
}

}  // namespace rt
