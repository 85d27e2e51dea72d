// The save road off the UI thread: write in the order the saves were started, then
// validate.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "profile/profile.h"
#include "runtime/error.h"
#include "runtime/message.h"

namespace tui {

/// The save Command's result.
struct saveResultMsg {
  std::string output;       // the validation's trimmed output; empty when the write failed
  rt::MaybeError err;       // why the save failed: the write's error, or the validation's
  bool written = false;     // the file was replaced, whatever the validation then said
  std::uint64_t edits = 0;  // Model::edits when this save was started
};

/// Shared by every save of one run. A save that an already attempted newer save has
/// superseded writes nothing, so the file always ends with the latest state. While
/// guarding, a profile file that failed to load at start is never replaced.
class SaveQueue {
 public:
  /// guardPath: the file that failed to load at start, or "" when none did.
  explicit SaveQueue(std::string guardPath);

  /// A ticket for a save being started; later saves get larger tickets. UI thread.
  std::uint64_t NextTicket();

  /// Writes profile to path unless superseded or guarded; returns the write's failure.
  rt::MaybeError Write(std::uint64_t ticket, const std::string& path, const pf::Profile& profile);

 private:
  std::mutex mu;
  std::uint64_t issued = 0;         // guarded by mu
  std::uint64_t lastAttempted = 0;  // guarded by mu
  std::string guardPath;            // guarded by mu; "" once lifted
};

/// Writes profile to path (in the order the saves were started) and validates it; yields
/// saveResultMsg, which carries edits back.
rt::Cmd saveAndValidateCmd(std::shared_ptr<SaveQueue> saves, std::string path, pf::Profile profile,
                           std::uint64_t edits = 0);

}  // namespace tui
