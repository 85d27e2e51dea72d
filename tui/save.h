// The save road off the UI thread: write in the order the saves were started, then
// validate.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "profile/profile.h"
#include "runtime/error.h"
#include "runtime/fileid.h"
#include "runtime/message.h"

namespace tui {

/// The save Command's result.
struct saveResultMsg {
  std::string output;        // the validation's trimmed output; empty when the write failed
  rt::MaybeError err;        // why the save failed: the write's error, or the validation's
  bool written = false;      // the file was replaced, whatever the validation then said
  std::uint64_t edits = 0;   // Model::edits when this save was started
  std::uint64_t ticket = 0;  // this save's place among the saves started
  std::optional<rt::FileIdentity> fileId;  // the file as this save left or found it
  std::string backupNote;                  // why the replaced file was not kept, if it was not
};

/// What one save's write did.
struct writeOutcome {
  rt::MaybeError err;  // why the file was not written
  /// The file as the write left it, or as it was found when the save was refused; none
  /// when a newer save had already written.
  std::optional<rt::FileIdentity> fileId;
  std::string backupNote;  // why the replaced file was not kept; "" when it was, or none was
};

/// Shared by every save of one run. A save that an already attempted newer save has
/// superseded writes nothing, so the file always ends with the latest state. While
/// guarding, a profile file that failed to load at start is never replaced. A file that
/// someone else changed since it was last seen is not replaced either.
class SaveQueue {
 public:
  /// How a save writes the file: pf::SaveProfile, unless a test stands in for it.
  using Writer = rt::MaybeError (*)(const std::string& path, const pf::Profile& profile,
                                    const pf::PreviousCopy& previous);

  /// guardPath: the file that failed to load at start, or "" when none did.
  explicit SaveQueue(std::string guardPath, Writer writer = pf::SaveProfile);

  /// A ticket for a save being started; later saves get larger tickets. UI thread: it
  /// never waits, not even for a save that is stuck writing.
  std::uint64_t NextTicket();

  /// Writes profile to path unless superseded or guarded, or unless the file is neither
  /// as expected (the caller's last sight of it) nor as a save of this queue left it.
  /// An existing file is backed up first.
  writeOutcome Write(std::uint64_t ticket, const std::string& path, const pf::Profile& profile,
                     const rt::FileIdentity& expected = {});

 private:
  Writer writer;
  std::atomic<std::uint64_t> issued{0};
  // Held by one save at a time for its whole write, never by the UI thread.
  std::mutex mu;
  std::uint64_t lastAttempted = 0;           // guarded by mu
  std::string guardPath;                     // guarded by mu; "" once lifted
  std::optional<rt::FileIdentity> ownWrite;  // guarded by mu; the file as our last write left it
};

/// Writes profile to path (in the order the saves were started, and only while the file
/// is still as fileId says or as an earlier save left it) and validates it; yields
/// saveResultMsg, which carries edits back.
rt::Cmd saveAndValidateCmd(std::shared_ptr<SaveQueue> saves, std::string path, pf::Profile profile,
                           std::uint64_t edits = 0, rt::FileIdentity fileId = {});

}  // namespace tui
