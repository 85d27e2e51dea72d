// The changes view ("d"): what the next save would change in the file on disk, member by
// member and then line by line in the form a save writes, with the warnings a careful user
// wants before saving.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "profile/profile.h"
#include "runtime/fileid.h"
#include "runtime/message.h"
#include "tui/diff.h"
#include "tui/editor_lists.h"

namespace tui {

/// The comparison's result: the warnings, the summary and the diff; when the file could not
/// be read, why, and the next save compared with nothing.
struct ChangesReadyMsg {
  std::uint64_t request = 0;
  std::vector<std::string> warnings;
  std::vector<std::string> summary;  // ChangeSummary of the file's profile and the next one
  LineDiff diff;
  std::string err;     // why the file on disk could not be read or decoded
  std::string failed;  // why the comparison itself failed (it threw), shown as "Changes: ..."
};

/// What this run knows the profile file to hold: the file's identity when the run last read
/// or wrote it, and the profile it then held.
struct KnownFile {
  rt::FileIdentity id;
  pf::Profile profile;   // as read, its lists still packed in the file's bytes, or as written
  bool written = false;  // written by this run: the encoding of profile, as a save writes it
  /// What the file held that profile does not keep, as its read found, when known: the view
  /// then needs not decode it again for that.
  std::optional<pf::DecodeNotes> notes;
};

/// Reads the file at path off the UI thread, decodes it and compares the profile it holds,
/// encoded as a save writes it, with the document that saving profile writes; yields
/// ChangesReadyMsg with request. The file's own layout is no change: a warning says when
/// a save rewrites it. content gives the warnings about the lists. While the file is still
/// known's (the same identity), known's profile stands for what it holds, unread.
rt::Cmd CompareWithDiskCmd(std::uint64_t request, std::string path, pf::Profile profile,
                           EditorContent content, std::optional<KnownFile> known = std::nullopt);

/// The state of the changes view.
struct ChangesView {
  bool open = false;
  bool loading = false;
  std::uint64_t request = 0;  // the comparison whose result the view waits for
  std::int64_t scroll = 0;
  ChangesReadyMsg result;

  /// The view's lines, styled and fitted to cols cells (0: no bound), none scrolled away:
  /// the diff's lines cut, the rest wrapped at spaces, each text read no further than rows
  /// lines of the width could show (0: all of it).
  std::vector<std::string> Lines(int cols, int rows) const;
  /// The view in rows lines (0: all of them) from scroll on; while lines are below, the
  /// last row counts them ("↓ N more").
  std::string View(int rows, int cols) const;
  /// The lines a page of rows rows shows, for the page keys: one fewer while a row counts
  /// the lines below.
  static int PageLines(int rows) { return rows > 1 ? rows - 1 : 1; }
  /// The furthest it scrolls in rows of cols cells.
  std::int64_t MaxScroll(int rows, int cols) const;
};

}  // namespace tui
