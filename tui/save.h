// The save road off the UI thread: write in the order the saves were started, then
// validate.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "profile/profile.h"
#include "tui/model.h"

namespace tui {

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

}  // namespace tui
