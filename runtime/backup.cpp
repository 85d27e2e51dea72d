#include "runtime/backup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "runtime/fd.h"
#include "runtime/files.h"

namespace rt {
namespace {

constexpr size_t chunk = size_t{256} << 10;
// Files compared mostly differ near their start, and a save that compares the old file with
// each backup is to take no memory the program does not already hold: small reads.
constexpr size_t compareChunk = size_t{16} << 10;
// A hidden copy older than this was left by a killed backup, not one being written.
constexpr std::chrono::minutes staleCopyAfter{1};

std::string joined(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (!path.empty() && path.back() != '/') path += '/';
  return path.append(name);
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
    const ssize_t n = ReadAt(fd, buf.data(), buf.size(), at);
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

// The errors of link() that mean no link can be had here, so a copy must do.
bool linkImpossible(int err) {
  return err == EXDEV || err == EPERM || err == EMLINK || err == ENOTSUP || err == EACCES ||
         err == ENOSYS;
}

}  // namespace

BackupSurvey ListBackups(const std::string& dir, std::string_view family) {
  BackupSurvey survey;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return survey;
  const std::string hidden = "." + std::string(family);
  const auto now = std::chrono::system_clock::now();
  while (const dirent* entry = ::readdir(d)) {
    const std::string_view name = entry->d_name;
    if (name.starts_with(family) && name != "." && name != "..") {
      survey.names.emplace_back(name);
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
  std::sort(survey.names.begin(), survey.names.end());
  return survey;
}

void FindHolding(int fd, off_t size, int dirFd, BackupSurvey& survey) {
  survey.holding.reset();
  if (dirFd < 0) return;
  // On the stack: a thread that runs this takes no heap memory for it.
  char own[compareChunk];
  char theirs[compareChunk];
  // The backups of the file's size, newest first, a batch of them open at a time: each
  // chunk of the file is read once for all of them, and one that differs drops out.
  constexpr size_t batch = 16;
  for (size_t next = survey.names.size(); next > 0;) {
    int fds[batch];
    size_t index[batch];
    size_t open = 0;
    for (; next > 0 && open < batch; --next) {
      const int other = ::openat(dirFd, survey.names[next - 1].c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (other < 0) continue;
      struct stat st;
      if (::fstat(other, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != size) {
        ::close(other);
        continue;
      }
      fds[open] = other;
      index[open++] = next - 1;
    }
    for (off_t at = 0; open > 0 && at < size; at += static_cast<off_t>(compareChunk)) {
      const ssize_t n = ReadAt(fd, own, compareChunk, at);
      for (size_t k = 0; k < open;) {
        const ssize_t m = n > 0 ? ReadAt(fds[k], theirs, static_cast<size_t>(n), at) : -1;
        if (n > 0 && m == n && std::memcmp(own, theirs, static_cast<size_t>(n)) == 0) {
          ++k;
          continue;
        }
        ::close(fds[k]);
        fds[k] = fds[open - 1];
        index[k] = index[open - 1];
        --open;
      }
    }
    for (size_t k = 0; k < open; ++k) {
      if (!survey.holding || index[k] > *survey.holding) survey.holding = index[k];
      ::close(fds[k]);
    }
    if (survey.holding) return;
  }
}

Result<KeptBackup> BackupFile(const std::string& path, const std::string& dir,
                              const std::string& name, std::string_view family, BackupWay way,
                              const BackupSurvey* survey, size_t ownNames) {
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
  BackupSurvey made;
  if (survey == nullptr) {
    made = ListBackups(dir, family);
    const Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    FindHolding(fd, st.st_size, dirFd.Get(), made);
    survey = &made;
  }
  // Bytes a backup already holds are not kept twice: the newest holding them is the
  // backup, an older one is moved up to the new name, so the kept ones stay distinct.
  if (survey->holding) {
    const std::string older = joined(dir, survey->names[*survey->holding]);
    if (*survey->holding + 1 == survey->names.size()) return KeptBackup{older, false, true};
    if (::link(older.c_str(), target.c_str()) != 0) return SystemError("link", target, errno);
    ::unlink(older.c_str());
    syncDirectory(dir);
    return KeptBackup{target, false, true};
  }

  KeptBackup kept{target, false, false};
  // A file with names of others is copied: a link would share it, and its mode, with them.
  if (way == backupLinkOrCopy && st.st_nlink == 1 + ownNames) {
    if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      kept.linked = kept.unflushed = true;
      return kept;
    }
    if (!linkImpossible(errno)) return SystemError("link", target, errno);
  }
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
  syncDirectory(dir);
  return kept;
}

void PruneBackups(const std::string& dir, std::string_view family, size_t keep,
                  const std::string& kept) {
  std::vector<std::string> others = ListBackups(dir, family).names;
  std::erase(others, kept);
  const size_t othersKept = keep > 0 ? keep - 1 : 0;
  for (size_t i = 0; i + othersKept < others.size(); ++i)
    ::unlink(joined(dir, others[i]).c_str());
}

}  // namespace rt
