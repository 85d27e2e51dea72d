#include "runtime/backup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "runtime/fd.h"
#include "runtime/files.h"

namespace rt {
namespace {

constexpr size_t chunk = size_t{256} << 10;
// A hidden copy older than this was left by a killed backup, not one being written.
constexpr std::chrono::minutes staleCopyAfter{1};

std::string joined(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (!path.empty() && path.back() != '/') path += '/';
  return path.append(name);
}

// Reads up to count bytes at offset; the number read, or -1 with errno set.
ssize_t readAt(int fd, char* buf, size_t count, off_t offset) {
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

// Whether the file open at fd (of size bytes) holds the same bytes as the file at other.
bool sameBytes(int fd, off_t size, const std::string& other) {
  const Fd ofd(::open(other.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!ofd) return false;
  struct stat st;
  bool same = ::fstat(ofd.Get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == size;
  std::vector<char> a(same ? chunk : 0), b(same ? chunk : 0);
  for (off_t at = 0; same && at < size; at += static_cast<off_t>(chunk)) {
    const ssize_t na = readAt(fd, a.data(), chunk, at);
    const ssize_t nb = readAt(ofd.Get(), b.data(), chunk, at);
    same = na >= 0 && na == nb && std::equal(a.begin(), a.begin() + na, b.begin());
    if (na == 0) break;
  }
  return same;
}

// Copies the file open at fd into a new file at path, flushed; on failure nothing is left
// at path. Errors name shown, the name the copy is for.
MaybeError copyInto(int fd, const std::string& path, const std::string& shown) {
  Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out) return SystemError("open", shown, errno);
  auto fail = [&](std::string_view step, int err) {
    out.Close();
    ::unlink(path.c_str());
    return SystemError(step, shown, err);
  };
  std::vector<char> buf(chunk);
  for (off_t at = 0;;) {
    const ssize_t n = readAt(fd, buf.data(), buf.size(), at);
    if (n < 0) return fail("read", errno);
    if (n == 0) break;
    if (!WriteAll(out.Get(), std::string_view(buf.data(), static_cast<size_t>(n)))) {
      return fail("write", errno);
    }
    at += n;
  }
  if (::fsync(out.Get()) != 0) return fail("fsync", errno);
  if (out.Close() != 0) return fail("close", errno);
  return std::nullopt;
}

void syncDirectory(const std::string& dir) {
  const Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.Get());
}

// The family's names in dir, sorted; the hidden copies of the family that killed backups
// left there are removed on the way.
std::vector<std::string> familyIn(const std::string& dir, std::string_view family) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  const std::string hidden = "." + std::string(family);
  const auto now = std::chrono::system_clock::now();
  while (const dirent* entry = ::readdir(d)) {
    const std::string_view name = entry->d_name;
    if (name.starts_with(family) && name != "." && name != "..") {
      names.emplace_back(name);
    } else if (name.starts_with(hidden)) {
      const std::string file = joined(dir, name);
      struct stat st;
      if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      const auto modified = std::chrono::system_clock::time_point(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec));
      if (now - modified >= staleCopyAfter) ::unlink(file.c_str());
    }
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Removes the oldest of the family beside the backup kept (which always stays), until keep
// are left.
void prune(const std::string& dir, std::vector<std::string> others, const std::string& kept,
           size_t keep) {
  std::erase(others, kept);
  const size_t othersKept = keep > 0 ? keep - 1 : 0;
  for (size_t i = 0; i + othersKept < others.size(); ++i)
    ::unlink(joined(dir, others[i]).c_str());
}

// The errors of link() that mean no link can be had here, so a copy must do.
bool linkImpossible(int err) {
  return err == EXDEV || err == EPERM || err == EMLINK || err == ENOTSUP || err == EACCES ||
         err == ENOSYS;
}

}  // namespace

Result<KeptBackup> BackupFile(const std::string& path, const std::string& dir,
                              const std::string& name, std::string_view family, size_t keep,
                              BackupWay way) {
  // Opened so that a pipe cannot block the open, as ReadRegularFile does.
  const Fd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file) return SystemError("open", path, errno);
  const int fd = file.Get();
  struct stat st;
  if (::fstat(fd, &st) != 0) return SystemError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return NotRegularFileError("open", path);
  if (MaybeError err = MakeDirectories(dir)) return *err;

  const std::string target = joined(dir, name);
  struct stat there;
  if (::lstat(target.c_str(), &there) == 0) return SystemError("open", target, EEXIST);
  std::vector<std::string> existing = familyIn(dir, family);
  // Bytes a backup already holds are not kept twice: the newest holding them is the
  // backup, an older one is moved up to the new name, so the kept ones stay distinct.
  for (auto it = existing.rbegin(); it != existing.rend(); ++it) {
    const std::string older = joined(dir, *it);
    if (!sameBytes(fd, st.st_size, older)) continue;
    if (it == existing.rbegin()) return KeptBackup{older, false, true};
    if (::link(older.c_str(), target.c_str()) != 0) return SystemError("link", target, errno);
    ::unlink(older.c_str());
    syncDirectory(dir);
    return KeptBackup{target, false, true};
  }

  KeptBackup kept{target, false, false};
  // A file with other names is copied: a link would share it, and its mode, with them.
  if (way == backupLinkOrCopy && st.st_nlink == 1) {
    if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      kept.linked = true;
    } else if (!linkImpossible(errno)) {
      return SystemError("link", target, errno);
    }
  }
  if (!kept.linked) {
    // A copy is bounded as a whole read is: a sparse terabyte must not fill the disk.
    if (st.st_size > static_cast<off_t>(maxWholeFileBytes)) {
      return TooLargeError(path, maxWholeFileBytes);
    }
    const std::string temp = joined(dir, "." + name + ".new-" + std::to_string(::getpid()));
    ::unlink(temp.c_str());  // one a killed backup of this same name and process left
    if (MaybeError err = copyInto(fd, temp, target)) return *err;
    // A link, not a rename: a file that appeared at the name meanwhile is not replaced.
    const int linked = ::link(temp.c_str(), target.c_str());
    const int err = errno;
    ::unlink(temp.c_str());
    if (linked != 0) return SystemError("link", target, err);
  }
  syncDirectory(dir);
  prune(dir, std::move(existing), name, keep);
  return kept;
}

}  // namespace rt
