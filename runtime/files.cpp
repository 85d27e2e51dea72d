/*
 * Reads regular files of bounded size, whole or block by block, and creates missing directories.
 * Both readers open through the same helper, which refuses other kinds of file and sizes over the
 * bound. Both then count the bytes they really get, because the file may grow after that check.
 */
#include "runtime/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

#include "runtime/fd.h"

namespace rt {

namespace {

// The regular file at path, opened so that a pipe cannot block the open, with its size;
// the failures ReadRegularFile names.
Result<std::pair<Fd, size_t>> openRegular(const std::string& path, LinkRule links) {
  // O_NOFOLLOW refuses a link only as the last part of path; links among its directories are still
  // followed.
  Fd fd(::open(path.c_str(),
               O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == linkRefused ? O_NOFOLLOW : 0)));
  if (!fd) return SystemError("open", path, errno);
  struct stat st;
  // Asked of the open descriptor, not the path, so the file checked is the one read even if the
  // path is replaced meanwhile.
  if (::fstat(fd.Get(), &st) != 0) return SystemError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return NotRegularFileError("open", path);
  if (static_cast<std::uintmax_t>(st.st_size) > maxWholeFileBytes) {
    return TooLargeError(path, maxWholeFileBytes);
  }
  return std::pair<Fd, size_t>(std::move(fd), static_cast<size_t>(st.st_size));
}

}  // namespace

Result<std::string> ReadRegularFile(const std::string& path, LinkRule links) {
  Result<std::pair<Fd, size_t>> opened = openRegular(path, links);
  if (!opened.Ok()) return opened.Err();
  const Fd& fd = opened.Value().first;
  // One byte more than the size, so that the end of the file is seen without a second
  // allocation; a file that grows while it is read grows the buffer up to the bound.
  std::string bytes(opened.Value().second + 1, '\0');
  size_t have = 0;
  for (;;) {
    if (have > maxWholeFileBytes) return TooLargeError(path, maxWholeFileBytes);
    // A 10-byte file starts with 11 bytes of room; if it grows to fill them, the buffer becomes
    // 22. The cap of one byte over the bound lets the check above see an excess.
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

MaybeError ReadRegularFileInBlocks(const std::string& path,
                                   const std::function<void(std::string_view)>& take, size_t* size,
                                   LinkRule links) {
  Result<std::pair<Fd, size_t>> opened = openRegular(path, links);
  if (!opened.Ok()) return opened.Err();
  // The size at opening, set before the first block; the blocks may add up to another number.
  if (size != nullptr) *size = opened.Value().second;
  const Fd& fd = opened.Value().first;
  std::string block(size_t{64} << 10, '\0');
  size_t have = 0;
  for (;;) {
    const ssize_t n = ::read(fd.Get(), block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SystemError("read", path, errno);
    if (n == 0) return std::nullopt;
    have += static_cast<size_t>(n);
    // Checked before take, which never gets bytes past the bound but may already have had earlier
    // blocks when an error is returned.
    if (have > maxWholeFileBytes) return TooLargeError(path, maxWholeFileBytes);
    take(std::string_view(block.data(), static_cast<size_t>(n)));
  }
}

MaybeError MakeDirectories(const std::string& dir) {
  struct stat st;
  if (dir.empty() || ::stat(dir.c_str(), &st) == 0) return std::nullopt;
  // Makes each prefix in turn, parents first: "/a/b" gives "/a", then "/a/b". Starting at 1 keeps
  // a leading slash from yielding an empty name.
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
