#include "tui/save.h"

#include "runtime/path.h"
#include "tui/vesk.h"

namespace tui {

SaveQueue::SaveQueue(std::string guard) : guardPath(std::move(guard)) {}

std::uint64_t SaveQueue::NextTicket() {
  std::lock_guard lock(mu);
  return ++issued;
}

rt::MaybeError SaveQueue::Write(std::uint64_t ticket, const std::string& path,
                                const pf::Profile& profile) {
  std::lock_guard lock(mu);
  if (ticket < lastAttempted) return std::nullopt;  // a newer state is already on disk
  lastAttempted = ticket;
  if (!guardPath.empty()) {
    if (rt::MayExist(guardPath)) {
      return rt::Error{guardPath +
                       " could not be read at start; fix it or move it away before saving"};
    }
    guardPath.clear();  // the unreadable file is gone: saves create it anew
  }
  return pf::SaveProfile(path, profile);
}

rt::Cmd saveAndValidateCmd(std::shared_ptr<SaveQueue> saves, std::string path, pf::Profile profile,
                           std::uint64_t edits) {
  const std::uint64_t ticket = saves->NextTicket();
  return [saves = std::move(saves), path = std::move(path), profile = std::move(profile), ticket,
          edits]() -> rt::Msg {
    if (rt::MaybeError err = saves->Write(ticket, path, profile)) {
      return saveResultMsg{"", std::move(err), false, edits};
    }
    ValidationRun run = runValidation();
    rt::MaybeError err;
    if (run.err) err = rt::Error{"validation failed"};
    return saveResultMsg{std::move(run.output), std::move(err), true, edits};
  };
}

}  // namespace tui
