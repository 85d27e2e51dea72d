#include "tui/save.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <system_error>
#include <thread>

#include "runtime/files.h"
#include "runtime/path.h"
#include "tui/backup.h"
#include "tui/vesk.h"

namespace tui {

SaveQueue::SaveQueue(std::string guard, Writer writer)
    : writer(writer), guardPath(std::move(guard)) {}

void SaveQueue::Guard(std::string guard) {
  std::lock_guard lock(mu);
  guardPath = std::move(guard);
}

std::uint64_t SaveQueue::NextTicket() {
  return ++issued;
}

SaveOutcome SaveQueue::Write(std::uint64_t ticket, const std::string& path,
                             const pf::Profile& profile, const rt::FileIdentity& expected) {
  SaveOutcome out;
  bool wroteOwnBytes = false;
  {
    std::lock_guard lock(mu);
    out = writeLocked(ticket, path, profile, expected, wroteOwnBytes);
  }
  if (wroteOwnBytes) ended(ticket);
  return out;
}

SaveOutcome SaveQueue::writeLocked(std::uint64_t ticket, const std::string& path,
                                   const pf::Profile& profile, const rt::FileIdentity& expected,
                                   bool& wroteOwnBytes) {
  // Only bytes on disk supersede: an older save overtaken by a newer one that failed still
  // writes, and reports, its own outcome.
  if (ticket < lastWritten) {
    SaveOutcome superseded;
    superseded.superseded = true;
    return superseded;
  }
  bool movedAway = false;
  if (!guardPath.empty()) {
    if (rt::MayExist(guardPath)) {
      return {rt::Error{guardPath +
                        " could not be read at start; fix it or move it away before saving"},
              false, std::nullopt, ""};
    }
    guardPath.clear();  // the unreadable file is gone: saves create it anew
    movedAway = true;
  }
  const rt::FileIdentity found = rt::IdentityOf(path);
  if (!movedAway && found != expected && found != ownWrite) {
    return {rt::Error{path + " was changed by another program since it was read; save again to "
                             "replace it"},
            false, found, ""};
  }
  // A save that will be refused writes no backup either.
  if (rt::MaybeError refused = pf::SaveRefusal(path)) return {std::move(refused), false, found, ""};
  // The backup is made by the save itself, once it knows how the file is replaced and
  // that its bytes change; meanwhile the kept backups are compared with the file on a
  // thread of their own.
  std::optional<BackupSurveyAhead> survey;
  std::optional<rt::Result<rt::KeptBackup>> kept;
  pf::PreviousCopy previous;
  previous.rewriteRecord = RewriteRecordPath();
  if (found.exists) {
    survey.emplace(path);
    previous.keep = [&](bool copy) -> rt::Result<pf::KeptCopy> {
      kept = BackupProfile(path, copy ? rt::backupCopy : rt::backupLinkOrCopy,
                           std::chrono::system_clock::now(), survey->Survey());
      if (!kept->Ok()) return kept->Err();
      const rt::KeptBackup& backup = kept->Value();
      return pf::KeptCopy{backup.path, backup.unflushed ? BackupDir() : ""};
    };
  }
  rt::MaybeError err = writer(path, profile, previous);
  survey.reset();
  ownWrite = rt::IdentityOf(path);
  std::string backupNote;
  if (kept && !kept->Ok()) backupNote = kept->Err().message;
  if (kept && kept->Ok() && kept->Value().linked) {
    // The link shares the old file: once renamed away it is the backup alone, and private;
    // were it not renamed away, the link would be the profile itself under a backup's name.
    if (!err) {
      ::chmod(kept->Value().path.c_str(), 0600);
    } else {
      ::unlink(kept->Value().path.c_str());
    }
  }
  // A backup that adds to the kept ones: the oldest beyond keptBackups go once the save
  // has replied (TidyBackups).
  if (kept && kept->Ok() && !kept->Value().reused && (!err || !kept->Value().linked)) {
    pruneKeeping = kept->Value().path;
  }
  if (!err) {
    lastWritten = ticket;
    wroteOwnBytes = true;
  }
  return {std::move(err), false, ownWrite, std::move(backupNote)};
}

rt::MaybeError SaveQueue::PutBack(const std::string& path, const std::string& backup) {
  std::lock_guard lock(mu);
  rt::Result<std::string> bytes = rt::ReadRegularFile(backup);
  if (!bytes.Ok()) return bytes.Err();
  // The copy itself is what a rewrite in place would point to.
  pf::PreviousCopy previous;
  previous.path = backup;
  previous.rewriteRecord = RewriteRecordPath();
  if (rt::MaybeError err = pf::SaveFileBytes(path, bytes.Value(), previous)) return err;
  guardPath.clear();
  ownWrite = rt::IdentityOf(path);
  return std::nullopt;
}

std::shared_ptr<SaveQueue::Request> SaveQueue::Ask(std::string path, pf::Profile profile,
                                                   rt::FileIdentity expected) {
  auto request = std::make_shared<Request>();
  request->path = std::move(path);
  request->profile = std::move(profile);
  request->expected = expected;
  std::lock_guard lock(requestsMu);
  request->ticket = NextTicket();
  requests.push_back(request);
  return request;
}

std::optional<SaveOutcome> SaveQueue::Carry(const std::shared_ptr<Request>& request) {
  if (request->taken.exchange(true)) return std::nullopt;
  return carryTaken(request);
}

SaveOutcome SaveQueue::carryTaken(const std::shared_ptr<Request>& request) {
  SaveOutcome out;
  try {
    out = Write(request->ticket, request->path, request->profile, request->expected);
  } catch (...) {  // the backup's or the encoding's want of memory, say
    out.err = rt::CaughtError();
  }
  {
    std::lock_guard lock(requestsMu);
    std::erase(requests, request);
    if (out.err && request->ticket > newestFailed) {
      newestFailed = request->ticket;
      newestFailure = request->path + " failed: " + out.err->message;
    }
  }
  requestEnded.notify_all();
  return out;
}

void SaveQueue::TidyBackups() {
  std::lock_guard lock(mu);
  if (pruneKeeping.empty()) return;
  PruneBackups(pruneKeeping);
  pruneKeeping.clear();
}

rt::Cmd TidyBackupsCmd(std::shared_ptr<SaveQueue> saves) {
  return [saves = std::move(saves)]() -> rt::Msg {
    saves->TidyBackups();
    return BackupsTidiedMsg{};
  };
}

bool SaveQueue::Pending() {
  std::lock_guard lock(requestsMu);
  return !requests.empty();
}

std::optional<std::string> SaveQueue::NewestFailure() {
  std::lock_guard lock(requestsMu);
  if (newestFailed == 0 || newestFailed != issued.load() || newestOnDisk > newestFailed) {
    return std::nullopt;
  }
  return newestFailure;
}

void SaveQueue::AfterWrites(std::function<void()> action) {
  {
    std::lock_guard lock(requestsMu);
    const std::uint64_t newestAsked = issued.load();
    if (!requests.empty() && newestOnDisk < newestAsked) {
      waiting.push_back({newestAsked, std::move(action)});
      return;
    }
  }
  action();
}

void SaveQueue::ended(std::uint64_t ticket) {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard lock(requestsMu);
    newestOnDisk = std::max(newestOnDisk, ticket);
    for (auto it = waiting.begin(); it != waiting.end();) {
      if (it->ticket <= newestOnDisk) {
        due.push_back(std::move(it->action));
        it = waiting.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& action : due)
    action();
}

bool SaveQueue::Finish(std::chrono::milliseconds timeout, std::chrono::milliseconds slowAfter,
                       const std::function<void(const std::string& path)>& slow) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto deadline = start + timeout;
  bool told = false;
  std::unique_lock lock(requestsMu);
  for (;;) {
    // A save whose Command no worker started (the pool drops those at the end of a run)
    // is carried out here, on a thread of its own so that the notice below still comes.
    for (const std::shared_ptr<Request>& request : requests) {
      if (request->taken.exchange(true)) continue;
      try {
        // The thread keeps the queue alive: Finish may return before it has let go.
        std::shared_ptr<SaveQueue> self = weak_from_this().lock();
        if (!self) throw std::system_error(std::make_error_code(std::errc::not_supported));
        std::thread([self = std::move(self), request] { self->carryTaken(request); }).detach();
      } catch (const std::system_error&) {
        lock.unlock();
        carryTaken(request);
        lock.lock();
        break;  // the list changed under the loop: look again
      }
    }
    if (requests.empty()) return true;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    if (!told && now >= start + slowAfter) {
      told = true;
      const std::string path = requests.front()->path;
      lock.unlock();
      slow(path);
      lock.lock();
      continue;
    }
    requestEnded.wait_until(lock, told ? deadline : std::min(deadline, start + slowAfter));
  }
}

rt::Cmd PutBackCmd(std::shared_ptr<SaveQueue> saves, std::string path, std::string backup) {
  return
      [saves = std::move(saves), path = std::move(path), backup = std::move(backup)]() -> rt::Msg {
        PutBackMsg result;
        result.path = path;
        result.backup = backup;
        result.err = saves->PutBack(path, backup);
        if (result.err) return result;
        result.fileId = rt::IdentityOf(path);
        rt::Result<pf::Profile> loaded = pf::LoadProfile(path);
        if (loaded.Ok()) {
          result.profile = std::move(loaded).Value();
        } else {
          result.loadError = loaded.Err().message;
        }
        return result;
      };
}

void FinishSavesAtExit(SaveQueue& saves) {
  // A second signal would otherwise cut short the very save the first one waits for.
  for (int sig : {SIGINT, SIGTERM, SIGHUP})
    std::signal(sig, SIG_IGN);
  const bool pending = saves.Pending();
  const bool finished =
      saves.Finish(finishSavesWithin, finishSavesNoticeAfter, [](const std::string& path) {
        std::fprintf(stderr, "vesk-tui: finishing the save of %s...\n", path.c_str());
        std::fflush(stderr);
      });
  // A save that replied just before the end has its oldest backups still to remove; with
  // a save stuck writing, the queue is not to be waited for again.
  if (finished) saves.TidyBackups();
  // Its result came after the screen was gone: this is the one place left to say it.
  if (const std::optional<std::string> failed = pending ? saves.NewestFailure() : std::nullopt) {
    std::fprintf(stderr, "vesk-tui: the save of %s\n", failed->c_str());
    std::fflush(stderr);
  }
}

rt::Cmd saveAndValidateCmd(std::shared_ptr<SaveQueue> saves, std::string path, pf::Profile profile,
                           std::uint64_t edits, rt::FileIdentity fileId, EditorContent content) {
  std::shared_ptr<SaveQueue::Request> request =
      saves->Ask(std::move(path), std::move(profile), fileId);
  const std::uint64_t ticket = request->ticket;
  rt::Cmd save = [saves = std::move(saves), request = std::move(request), edits,
                  content = std::move(content)]() -> rt::Msg {
    saveResultMsg result;
    result.edits = edits;
    result.content = content;
    result.ticket = request->ticket;
    std::optional<SaveOutcome> wrote = saves->Carry(request);
    if (!wrote || wrote->superseded) {
      result.superseded = true;
      return result;
    }
    result.written = !wrote->err;
    result.err = std::move(wrote->err);
    result.fileId = wrote->fileId;
    result.backupNote = std::move(wrote->backupNote);
    if (result.err) return result;
    ValidationRun run = RunValidation();
    result.output = std::move(run.output);
    if (run.err) result.err = rt::Error{"validation failed"};
    return result;
  };
  // Out of memory, say: "Save failed: cannot allocate memory", and the edits stay unsaved.
  return rt::OnThrowCmd(std::move(save), [edits, ticket](rt::Error err) {
    saveResultMsg result;
    result.err = std::move(err);
    result.edits = edits;
    result.ticket = ticket;
    return rt::Msg(std::move(result));
  });
}

}  // namespace tui
