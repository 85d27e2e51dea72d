// Edits kept across a lost session: the unsaved lists, written to a draft file beside the
// backups, offered for restoring at the next start.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/error.h"
#include "runtime/message.h"
#include "tui/undo.h"

namespace tui {

/// scrivlet-velmora.draft in StateDir() (tui/state.h); empty when there is no such folder.
std::string DraftPath();

/// The draft file's form of content: a line of its own for the block switch, for each
/// list's presence and size and for each item, backslashes and line breaks escaped.
std::string EncodeDraft(const EditorContent& content);

/// The content of a draft file's bytes; none when they are not a whole draft.
std::optional<EditorContent> DecodeDraft(std::string_view bytes);

/// A draft found at start.
struct FoundDraft {
  EditorContent content;
  std::time_t written = 0;
};

/// The draft at path when it is newer than the file at profilePath, or that file does not
/// exist; none otherwise, or when it cannot be read.
std::optional<FoundDraft> FindDraft(const std::string& path, const std::string& profilePath);

/// The bottom line that tells of a draft found at start, its time in the local time zone.
std::string DraftNotice(std::time_t written);

/// Shared by the draft writes of one run. Each write or removal takes a ticket on the UI
/// thread; one that a later ticket has overtaken does nothing, so the file always holds
/// the latest state (or is gone after the latest removal).
class DraftStore {
 public:
  explicit DraftStore(std::string path);

  /// A ticket for a write or removal being started. UI thread.
  std::uint64_t NextTicket();
  /// Writes content atomically with mode 0600, making the directories (mode 0700) that are
  /// missing; returns the failure. Any thread.
  rt::MaybeError Write(std::uint64_t ticket, const EditorContent& content);
  /// Removes the draft. Any thread.
  void Remove(std::uint64_t ticket);

 private:
  std::mutex mu;
  const std::string path;
  std::uint64_t issued = 0;  // guarded by mu
  std::uint64_t done = 0;    // guarded by mu: the newest ticket carried out
};

/// The Msg of the timer that lets edits gather before a draft is written.
struct draftTickMsg {};

/// A draft write's outcome.
struct draftWrittenMsg {
  rt::MaybeError err;
};

/// Writes content as the draft off the UI thread; yields draftWrittenMsg.
rt::Cmd writeDraftCmd(std::shared_ptr<DraftStore> store, std::uint64_t ticket,
                      EditorContent content);

}  // namespace tui
