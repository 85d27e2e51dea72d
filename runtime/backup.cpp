#include "runtime/backup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "runtime/files.h"

namespace rt {
namespace {

std::string joined(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (!path.empty() && path.back() != '/') path += '/';
  return path.append(name);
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
  if (!WriteAll(fd, bytes)) return fail("write", errno);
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
  Result<std::string> bytes = ReadRegularFile(path);
  if (!bytes.Ok()) return bytes.Err();
  if (MaybeError err = MakeDirectories(dir)) return *err;
  const std::string copy = joined(dir, name);
  if (MaybeError err = writeNewFile(copy, bytes.Value())) return *err;
  prune(dir, name, family, keep);
  return copy;
}

}  // namespace rt
