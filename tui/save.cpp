#include "tui/save.h"

#include "runtime/path.h"
#include "tui/backup.h"
#include "tui/vesk.h"

namespace tui {

SaveQueue::SaveQueue(std::string guard, Writer writer)
    : writer(writer), guardPath(std::move(guard)) {}

std::uint64_t SaveQueue::NextTicket() {
  return ++issued;
}

writeOutcome SaveQueue::Write(std::uint64_t ticket, const std::string& path,
                              const pf::Profile& profile, const rt::FileIdentity& expected) {
  std::lock_guard lock(mu);
  if (ticket < lastAttempted) return {};  // a newer state is already on disk
  lastAttempted = ticket;
  bool movedAway = false;
  if (!guardPath.empty()) {
    if (rt::MayExist(guardPath)) {
      return {rt::Error{guardPath +
                        " could not be read at start; fix it or move it away before saving"},
              std::nullopt, ""};
    }
    guardPath.clear();  // the unreadable file is gone: saves create it anew
    movedAway = true;
  }
  const rt::FileIdentity found = rt::IdentityOf(path);
  if (!movedAway && found != expected && found != ownWrite) {
    return {rt::Error{path + " was changed by another program since it was read; save again to "
                             "replace it"},
            found, ""};
  }
  pf::PreviousCopy previous;
  if (found.exists) {
    rt::Result<std::string> kept = BackupProfile(path);
    if (kept.Ok()) {
      previous.path = kept.Value();
    } else {
      previous.whyNone = kept.Err().message;
    }
  }
  rt::MaybeError err = writer(path, profile, previous);
  ownWrite = rt::IdentityOf(path);
  return {std::move(err), ownWrite, std::move(previous.whyNone)};
}

rt::Cmd saveAndValidateCmd(std::shared_ptr<SaveQueue> saves, std::string path, pf::Profile profile,
                           std::uint64_t edits, rt::FileIdentity fileId) {
  const std::uint64_t ticket = saves->NextTicket();
  rt::Cmd save = [saves = std::move(saves), path = std::move(path), profile = std::move(profile),
                  ticket, edits, fileId]() -> rt::Msg {
    writeOutcome wrote = saves->Write(ticket, path, profile, fileId);
    saveResultMsg result;
    result.written = !wrote.err;
    result.err = std::move(wrote.err);
    result.edits = edits;
    result.ticket = ticket;
    result.fileId = wrote.fileId;
    result.backupNote = std::move(wrote.backupNote);
    if (result.err) return result;
    ValidationRun run = runValidation();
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
