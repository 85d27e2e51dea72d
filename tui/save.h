// The save road off the UI thread: write in the order the saves were started, then
// validate.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "profile/profile.h"
#include "runtime/error.h"
#include "runtime/fileid.h"
#include "runtime/message.h"
#include "tui/editor_lists.h"

namespace tui {

/// The save Command's result.
struct saveResultMsg {
  std::string output;        // the validation's trimmed output; empty when the write failed
  rt::MaybeError err;        // why the save failed: the write's error, or the validation's
  bool written = false;      // the file was replaced, whatever the validation then said
  bool superseded = false;   // a newer save's bytes were written instead: nothing to report
  std::uint64_t edits = 0;   // Model::edits when this save was started
  std::uint64_t ticket = 0;  // this save's place among the saves started
  std::optional<rt::FileIdentity> fileId;  // the file as this save left or found it
  std::string backupNote;                  // why the replaced file was not kept, if it was not
  EditorContent content;  // the editor's lists and block switch that this save wrote
};

/// What one save's write did.
struct SaveOutcome {
  rt::MaybeError err;  // why the file was not written
  /// A newer save's bytes were already written, so this one wrote nothing (err is none).
  bool superseded = false;
  /// The file as the write left it, or as it was found when the save was refused; none
  /// when a newer save had already written.
  std::optional<rt::FileIdentity> fileId;
  std::string backupNote;  // why the replaced file was not kept; "" when it was, or none was
};

/// Shared by every save of one run. A save that an already written newer save has
/// superseded writes nothing, so the file always ends with the latest state. While
/// guarding, a profile file that failed to load at start is never replaced. A file that
/// someone else changed since it was last seen is not replaced either.
class SaveQueue : public std::enable_shared_from_this<SaveQueue> {
 public:
  /// How a save writes the file: pf::SaveProfile, unless a test stands in for it.
  using Writer = rt::MaybeError (*)(const std::string& path, const pf::Profile& profile,
                                    const pf::PreviousCopy& previous);

  /// guardPath: the file that failed to load at start, or "" when none did.
  explicit SaveQueue(std::string guardPath, Writer writer = pf::SaveProfile);

  /// Refuses saves over guard, a profile file that could not be read ("": no longer). Off
  /// the UI thread: it waits for a save under way.
  void Guard(std::string guard);

  /// A ticket for a save being started; later saves get larger tickets. UI thread: it
  /// never waits, not even for a save that is stuck writing.
  std::uint64_t NextTicket();

  /// Writes profile to path unless superseded or guarded, or unless the file is neither
  /// as expected (the caller's last sight of it) nor as a save of this queue left it.
  /// An existing file is backed up first.
  SaveOutcome Write(std::uint64_t ticket, const std::string& path, const pf::Profile& profile,
                    const rt::FileIdentity& expected = {});

  /// Removes the oldest backups beyond keptBackups (tui/backup.h) that the saves since the
  /// last call left, once a save has replied; off the UI thread, as it waits for a save
  /// under way.
  void TidyBackups();

  /// Puts the kept copy at backup back at path, with a save's care (atomically, or in
  /// place with its record), in turn with the saves; lifts the guard once it is done.
  rt::MaybeError PutBack(const std::string& path, const std::string& backup);

  /// One save asked for: its ticket and what it writes, kept by the queue until it has
  /// been carried out, so that the end of the run can finish it.
  struct Request;
  /// Takes a ticket for a save of profile to path and keeps the request. UI thread.
  std::shared_ptr<Request> Ask(std::string path, pf::Profile profile, rt::FileIdentity expected);
  /// Carries out a request unless the end of the run already took it; none then. Any
  /// thread, once for each request.
  std::optional<SaveOutcome> Carry(const std::shared_ptr<Request>& request);

  /// Runs action once the newest save asked for so far has had its bytes, or a newer
  /// save's, written: at once when none is outstanding, else on the thread of that write.
  /// Never, when no such write succeeds. UI thread.
  void AfterWrites(std::function<void()> action);

  /// For the end of the run: carries out the requests no worker took, and waits until
  /// every request has ended, at most timeout; slow is called once if that takes longer
  /// than slowAfter. True when none is left.
  bool Finish(std::chrono::milliseconds timeout, std::chrono::milliseconds slowAfter,
              const std::function<void(const std::string& path)>& slow);
  /// Whether a save asked for has not ended yet.
  bool Pending();
  /// "<path> failed: <why>" when the newest save asked for has ended in failure and no newer
  /// save's bytes were written; none otherwise.
  std::optional<std::string> NewestFailure();

 private:
  SaveOutcome writeLocked(std::uint64_t ticket, const std::string& path, const pf::Profile& profile,
                          const rt::FileIdentity& expected, bool& wroteOwnBytes);
  SaveOutcome carryTaken(const std::shared_ptr<Request>& request);
  // A write of ticket put its bytes on disk: runs the actions that waited for it.
  void ended(std::uint64_t ticket);

  Writer writer;
  std::atomic<std::uint64_t> issued{0};
  // Held by one save at a time for its whole write, never by the UI thread.
  std::mutex mu;
  std::uint64_t lastWritten = 0;             // guarded by mu: the newest ticket on disk
  std::string guardPath;                     // guarded by mu; "" once lifted
  std::optional<rt::FileIdentity> ownWrite;  // guarded by mu; the file as our last write left it
  std::string pruneKeeping;  // guarded by mu: the newest backup made, its elders not yet pruned

  // Held only for moments, never across I/O: the UI thread takes it.
  std::mutex requestsMu;
  std::condition_variable requestEnded;
  std::vector<std::shared_ptr<Request>> requests;  // guarded by requestsMu; not yet ended
  std::uint64_t newestOnDisk = 0;                  // guarded by requestsMu
  std::uint64_t newestFailed = 0;                  // guarded by requestsMu, and so is:
  std::string newestFailure;                       // "<path> failed: <why>" of newestFailed
  struct WaitingAction {
    std::uint64_t ticket;  // runs once this ticket's bytes, or a newer one's, are written
    std::function<void()> action;
  };
  std::vector<WaitingAction> waiting;  // guarded by requestsMu
};

struct SaveQueue::Request {
  std::uint64_t ticket = 0;
  std::string path;
  pf::Profile profile;
  rt::FileIdentity expected;
  std::atomic<bool> taken{false};  // a worker or the end of the run is carrying it out
};

/// Writes profile to path (in the order the saves were started, and only while the file
/// is still as fileId says or as an earlier save left it) and validates it; yields
/// saveResultMsg, which carries edits and content (the editor's state that profile was
/// synced from) back.
rt::Cmd saveAndValidateCmd(std::shared_ptr<SaveQueue> saves, std::string path, pf::Profile profile,
                           std::uint64_t edits = 0, rt::FileIdentity fileId = {},
                           EditorContent content = {});

/// TidyBackupsCmd's Msg: nothing to report.
struct BackupsTidiedMsg {};

/// Runs saves->TidyBackups(); for a save that has replied. Yields BackupsTidiedMsg.
rt::Cmd TidyBackupsCmd(std::shared_ptr<SaveQueue> saves);

/// What putting a kept copy back did.
struct PutBackMsg {
  std::string path;                    // the file put back
  std::string backup;                  // the copy it was put back from
  rt::MaybeError err;                  // why the copy was not put back
  std::optional<pf::Profile> profile;  // the file as put back, read again
  std::string loadError;               // why it could not be read again
  rt::FileIdentity fileId;             // the file as put back
};

/// Puts the copy at backup back at path and reads it again; yields PutBackMsg.
rt::Cmd PutBackCmd(std::shared_ptr<SaveQueue> saves, std::string path, std::string backup);

/// How long the end of the run waits for the saves asked for, and when it says so.
inline constexpr std::chrono::seconds finishSavesWithin{10};
inline constexpr std::chrono::milliseconds finishSavesNoticeAfter{200};

/// For main, once the terminal is given back: finishes the saves asked for (see
/// SaveQueue::Finish) within finishSavesWithin, saying "vesk-tui: finishing the save of
/// <path>..." on standard error when that takes longer than finishSavesNoticeAfter.
/// Interrupt, termination and hang-up are ignored meanwhile: the run has already ended.
/// Then the backups are tidied (SaveQueue::TidyBackups), unless a save is still stuck.
/// A save that was still under way and then failed is told of there too.
void FinishSavesAtExit(SaveQueue& saves);

}  // namespace tui
