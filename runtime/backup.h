// Keeping the previous bytes of a file before it is replaced.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.h"

namespace rt {

/// How a backup may keep a file's bytes.
enum BackupWay {
  /// A hard link to the file itself where one can be made and the file has no other name
  /// but the caller's own (no bytes copied; for a file about to be renamed away, which the
  /// link then keeps), else a copy. A link's directory entry is left for the caller to
  /// flush (see KeptBackup::unflushed), so that it can do so while it flushes the file's
  /// successor.
  backupLinkOrCopy,
  /// A copy, always (for a file about to be rewritten where it stands).
  backupCopy,
};

/// The backup BackupFile kept.
struct KeptBackup {
  std::string path;
  bool linked = false;     // a hard link to the file, not a copy: it shares the file's mode
  bool reused = false;     // a backup already held these bytes; no byte was written
  bool unflushed = false;  // its name in the directory is not flushed yet: the caller's duty
};

/// The backups of a family in a directory, and which of them holds the bytes of the file
/// to back up: what BackupFile decides by, found ahead of it by a caller with time to spare.
struct BackupSurvey {
  std::vector<std::string> names;  // the family's names in the directory, sorted
  std::optional<size_t> holding;   // the index in names of the newest that holds the bytes
};

/// The family (names starting with family) in dir, sorted, for a survey; the hidden copies
/// of the family that killed backups left there are removed on the way once they are
/// stale. No names when dir cannot be read.
BackupSurvey ListBackups(const std::string& dir, std::string_view family);

/// Sets survey.holding to the newest of survey.names, in the directory open at dirFd, that
/// holds the same bytes as the regular file open at fd (size bytes long); none when none
/// does. The files are read side by side, each only up to its first byte that differs.
/// Allocates nothing (its buffers are on the stack), so that a thread of its own that runs
/// it takes little memory.
void FindHolding(int fd, off_t size, int dirFd, BackupSurvey& survey);

/// Keeps the bytes of the regular file at path (links followed) in dir/name, whole or not
/// at all: a copy is written to a hidden name, flushed and then linked into place, so a
/// kill leaves no torn backup under a backup's name. dir and its missing parents are
/// created with mode 0700; a copy has mode 0600. A file already at dir/name is never
/// replaced. When the newest backup of the family (the greatest name starting with family)
/// holds the same bytes, it is the backup and nothing is made; when an older one does, it
/// is moved to dir/name. survey, when given, is ListBackups and FindHolding for this file
/// and dir, made just before; without it they are made here. ownNames is how many names the
/// file has besides path that are the caller's own and never written through: a link may
/// share the file with them. Nothing is removed: the caller prunes (PruneBackups). Returns
/// the backup, or the error of the step that failed, in which case nothing is left.
Result<KeptBackup> BackupFile(const std::string& path, const std::string& dir,
                              const std::string& name, std::string_view family,
                              BackupWay way = backupCopy, const BackupSurvey* survey = nullptr,
                              size_t ownNames = 0);

/// Of the files in dir whose names start with family, removes the oldest (least by name)
/// until keep are left, the one named kept always among them; a file that cannot be
/// removed is left.
void PruneBackups(const std::string& dir, std::string_view family, size_t keep,
                  const std::string& kept);

}  // namespace rt
