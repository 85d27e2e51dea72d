// Keeping the previous bytes of a file before it is replaced.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/error.h"

namespace rt {

/// How a backup may keep a file's bytes.
enum BackupWay {
  /// A hard link to the file itself where one can be made and the file has no other name
  /// (no bytes copied; for a file about to be renamed away, which the link then keeps),
  /// else a copy.
  backupLinkOrCopy,
  /// A copy, always (for a file about to be rewritten where it stands).
  backupCopy,
};

/// The backup BackupFile kept.
struct KeptBackup {
  std::string path;
  bool linked = false;  // a hard link to the file, not a copy: it shares the file's mode
  bool reused = false;  // a backup already held these bytes; no byte was written
};

/// Keeps the bytes of the regular file at path (links followed) in dir/name, whole or not
/// at all: a copy is written to a hidden name, flushed and then linked into place, so a
/// kill leaves no torn backup under a backup's name. dir and its missing parents are
/// created with mode 0700; a copy has mode 0600. A file already at dir/name is never
/// replaced. When the newest backup of the family (the greatest name starting with family)
/// holds the same bytes, it is the backup and nothing is made; when an older one does, it
/// is moved to dir/name. Then prunes: of the files in
/// dir whose names start with family, only the keep greatest by name stay (names that sort
/// by age keep the newest), the backup itself always among them; a file that cannot be
/// removed is left. Returns the backup, or the error of the step that failed, in which case
/// nothing is left.
Result<KeptBackup> BackupFile(const std::string& path, const std::string& dir,
                              const std::string& name, std::string_view family, size_t keep,
                              BackupWay way = backupCopy);

}  // namespace rt
