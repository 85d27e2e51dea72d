// Reading the profile off the UI thread: at start, followed by what the start finds beside
// it (earlier sessions' drafts, this session's own draft, an interrupted rewrite), and
// again when the user asks for a file that could not be read before.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "profile/profile.h"
#include "runtime/fileid.h"
#include "runtime/message.h"
#include "tui/draft.h"
#include "tui/editor.h"

namespace tui {

class SaveQueue;

/// What a read of the profile found.
struct ProfileReadMsg {
  /// The read at start, which the start's findings follow.
  bool atStart = false;
  /// The profile read; an empty one when the file is missing or could not be read.
  pf::Profile profile;
  /// What the file read holds that profile does not keep (comments, unknown members).
  pf::DecodeNotes notes;
  /// The editor built from profile.
  EditorModel editor;
  /// Why the file could not be read; "" when it was, or is missing (the first save makes it).
  std::string loadError;
  /// The file as it was seen just before it was read.
  rt::FileIdentity fileId;
  /// At start: the Command that yields what the start finds beside the profile
  /// (StartFindingsMsg). They are looked for once the lists are built, so that the lists
  /// are not held back by them.
  rt::Cmd findings;
};

/// What the start found beside the profile: the earlier sessions' drafts, this session's
/// own draft store (none without a folder for it) and why it could not be taken, and an
/// interrupted rewrite.
struct StartFindingsMsg {
  DraftScan scan;
  std::shared_ptr<DraftStore> drafts;
  std::string draftsError;
  std::optional<pf::RewriteRecord> interrupted;
};

/// Reads the profile at path for the start (none for an empty path), and guards saves
/// against a file that could not be read before yielding ProfileReadMsg, whose findings
/// then scan the drafts and take this session's own.
rt::Cmd ReadProfileAtStartCmd(std::string path, std::shared_ptr<SaveQueue> saves);

/// ReadProfileAtStartCmd; for a large file its work, the findings' too, is begun at once,
/// on a thread of its own, so that it runs beside the start, and each Command yields its
/// Message once its part is done. Where no thread can be made, the Commands do the work.
rt::Cmd ReadProfileBegunCmd(std::string path, std::shared_ptr<SaveQueue> saves);

/// Reads the profile at path again; when it can be read, saves are no longer refused for
/// it by the time the Message comes. Yields ProfileReadMsg.
rt::Cmd ReadProfileAgainCmd(std::string path, std::shared_ptr<SaveQueue> saves);

/// Whether a read of the profile at path would succeed now.
struct ProfileProbeMsg {
  bool readable = false;
};

/// Tries to read the profile at path, for a file that could not be read before; yields
/// ProfileProbeMsg.
rt::Cmd ProbeProfileCmd(std::string path);

}  // namespace tui
