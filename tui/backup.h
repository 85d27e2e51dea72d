// Where the profile files that saves replace are kept.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "runtime/error.h"

namespace tui {

/// How many replaced profiles are kept, the newest.
inline constexpr size_t keptBackups = 10;

/// backups in StateDir() (tui/state.h); "" when there is no such folder.
std::string BackupDir();

/// The name of the backup made by a save at the given time, in UTC to the microsecond:
/// "scrivlet-velmora.20261221T113527.123456Z.json"; names sort by age.
std::string BackupName(std::chrono::system_clock::time_point when);

/// Keeps the bytes of the profile file at path in BackupDir(), before a save replaces it,
/// and prunes the backups to the newest keptBackups; the backup's path, or why none was
/// made.
rt::Result<std::string> BackupProfile(
    const std::string& path,
    std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

}  // namespace tui
