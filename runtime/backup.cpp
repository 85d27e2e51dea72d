#include "runtime/backup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace rt {
namespace {

std::string joined(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (!path.empty() && path.back() != '/') path += '/';
  return path.append(name);
}

// Makes dir and each missing directory above it with mode 0700.
MaybeError makeDirs(const std::string& dir) {
  for (size_t end = 1; end <= dir.size(); ++end) {
    if (end < dir.size() && dir[end] != '/') continue;
    const std::string part = dir.substr(0, end);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return SystemError("mkdir", part, errno);
    }
  }
  return std::nullopt;
}

// The whole content of the regular file at path. O_NONBLOCK: opening a pipe must not hang.
MaybeError readRegularFile(const std::string& path, std::string& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return SystemError("open", path, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return SystemError("stat", path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error{"open " + path + ": not a regular file"};
  }
  bytes.resize(static_cast<size_t>(st.st_size) + 1);
  size_t have = 0;
  for (;;) {
    if (have == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return SystemError("read", path, err);
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(have);
  return std::nullopt;
}

// Writes bytes to a new file at path, flushed; on failure nothing is left at path.
MaybeError writeNewFile(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return SystemError("open", path, errno);
  auto fail = [&](std::string_view step, int err) {
    ::close(fd);
    ::unlink(path.c_str());
    return SystemError(step, path, err);
  };
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("write", n == 0 ? EIO : errno);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (::fsync(fd) != 0) return fail("fsync", errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(path.c_str());
    return SystemError("close", path, err);
  }
  return std::nullopt;
}

// Removes the oldest files of the family beside the copy just made (which always stays),
// until keep are left.
void prune(const std::string& dir, const std::string& made, std::string_view family, size_t keep) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> others;
  while (const dirent* entry = ::readdir(d)) {
    const std::string_view name = entry->d_name;
    if (name.starts_with(family) && name != made && name != "." && name != "..") {
      others.emplace_back(name);
    }
  }
  ::closedir(d);
  std::sort(others.begin(), others.end());
  const size_t othersKept = keep > 0 ? keep - 1 : 0;
  for (size_t i = 0; i + othersKept < others.size(); ++i)
    ::unlink(joined(dir, others[i]).c_str());
}

}  // namespace

Result<std::string> BackupFile(const std::string& path, const std::string& dir,
                               const std::string& name, std::string_view family, size_t keep) {
  std::string bytes;
  if (MaybeError err = readRegularFile(path, bytes)) return *err;
  if (MaybeError err = makeDirs(dir)) return *err;
  const std::string copy = joined(dir, name);
  if (MaybeError err = writeNewFile(copy, bytes)) return *err;
  prune(dir, name, family, keep);
  return copy;
}

}  // namespace rt
