#include "tui/draft.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <thread>

#include "profile/profile.h"
#include "runtime/fd.h"
#include "runtime/files.h"
#include "runtime/path.h"
#include "tui/editor.h"
#include "tui/names.h"
#include "tui/state.h"

namespace tui {
namespace {

// A journal is rewritten whole once its records outgrow the lists (and this much).
constexpr std::uint64_t journalSlack = 64 << 10;

std::string at(const std::string& dir, const std::string& stem, std::string_view suffix) {
  return rt::JoinPath({dir, stem + std::string(suffix)});
}

// The profile's lists in bytes.
rt::Result<EditorContent> contentOf(std::string_view bytes) {
  rt::Result<pf::Profile> profile = pf::DecodeProfile(bytes);
  if (!profile.Ok()) return profile.Err();
  return NewEditorModel(profile.Value()).Content();
}

// DigestOf the bytes of the regular file at path, read a block at a time: a profile of
// any size costs one block of memory. None when it cannot be read or its size changed
// meanwhile.
std::optional<std::uint64_t> digestOfFile(const std::string& path) {
  size_t size = 0;
  size_t count = 0;
  std::optional<Digest> digest;
  const rt::MaybeError failed = rt::ReadRegularFileInBlocks(
      path,
      [&](std::string_view block) {
        if (!digest) digest.emplace(size);
        digest->Add(block);
        count += block.size();
      },
      &size);
  if (failed || count != size) return std::nullopt;
  return digest ? digest->Value() : DigestOf("");
}

// The base a draft names, as the file at path now is; none when it is not that file.
std::optional<DraftBase> baseAt(const std::string& path, const rt::FileIdentity& expected) {
  if (!expected.exists || rt::IdentityOf(path) != expected) return std::nullopt;
  const std::optional<std::uint64_t> digest = digestOfFile(path);
  if (!digest || rt::IdentityOf(path) != expected) return std::nullopt;
  return DraftBase{expected, *digest};
}

void syncDir(const std::string& dir) {
  const rt::Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.Get());
}

// Takes the lock of a lock file opened as fd, when it is free and still at path.
bool takeLock(int fd, const std::string& path) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  struct stat held {
  }, there{};
  // A start that found the file free may have removed it before the lock was taken.
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &there) == 0 &&
         held.st_ino == there.st_ino && held.st_dev == there.st_dev;
}

// Removes what belongs to stem in dir besides its lock: the draft, its base and any
// temporary file a killed write left.
void removeDraftFiles(const std::string& dir, const std::string& stem,
                      const std::vector<std::string>& names) {
  ::unlink(at(dir, stem, draftSuffix).c_str());
  ::unlink(at(dir, stem, baseSuffix).c_str());
  const std::string temp = stem + std::string(draftSuffix) + ".";
  for (const std::string& name : names) {
    if (name.starts_with(temp) && name.ends_with(".new"))
      ::unlink(rt::JoinPath({dir, name}).c_str());
  }
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* entry = ::readdir(d)) {
    const std::string_view name = entry->d_name;
    if (name.starts_with(draftPrefix)) names.emplace_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Takes lock within wait, trying again every millisecond (a bounded wait that the thread
// sanitizer can follow, which a timed mutex's clock wait it cannot).
bool lockWithin(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  while (!lock.try_lock()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::string whenText(std::time_t written) {
  struct tm local {};
  char when[64] = "";
  if (::localtime_r(&written, &local) != nullptr) {
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
  }
  return when;
}

}  // namespace

std::string DraftDir() {
  return StateDir();
}

// ---- this session's draft ----

rt::Result<std::shared_ptr<DraftStore>> DraftStore::Open(const std::string& dir,
                                                         DraftOrigin origin) {
  if (dir.empty()) return rt::Error{"no home directory"};
  if (rt::MaybeError err = rt::MakeDirectories(dir)) return *err;
  const std::string pid = std::to_string(::getpid());
  for (int k = 0; k < 100; ++k) {
    // An earlier session may have had this process id: its files are not ours.
    const std::string stem =
        std::string(draftPrefix) + pid + (k == 0 ? "" : "-" + std::to_string(k));
    struct stat st {};
    if (::lstat(at(dir, stem, draftSuffix).c_str(), &st) == 0) continue;
    const std::string lock = at(dir, stem, lockSuffix);
    rt::Fd fd(::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd && errno == EEXIST) continue;
    if (!fd) return rt::SystemError("open", lock, errno);
    if (!takeLock(fd.Get(), lock)) continue;
    return std::make_shared<DraftStore>(dir, stem, std::move(fd), std::move(origin));
  }
  return rt::Error{"no free draft name in " + dir};
}

DraftStore::DraftStore(std::string dir, std::string stem, rt::Fd lock, DraftOrigin origin)
    : dir(dir),
      draftPath(at(dir, stem, draftSuffix)),
      basePath(at(dir, stem, baseSuffix)),
      lockPath(at(dir, stem, lockSuffix)),
      lockFile(std::move(lock)),
      origin(std::move(origin)) {}

DraftStore::~DraftStore() {
  struct stat st {};
  // The lock file goes while its lock is still held: the lock is let go with the members.
  if (::lstat(draftPath.c_str(), &st) != 0) ::unlink(lockPath.c_str());
}

rt::MaybeError DraftStore::Write(std::uint64_t ticket, const EditorContent& content) {
  rt::MaybeError err;
  {
    std::lock_guard lock(mu);
    err = writeLocked(ticket, content);
  }
  drain();
  return err;
}

std::optional<rt::MaybeError> DraftStore::WriteWithin(std::uint64_t ticket,
                                                      const EditorContent& content,
                                                      std::chrono::milliseconds wait) {
  rt::MaybeError err;
  {
    std::unique_lock lock(mu, std::defer_lock);
    if (!lockWithin(lock, wait)) return std::nullopt;
    err = writeLocked(ticket, content);
  }
  drain();
  return err;
}

void DraftStore::Remove(std::uint64_t ticket) {
  std::uint64_t asked = removeAsked.load();
  while (asked < ticket && !removeAsked.compare_exchange_weak(asked, ticket)) {
  }
  drain();
}

bool DraftStore::RemoveWithin(std::uint64_t ticket, std::chrono::milliseconds wait) {
  Remove(ticket);
  std::unique_lock lock(mu, std::defer_lock);
  if (!lockWithin(lock, wait)) return false;
  removeLocked();
  return done >= ticket;
}

bool DraftStore::FinishRemoval(std::chrono::milliseconds wait) {
  if (removeAsked.load() <= done.load()) return true;
  std::unique_lock lock(mu, std::defer_lock);
  if (!lockWithin(lock, wait)) return false;
  removeLocked();
  return true;
}

// Carries out removals asked for while no write held the lock; whoever holds it carries
// them out before letting go, and this runs again after every write.
void DraftStore::drain() {
  for (;;) {
    std::unique_lock lock(mu, std::try_to_lock);
    if (!lock) return;
    removeLocked();
    const std::uint64_t carried = done;
    lock.unlock();
    if (removeAsked.load() <= carried) return;  // none asked for meanwhile
  }
}

void DraftStore::removeLocked() {
  const std::uint64_t asked = removeAsked.load();
  if (asked <= done) return;
  done = asked;
  ::unlink(draftPath.c_str());
  ::unlink(basePath.c_str());
  started = false;
  baseLinked = false;
  needWhole = false;
}

rt::MaybeError DraftStore::writeLocked(std::uint64_t ticket, const EditorContent& content) {
  removeLocked();  // a removal asked for while this write waited comes first
  if (ticket < done) return std::nullopt;
  done = ticket;
  if (!started) return startJournal(content);
  if (needWhole) return writeWhole(content);
  // The base file must still be the one the journal was made from (an in-place rewrite of
  // the profile changes it): else the lists are written whole.
  if (baseLinked && rt::IdentityOf(basePath) != base.id) return writeWhole(content);
  JournalState before = state;
  std::string records = EncodeChanges(state, content);
  if (records.empty()) return std::nullopt;
  if (journalBytes + records.size() > std::max(wholeBytes, journalSlack)) {
    state = std::move(before);
    return writeWhole(content);
  }
  if (rt::MaybeError err = append(records)) {
    state = std::move(before);
    return err;
  }
  return std::nullopt;
}

rt::MaybeError DraftStore::startJournal(const EditorContent& content) {
  made = static_cast<std::int64_t>(::time(nullptr));
  const bool first = !originUsed;
  originUsed = true;
  if (first && origin.loadedId.exists) {
    // The lists loaded at start stand in the profile file: a hard link keeps that file,
    // and the journal needs only the changes since.
    ::unlink(basePath.c_str());
    if (::linkat(AT_FDCWD, origin.profilePath.c_str(), AT_FDCWD, basePath.c_str(),
                 AT_SYMLINK_FOLLOW) == 0) {
      if (std::optional<DraftBase> linked = baseAt(basePath, origin.loadedId)) {
        base = *linked;
        state = StateOf(origin.loaded);
        origin.loaded = EditorContent{};
        const std::string records = EncodeChanges(state, content);
        const std::string bytes = EncodeJournalStart(base, made, std::nullopt);
        if (!writeFresh(bytes + records)) {
          started = true;
          baseLinked = true;
          needWhole = false;
          wholeBytes = bytes.size();
          journalBytes = records.size();
          return std::nullopt;
        }
      }
      ::unlink(basePath.c_str());
    }
  }
  origin.loaded = EditorContent{};
  // Named for the profile file as it now stands, the lists in full.
  const std::optional<DraftBase> now =
      origin.profilePath.empty() ? std::nullopt
                                 : baseAt(origin.profilePath, rt::IdentityOf(origin.profilePath));
  base = now.value_or(DraftBase{});
  return writeWhole(content);
}

rt::MaybeError DraftStore::writeWhole(const EditorContent& content) {
  const std::string bytes = EncodeJournalStart(base, made, content);
  if (rt::MaybeError err = writeFresh(bytes)) {
    // The previous draft stands; the next write tries again from the whole lists.
    needWhole = started;
    return err;
  }
  if (baseLinked) ::unlink(basePath.c_str());
  baseLinked = false;
  started = true;
  needWhole = false;
  state = StateOf(content);
  wholeBytes = bytes.size();
  journalBytes = 0;
  return std::nullopt;
}

rt::MaybeError DraftStore::writeFresh(const std::string& bytes) {
  if (rt::MaybeError err = rt::MakeDirectories(dir)) return err;
  // A new file of a name no one else has, renamed over the draft once whole: a draft is
  // never half written, and nothing found at a temporary name (a pipe, a link, a killed
  // write's leftover) is opened or blocks the write.
  std::string temp;
  rt::Fd fd;
  for (int tries = 0; !fd; ++tries) {
    temp = draftPath + "." + std::to_string(++tempCount) + ".new";
    fd = rt::Fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd && (errno != EEXIST || tries == 1000)) return rt::SystemError("open", temp, errno);
  }
  struct stat st {};
  if (::fchmod(fd.Get(), 0600) != 0 || !rt::WriteAll(fd.Get(), bytes) || ::fsync(fd.Get()) != 0 ||
      ::fstat(fd.Get(), &st) != 0) {
    const rt::Error err = rt::SystemError("write", temp, errno);
    fd.Close();
    ::unlink(temp.c_str());
    return err;
  }
  if (fd.Close() != 0) {
    const rt::Error err = rt::SystemError("close", temp, errno);
    ::unlink(temp.c_str());
    return err;
  }
  if (::rename(temp.c_str(), draftPath.c_str()) != 0) {
    const rt::Error err = rt::SystemError("rename", temp, errno);
    ::unlink(temp.c_str());
    return err;
  }
  syncDir(dir);
  fileDevice = st.st_dev;
  fileInode = st.st_ino;
  written += bytes.size();
  return std::nullopt;
}

rt::MaybeError DraftStore::append(const std::string& records) {
  // Only the file this store made is appended to: anything else there now (a pipe, a
  // link, another file) is replaced by a whole draft.
  const rt::Fd fd(
      ::open(draftPath.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != fileDevice ||
      st.st_ino != fileInode) {
    needWhole = true;
    return rt::Error{"append " + draftPath + ": not the draft this session wrote"};
  }
  if (!rt::WriteAll(fd.Get(), records) || ::fdatasync(fd.Get()) != 0) {
    const rt::Error err = rt::SystemError("write", draftPath, errno);
    // Cut back to the previous draft; where even that fails, the reader leaves out a last
    // record cut short, and the next write rewrites the file whole.
    if (::ftruncate(fd.Get(), st.st_size) != 0 || ::fdatasync(fd.Get()) != 0) needWhole = true;
    return err;
  }
  written += records.size();
  journalBytes += records.size();
  return std::nullopt;
}

// ---- earlier sessions' drafts ----

KeptDraft::KeptDraft(std::string dir, std::string stem, rt::Fd lock)
    : dir(std::move(dir)),
      stem(std::move(stem)),
      draftPath(at(this->dir, this->stem, draftSuffix)),
      lockFile(std::move(lock)) {}

rt::MaybeError KeptDraft::Remove() {
  if (::unlink(draftPath.c_str()) != 0 && errno != ENOENT) {
    return rt::SystemError("remove", draftPath, errno);
  }
  removeDraftFiles(dir, stem, namesIn(dir));
  ::unlink(at(dir, stem, lockSuffix).c_str());
  return std::nullopt;
}

DraftScan ScanDrafts(const std::string& dir, const ProfileNow& profile) {
  DraftScan scan;
  if (dir.empty()) return scan;
  const std::vector<std::string> names = namesIn(dir);
  std::vector<std::string> stems;
  for (const std::string& name : names) {
    for (std::string_view suffix : {draftSuffix, lockSuffix}) {
      if (name.size() > draftPrefix.size() + suffix.size() && name.ends_with(suffix)) {
        stems.push_back(name.substr(0, name.size() - suffix.size()));
      }
    }
  }
  // The one draft of earlier versions, which held no lock.
  const std::string before = std::string(draftPrefix.substr(0, draftPrefix.size() - 1));
  struct stat old {};
  if (::lstat(at(dir, before, draftSuffix).c_str(), &old) == 0) stems.push_back(before);
  std::sort(stems.begin(), stems.end());
  stems.erase(std::unique(stems.begin(), stems.end()), stems.end());

  struct Candidate {
    std::string stem;
    rt::Fd lockFile;
    struct timespec mtime;
  };
  std::vector<Candidate> dead;
  for (const std::string& stem : stems) {
    const std::string lock = at(dir, stem, lockSuffix);
    rt::Fd fd(::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd) continue;
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
      ++scan.liveCopies;  // its owner runs: its draft is its own
      continue;
    }
    if (!takeLock(fd.Get(), lock)) continue;
    struct stat st {};
    if (::lstat(at(dir, stem, draftSuffix).c_str(), &st) != 0) {
      // A copy that ended with nothing kept: its leftovers go, the lock file before its lock.
      removeDraftFiles(dir, stem, names);
      ::unlink(lock.c_str());
      continue;
    }
    dead.push_back({stem, std::move(fd), st.st_mtim});
  }
  std::sort(dead.begin(), dead.end(), [](const Candidate& a, const Candidate& b) {
    return a.mtime.tv_sec != b.mtime.tv_sec ? a.mtime.tv_sec > b.mtime.tv_sec
                                            : a.mtime.tv_nsec > b.mtime.tv_nsec;
  });

  std::optional<std::uint64_t> profileDigest;
  for (Candidate& c : dead) {
    const std::string path = at(dir, c.stem, draftSuffix);
    const std::string basePath = at(dir, c.stem, baseSuffix);
    const auto loadBase = [&](const DraftBase& base) -> rt::Result<EditorContent> {
      rt::Result<std::string> bytes = rt::ReadRegularFile(basePath, rt::linkRefused);
      if (!bytes.Ok()) return bytes.Err();
      if (DigestOf(bytes.Value()) != base.digest) {
        return rt::Error{"the profile it was made from (" + basePath + ") has changed"};
      }
      return contentOf(bytes.Value());
    };
    rt::Result<std::string> bytes = rt::ReadRegularFile(path, rt::linkRefused);
    rt::Result<DecodedDraft> draft =
        bytes.Ok() ? DecodeJournal(bytes.Value(), loadBase) : rt::Result<DecodedDraft>(bytes.Err());
    if (!draft.Ok()) {
      // A failure of the file names it already; one of its content does not.
      const std::string& why = draft.Err().message;
      scan.unreadable.push_back(why.find(path) != std::string::npos ? why : path + ": " + why);
      c.lockFile.Close();
      continue;
    }
    if (draft.Value().content == profile.content) {
      // It holds nothing the profile does not: nothing is lost with it.
      removeDraftFiles(dir, c.stem, names);
      ::unlink(at(dir, c.stem, lockSuffix).c_str());
      c.lockFile.Close();
      continue;
    }
    if (scan.kept) {
      ++scan.waiting;
      c.lockFile.Close();
      continue;
    }
    scan.kept = std::make_shared<KeptDraft>(dir, c.stem, std::move(c.lockFile));
    scan.content = std::move(draft.Value().content);
    scan.written = c.mtime.tv_sec;
    const DraftBase& base = draft.Value().base;
    if (base.id.exists != profile.id.exists) {
      scan.profileChanged = true;
    } else if (base.id.exists && base.id != profile.id) {
      if (!profileDigest) {
        profileDigest = digestOfFile(profile.path).value_or(~base.digest);
      }
      scan.profileChanged = *profileDigest != base.digest;
    }
  }
  return scan;
}

std::string DraftNotice(const DraftScan& scan) {
  std::vector<std::string> parts;
  if (scan.kept) {
    std::string line = "Unsaved edits from " + whenText(scan.written) + " were kept";
    if (scan.profileChanged) line += "; the profile changed since: d shows both";
    line += ": press R on the Editor tab to restore them, D to discard them";
    if (scan.waiting > 0) {
      line += " (" + std::to_string(scan.waiting) + " older " +
              (scan.waiting == 1 ? "draft waits" : "drafts wait") + " for a later start)";
    }
    parts.push_back(line);
  }
  if (!scan.unreadable.empty()) {
    std::string line = "A kept draft could not be read: " + scan.unreadable.front();
    if (scan.unreadable.size() > 1) {
      line += " (and " + std::to_string(scan.unreadable.size() - 1) + " more)";
    }
    parts.push_back(line + "; it is left in place");
  }
  if (scan.liveCopies > 0) {
    parts.push_back(scan.liveCopies == 1
                        ? "Another vesk-tui is editing this profile: the last save wins"
                        : std::to_string(scan.liveCopies) +
                              " other copies of vesk-tui are editing this profile: the last "
                              "save wins");
  }
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += ". ";
    out += part;
  }
  return out;
}

rt::Cmd WriteDraftCmd(std::shared_ptr<DraftStore> store, std::uint64_t ticket,
                      EditorContent content) {
  return [store = std::move(store), ticket, content = std::move(content)]() -> rt::Msg {
    return DraftWrittenMsg{store->Write(ticket, content)};
  };
}

rt::Cmd AdoptDraftCmd(std::shared_ptr<DraftStore> store, std::uint64_t ticket,
                      EditorContent content, std::shared_ptr<KeptDraft> kept) {
  return [store = std::move(store), ticket, content = std::move(content),
          kept = std::move(kept)]() -> rt::Msg {
    rt::MaybeError err = store->Write(ticket, content);
    // Only once this session's draft holds them does the earlier one go.
    if (!err) err = kept->Remove();
    return DraftWrittenMsg{err};
  };
}

rt::Cmd DiscardDraftCmd(std::shared_ptr<KeptDraft> kept) {
  return [kept = std::move(kept)]() -> rt::Msg { return KeptDraftRemovedMsg{kept->Remove()}; };
}

}  // namespace tui
