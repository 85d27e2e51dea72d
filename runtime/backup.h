// Keeping the previous bytes of a file before it is replaced.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/error.h"

namespace rt {

/// Copies the regular file at path (links followed) to dir/name, flushed to disk, with
/// mode 0600; dir and its missing parents are created with mode 0700. A file already at
/// dir/name is never replaced. Then prunes: of the files in dir whose names start with
/// family, only the keep greatest by name stay (names that sort by age keep the newest),
/// the copy itself always among them; a file that cannot be removed is left. Returns the copy's
/// path, or the error of the step that failed, in which case no partial copy is left.
Result<std::string> BackupFile(const std::string& path, const std::string& dir,
                               const std::string& name, std::string_view family, size_t keep);

}  // namespace rt
