// Saving the profile so that the file on disk is always whole: the new content goes to
// a new file next to the old one, is flushed to disk and then renamed over it. A failure
// at any step removes the new file and leaves the old one as it was, and so does a program
// that ends in the middle of a save (AbandonSaves).
//
// The replaced file keeps its permission bits and, where the process may set it, its
// owner. A symbolic link at the path is followed to the file it names, which is the one
// replaced; the link stays. A file that may not be written is not replaced either, nor
// anything that is no regular file (a device, a pipe). When the directory does not let us
// create the new file but the file itself may be written, it is rewritten in place.
// New files that a killed save left behind are swept away by the next save. A profile of
// more than a piece is encoded in pieces on threads of the save's own, each piece written
// while the next ones are encoded. Where the old file's bytes are to be kept, the new ones
// are compared with them as they are written, and the old file is kept only when they
// differ. The disk is set to writing the new file a stretch at a time while the rest is
// still being written, so that its flush has less to wait for.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "profile/internal/encode.h"
#include "profile/internal/pieces.h"
#include "profile/internal/save.h"
#include "profile/internal/written_match.h"
#include "profile/profile.h"
#include "runtime/fd.h"

namespace pf {
namespace {

constexpr int maxLinkHops = 40;  // as the kernel allows when it resolves a path
constexpr mode_t newFileMode = 0644;
constexpr std::chrono::minutes staleAfter{1};

int systemOpen(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

std::string joined(const std::string& dir, const std::string& name) {
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The target that the symbolic link at path names; false with errno set on failure.
bool readLink(const std::string& path, std::string& out) {
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      out = std::move(buf);
      return true;
    }
    buf.resize(buf.size() * 2);
  }
}

// The file a save replaces: path, with the symbolic links that it ends in followed. A
// relative link target counts from the link's own directory. Anything lstat cannot see
// (a missing file or directory) is left for the open to report.
rt::Result<std::string> replacedFile(const std::string& path) {
  std::string target = path;
  for (int hop = 0; hop < maxLinkHops; ++hop) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    std::string link;
    if (!readLink(target, link)) return rt::SystemError("open", path, errno);
    target = !link.empty() && link.front() == '/' ? link : joined(directoryOf(target), link);
  }
  return rt::SystemError("open", path, ELOOP);
}

// Why the file at target (path as the user named it; st its stat, null when there is
// none) may not be replaced, if it may not.
rt::MaybeError refusal(const std::string& path, const std::string& target, const struct stat* st) {
  if (st == nullptr) return std::nullopt;
  if (S_ISDIR(st->st_mode)) return rt::SystemError("open", path, EISDIR);
  // A pipe or a device is no file to replace, and writing into one may block for good.
  if (!S_ISREG(st->st_mode)) return rt::NotRegularFileError("open", path);
  // A file its owner made read-only is not replaced behind their back, not even by root,
  // whom the access check below always lets through.
  if ((st->st_mode & S_IWUSR) == 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st->st_mode & 07777));
    return rt::Error{path + " is read-only (mode " + mode + "); make it writable to save it"};
  }
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    return rt::SystemError("open", path, errno);
  }
  return std::nullopt;
}

// A name for the new file, hidden and unlike a profile's, that no other save of this or
// another process is likely to pick; the file is created exclusively all the same.
std::string newFileName(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  const auto now =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::string name = ".";
  name.append(baseOf(target)).append(".new-").append(std::to_string(::getpid()));
  name.append("-").append(std::to_string(counter++));
  name.append("-").append(std::to_string(now % 1000000007));
  return joined(directoryOf(target), name);
}

// Writes the new file's content through put, part after part; false with errno set on
// failure.
using ContentWriter = std::function<bool(const PartWriter& put)>;

// Makes the entries of dir last: a rename, a kept copy. The file is already whole, so a
// failure here is no reason to report the save as failed.
void syncDirectory(const SaveCalls& calls, const std::string& dir) {
  const rt::Fd fd(calls.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0), calls.close);
  if (fd) calls.fsync(fd.Get());
}

// Starts the disk's writing of a new file's bytes while the rest is still being written,
// a stretch at a time, so that the flush at the end has less left to wait for. A hint
// alone: the flush is what makes the bytes last.
class EarlyWriteback {
 public:
  explicit EarlyWriteback(int fd) : fd(fd) {}
  // count more bytes were written.
  void Written(size_t count) {
    end += static_cast<off_t>(count);
    if (end - start < stretch) return;
    (void)::sync_file_range(fd, start, end - start, SYNC_FILE_RANGE_WRITE);
    start = end;
  }

 private:
  static constexpr off_t stretch = off_t{1} << 20;
  int fd;
  off_t start = 0;  // the first byte whose writing has not been started
  off_t end = 0;    // the bytes written
};

// Flushes the file open at fd and meanwhile, on a thread of its own, the directory dir
// ("" for none), so that the two waits for the disk overlap: both are done on return. The
// file's fsync result, errno as it left it.
int flushWithDirectory(const SaveCalls& calls, int fd, const std::string& dir) {
  if (dir.empty()) return calls.fsync(fd);
  std::thread flusher;
  try {
    flusher = std::thread([&calls, &dir] { syncDirectory(calls, dir); });
  } catch (const std::system_error&) {
    syncDirectory(calls, dir);
  }
  const int rc = calls.fsync(fd);
  const int err = errno;
  if (flusher.joinable()) flusher.join();
  errno = err;
  return rc;
}

// The last resort where the directory lets no new file be made: the file is rewritten
// where it stands, which a failure part way leaves torn. So an existing file's old bytes
// must already be safe in a copy, and a failure says where that copy is.
rt::MaybeError rewriteInPlace(const SaveCalls& calls, const std::string& path,
                              const ContentWriter& writeContent, bool exists,
                              const PreviousCopy& given) {
  PreviousCopy previous = given;
  if (exists && previous.keep) {
    rt::Result<KeptCopy> kept = previous.keep(true);
    if (kept.Ok()) {
      previous.path = kept.Value().path;
      if (!kept.Value().unflushedDir.empty()) syncDirectory(calls, kept.Value().unflushedDir);
    } else {
      previous.whyNone = kept.Err().message;
    }
  }
  if (exists && previous.path.empty()) {
    std::string why =
        path + " can only be rewritten in place, and no copy of it could be kept first";
    if (!previous.whyNone.empty()) why += ": " + previous.whyNone;
    return rt::Error{std::move(why)};
  }
  auto failed = [&](std::string_view step, int err) -> rt::MaybeError {
    rt::Error e = rt::SystemError(step, path, err);
    if (exists) e.message += "; the previous file is in " + previous.path;
    return e;
  };
  const bool recorded = exists && !previous.rewriteRecord.empty();
  if (exists) {
    // The copy must be on disk before the file it keeps is cut short.
    rt::Fd copy(calls.open(previous.path.c_str(), O_RDONLY | O_CLOEXEC, 0), calls.close);
    const bool flushed = copy && calls.fsync(copy.Get()) == 0;
    const int err = errno;
    const bool opened = static_cast<bool>(copy);
    copy.Close();
    if (!flushed) {
      return rt::Error{path +
                       " can only be rewritten in place, and its copy could not be flushed: " +
                       rt::SystemError(opened ? "fsync" : "open", previous.path, err).message};
    }
    // Then a record of the rewrite, so that a start after a crash can tell of it.
    if (recorded) {
      if (rt::MaybeError err = WriteRewriteRecord(calls, previous.rewriteRecord,
                                                  RewriteRecord{path, previous.path})) {
        return rt::Error{path +
                         " can only be rewritten in place, and the rewrite could not be "
                         "recorded first: " +
                         err->message};
      }
    }
  }
  rt::Fd fd(calls.open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, newFileMode),
            calls.close);
  if (!fd) return rt::SystemError("open", path, errno);
  if (!writeContent([&](std::string_view part) { return WriteAll(calls, fd.Get(), part); })) {
    return failed("write", errno);
  }
  if (calls.fsync(fd.Get()) != 0) return failed("fsync", errno);
  if (fd.Close() != 0) return failed("close", errno);
  if (recorded) RemoveRewriteRecord(calls, previous.rewriteRecord);
  return std::nullopt;
}

// The process id in the name of a new file of target's ("." name ".new-" pid "-" ...),
// or 0 when name is no such file.
pid_t newFileOwner(std::string_view name, std::string_view targetBase) {
  const std::string prefix = "." + std::string(targetBase) + ".new-";
  if (name.substr(0, prefix.size()) != prefix) return 0;
  name.remove_prefix(prefix.size());
  pid_t pid = 0;
  size_t digits = 0;
  for (; digits < name.size() && name[digits] >= '0' && name[digits] <= '9' && digits < 10;
       ++digits)
    pid = pid * 10 + (name[digits] - '0');
  if (digits == 0 || digits == name.size() || name[digits] != '-') return 0;
  return pid;
}

bool processGone(pid_t pid) {
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Removes the new files that saves of target killed part way left beside it: those whose
// process is gone and that are older than staleAfter, so a save still being written by
// another process (or a process that reused the id a moment ago) is left alone.
void sweepStaleNewFiles(const std::string& target) {
  const std::string dir = directoryOf(target);
  const std::string base = baseOf(target);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  const auto now = std::chrono::system_clock::now();
  while (const struct dirent* e = ::readdir(d)) {
    const pid_t pid = newFileOwner(e->d_name, base);
    if (pid <= 0 || !processGone(pid)) continue;
    const std::string file = joined(dir, e->d_name);
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec));
    if (now - modified < staleAfter) continue;
    ::unlink(file.c_str());
  }
  ::closedir(d);
}

}  // namespace

bool WriteAll(const SaveCalls& calls, int fd, std::string_view bytes) {
  return rt::WriteAll(fd, bytes, calls.write);
}

const SaveCalls& SystemSaveCalls() {
  static const SaveCalls calls{systemOpen, ::write, ::fsync, ::close, ::rename};
  return calls;
}

int SaveTracker::Create(const SaveCalls& calls, const std::string& temp, mode_t mode) {
  std::lock_guard lock(mu);
  if (abandoned) {
    errno = ECANCELED;
    return -1;
  }
  const int fd = calls.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd >= 0) files.insert(temp);
  return fd;
}

int SaveTracker::Rename(const SaveCalls& calls, const std::string& temp,
                        const std::string& target) {
  std::lock_guard lock(mu);
  if (abandoned) {
    errno = ECANCELED;
    return -1;
  }
  const int rc = calls.rename(temp.c_str(), target.c_str());
  if (rc == 0) files.erase(temp);
  return rc;
}

void SaveTracker::Discard(const std::string& temp) {
  std::lock_guard lock(mu);
  ::unlink(temp.c_str());
  files.erase(temp);
}

bool SaveTracker::BeginInPlace() {
  std::lock_guard lock(mu);
  if (abandoned) {
    errno = ECANCELED;
    return false;
  }
  ++inPlace;
  return true;
}

void SaveTracker::EndInPlace() {
  {
    std::lock_guard lock(mu);
    --inPlace;
  }
  inPlaceEnded.notify_all();
}

void SaveTracker::Abandon() {
  std::unique_lock lock(mu);
  abandoned = true;
  inPlaceEnded.wait(lock, [&] { return inPlace == 0; });
  for (const std::string& temp : files)
    ::unlink(temp.c_str());
  files.clear();
}

SaveTracker& ProcessSaves() {
  // Never destroyed: a save may still be running on its own thread when the program ends.
  static SaveTracker* const tracker = new SaveTracker;
  return *tracker;
}

void AbandonSaves() {
  ProcessSaves().Abandon();
}

namespace {

// Replaces the file at path with what writeContent writes, as SaveBytes says.
rt::MaybeError saveContent(const SaveCalls& calls, const std::string& path,
                           const ContentWriter& writeContent, SaveTracker& tracker,
                           const PreviousCopy& previous) {
  // No path names no file: as open("") would say, rather than a new file in the working
  // directory.
  if (path.empty()) return rt::SystemError("open", path, ENOENT);
  rt::Result<std::string> resolved = replacedFile(path);
  if (!resolved.Ok()) return resolved.Err();
  const std::string& target = resolved.Value();

  struct stat old;
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (rt::MaybeError refused = refusal(path, target, exists ? &old : nullptr)) return refused;

  sweepStaleNewFiles(target);
  std::string temp;
  rt::Fd fd;
  for (unsigned attempt = 0; attempt < 100 && !fd; ++attempt) {
    temp = newFileName(target);
    // The umask applies to a new file; an existing one's bits are copied below.
    fd = rt::Fd(tracker.Create(calls, temp, exists ? 0600 : newFileMode), calls.close);
    if (!fd && errno != EEXIST) break;
  }
  if (!fd) {
    const int err = errno;
    if (err == EACCES || err == EPERM) {
      // Never cut short by the program's own end: abandon() waits for it.
      if (!tracker.BeginInPlace()) return rt::SystemError("open", path, errno);
      struct InPlaceEnd {
        SaveTracker& tracker;
        ~InPlaceEnd() { tracker.EndInPlace(); }
      } end{tracker};
      return rewriteInPlace(calls, path, writeContent, exists, previous);
    }
    return rt::SystemError("open", path, err);
  }

  auto fail = [&](std::string_view step, int err) -> rt::MaybeError {
    fd.Close();
    tracker.Discard(temp);
    return rt::SystemError(step, path, err);
  };
  if (exists) {
    // Owner first, as a change of owner clears the set-user-ID and set-group-ID bits.
    // Only a privileged process may give a file away, so a refusal is expected.
    if (::fchown(fd.Get(), old.st_uid, old.st_gid) != 0) {
      // the new file stays ours
    }
    if (::fchmod(fd.Get(), old.st_mode & 07777) != 0) return fail("chmod", errno);
  }
  // The old file, open to tell as the new bytes are written whether they are its own.
  const bool keeping = exists && static_cast<bool>(previous.keep);
  rt::Fd oldFd(keeping ? ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1);
  struct stat oldNow;
  const bool comparable = oldFd && ::fstat(oldFd.Get(), &oldNow) == 0 && S_ISREG(oldNow.st_mode);
  WrittenMatch match(comparable ? oldFd.Get() : -1, comparable ? oldNow.st_size : 0);
  EarlyWriteback writeback(fd.Get());
  const bool written = writeContent([&](std::string_view part) {
    if (!WriteAll(calls, fd.Get(), part)) return false;
    writeback.Written(part.size());
    if (keeping) match.Feed(part);
    return true;
  });
  if (!written) return fail("write", errno);
  oldFd.Close();
  // The old file is kept (a hard link is enough, as the rename only takes its name away)
  // unless the new one holds the very same bytes; a kept name is flushed while the new
  // file is, and both are on disk before the rename.
  std::string unflushed;
  if (keeping && !match.Same()) {
    rt::Result<KeptCopy> kept = previous.keep(false);
    if (kept.Ok()) unflushed = kept.Value().unflushedDir;
  }
  if (flushWithDirectory(calls, fd.Get(), unflushed) != 0) return fail("fsync", errno);
  if (fd.Close() != 0) return fail("close", errno);
  if (tracker.Rename(calls, temp, target) != 0) return fail("rename", errno);
  syncDirectory(calls, directoryOf(target));
  // The file is whole again: a record of an earlier rewrite that was cut short is past.
  RemoveRewriteRecord(calls, previous.rewriteRecord);
  return std::nullopt;
}

}  // namespace

rt::MaybeError SaveBytes(const SaveCalls& calls, const std::string& path, std::string_view bytes,
                         SaveTracker& tracker, const PreviousCopy& previous) {
  return saveContent(
      calls, path, [&](const PartWriter& put) { return put(bytes); }, tracker, previous);
}

rt::MaybeError SaveProfileThrough(const SaveCalls& calls, const std::string& path,
                                  const Profile& profile, SaveTracker& tracker,
                                  const PreviousCopy& previous, size_t pieceSize) {
  if (MostlyPacked(profile)) {
    // Most of the file is written from the bytes it was read from, on this thread alone.
    return saveContent(
        calls, path,
        [&](const PartWriter& put) {
          std::string buffer;
          buffer.reserve(saveStreamBuffer + saveStreamBuffer / 4);
          return StreamProfile(profile, buffer, saveStreamBuffer, put);
        },
        tracker, previous);
  }
  const std::vector<DocumentPlace> cuts = PlanPieces(profile, pieceSize);
  if (cuts.size() <= 2) return SaveBytes(calls, path, EncodeProfile(profile), tracker, previous);
  const PieceMaker make = [&](size_t k, std::string& out) {
    EncodeProfilePart(profile, cuts[k], cuts[k + 1], out);
  };
  return saveContent(
      calls, path,
      [&](const PartWriter& put) {
        return WritePieces(put, cuts.size() - 1, make, saveMakers, savePiecesAhead,
                           pieceSize + pieceSize / 4);
      },
      tracker, previous);
}

rt::MaybeError SaveFileBytes(const std::string& path, std::string_view bytes,
                             const PreviousCopy& previous) {
  return SaveBytes(SystemSaveCalls(), path, bytes, ProcessSaves(), previous);
}

rt::MaybeError SaveRefusal(const std::string& path) {
  if (path.empty()) return std::nullopt;
  rt::Result<std::string> resolved = replacedFile(path);
  if (!resolved.Ok()) return std::nullopt;  // the save itself reports it
  struct stat st;
  const bool exists = ::stat(resolved.Value().c_str(), &st) == 0;
  return refusal(path, resolved.Value(), exists ? &st : nullptr);
}

rt::MaybeError SaveProfile(const std::string& path, const Profile& profile,
                           const PreviousCopy& previous) {
  return SaveProfileThrough(SystemSaveCalls(), path, profile, ProcessSaves(), previous);
}

}  // namespace pf
