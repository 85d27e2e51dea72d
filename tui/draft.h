// Edits kept across a lost session: each running copy keeps its unsaved lists in a draft
// of its own beside the backups (its process id in the name, a lock held for its life);
// a start offers the draft an earlier session left.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/fd.h"
#include "runtime/fileid.h"
#include "runtime/message.h"
#include "tui/draft_journal.h"
#include "tui/editor_lists.h"

namespace tui {

/// StateDir() (tui/state.h), where the drafts live; empty when there is no such folder.
std::string DraftDir();

/// The profile as this session loaded it: its path, its identity then, and its lists.
struct DraftOrigin {
  std::string profilePath;
  rt::FileIdentity loadedId;
  EditorContent loaded;
};

/// This session's own draft. Writes and removals take tickets; one that a later ticket has
/// overtaken does nothing, so the file always holds the latest state (or is gone after the
/// latest removal). The first write names the profile file the edits were made from
/// (kept by a hard link beside the draft where it can be) or holds the lists in full; each
/// later write appends what changed, and the journal is rewritten whole once it outgrows
/// the lists.
class DraftStore {
 public:
  /// Takes a draft of its own in dir (made with mode 0700 when missing): the name holds the
  /// process id, and its lock file is held until the store ends.
  static rt::Result<std::shared_ptr<DraftStore>> Open(const std::string& dir, DraftOrigin origin);
  DraftStore(const DraftStore&) = delete;
  DraftStore& operator=(const DraftStore&) = delete;
  /// Lets go of the lock; the lock file goes too when no draft is left.
  ~DraftStore();

  /// The draft file's path.
  const std::string& Path() const { return draftPath; }
  /// A ticket for a write or removal being started. Any thread; takes no lock.
  std::uint64_t NextTicket() { return ++issued; }
  /// Brings the draft to content (mode 0600); returns the failure, after which the file
  /// still holds the previous draft whole. Waits for a write under way: worker threads.
  rt::MaybeError Write(std::uint64_t ticket, const EditorContent& content);
  /// The same, waiting at most wait for a write under way (the UI thread passes 0); none
  /// when that write did not end in time, and nothing was written.
  std::optional<rt::MaybeError> WriteWithin(std::uint64_t ticket, const EditorContent& content,
                                            std::chrono::milliseconds wait);
  /// Removes this session's draft, never another's. Never waits: carried out at once, or
  /// by the write under way when it ends.
  void Remove(std::uint64_t ticket);
  /// Removes this session's draft, waiting at most wait for a write under way; false when
  /// it could not be carried out in that time (the write under way still carries it out).
  bool RemoveWithin(std::uint64_t ticket, std::chrono::milliseconds wait);
  /// Carries out a removal already asked for and not yet done, waiting at most wait for a
  /// write under way; false when it is still not done. For the end of the run, when no
  /// write under way will live to carry it out.
  bool FinishRemoval(std::chrono::milliseconds wait);
  /// The bytes written into draft files so far.
  std::uint64_t BytesWritten() const { return written; }

  /// A store of the draft named stem in dir whose lock the lock file open as lock holds;
  /// made by Open.
  DraftStore(std::string dir, std::string stem, rt::Fd lock, DraftOrigin origin);

 private:
  rt::MaybeError writeLocked(std::uint64_t ticket, const EditorContent& content);
  void removeLocked();
  void drain();
  rt::MaybeError startJournal(const EditorContent& content);
  rt::MaybeError writeWhole(const EditorContent& content);
  rt::MaybeError writeFresh(const std::string& bytes);
  rt::MaybeError append(const std::string& records);

  const std::string dir, draftPath, basePath, lockPath;
  const rt::Fd lockFile;  // its lock is held while it is open
  std::atomic<std::uint64_t> issued{0};
  std::atomic<std::uint64_t> removeAsked{0};
  std::atomic<std::uint64_t> written{0};

  // Held across the file's I/O: never taken by the UI thread without a bound.
  std::mutex mu;
  std::atomic<std::uint64_t> done{0};  // the newest ticket carried out; set under mu
  DraftOrigin origin;                  // its lists are dropped by the first write
  bool originUsed = false;
  bool started = false;  // the draft file is this session's and holds `state`
  bool baseLinked = false;
  bool needWhole = false;  // a write failed part way: the next one rewrites the file
  DraftBase base;
  std::int64_t made = 0;
  JournalState state;
  std::uint64_t wholeBytes = 0, journalBytes = 0;
  std::uint64_t fileDevice = 0, fileInode = 0;
  std::uint64_t tempCount = 0;
};

/// An earlier session's draft, held (its lock taken) while it is offered.
class KeptDraft {
 public:
  /// The draft named stem in dir, whose lock the lock file open as lock holds until this
  /// ends.
  KeptDraft(std::string dir, std::string stem, rt::Fd lock);
  KeptDraft(const KeptDraft&) = delete;
  KeptDraft& operator=(const KeptDraft&) = delete;
  /// The draft file's path.
  const std::string& Path() const { return draftPath; }
  /// Removes the draft and what belongs to it; the failure, if any.
  rt::MaybeError Remove();

 private:
  const std::string dir, stem, draftPath;
  rt::Fd lockFile;
};

/// What a start found of earlier sessions' drafts.
struct DraftScan {
  /// The newest draft whose lists differ from the profile's, held while offered.
  std::shared_ptr<KeptDraft> kept;
  EditorContent content;
  std::time_t written = 0;
  /// The profile file is not the one the draft was made from.
  bool profileChanged = false;
  /// Further drafts that differ from the profile, offered once this one is dealt with.
  int waiting = 0;
  /// "<path>: <reason>" for each draft that could not be read (left in place).
  std::vector<std::string> unreadable;
  /// Other copies of the program running on this profile now.
  int liveCopies = 0;
};

/// The profile as it stands at start, to compare drafts with.
struct ProfileNow {
  std::string path;
  rt::FileIdentity id;
  EditorContent content;
};

/// Looks through dir for drafts of sessions that ended: one whose lists equal the
/// profile's is removed, the newest other is offered, any that cannot be read (larger than
/// 256 MiB, not a draft) is named. Drafts of running copies are left alone.
DraftScan ScanDrafts(const std::string& dir, const ProfileNow& profile);

/// The bottom line that tells what the scan found; empty when there is nothing to say.
std::string DraftNotice(const DraftScan& scan);

/// The Msg of the timer that lets edits gather before a draft is written.
struct DraftTickMsg {};

/// A draft write's outcome.
struct DraftWrittenMsg {
  rt::MaybeError err;
};

/// The outcome of removing an earlier session's draft.
struct KeptDraftRemovedMsg {
  rt::MaybeError err;
};

/// Writes content as the draft off the UI thread; yields DraftWrittenMsg.
rt::Cmd WriteDraftCmd(std::shared_ptr<DraftStore> store, std::uint64_t ticket,
                      EditorContent content);

/// Writes the restored content as this session's draft and then, once it is there,
/// removes the earlier draft it came from; yields DraftWrittenMsg.
rt::Cmd AdoptDraftCmd(std::shared_ptr<DraftStore> store, std::uint64_t ticket,
                      EditorContent content, std::shared_ptr<KeptDraft> kept);

/// Removes an earlier session's draft off the UI thread; yields KeptDraftRemovedMsg.
rt::Cmd DiscardDraftCmd(std::shared_ptr<KeptDraft> kept);

}  // namespace tui
