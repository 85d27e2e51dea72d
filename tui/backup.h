// Where the profile files that saves replace are kept.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "runtime/backup.h"
#include "runtime/error.h"

namespace tui {

/// How many replaced profiles are kept, the newest.
inline constexpr size_t keptBackups = 10;

/// backups in StateDir() (tui/state.h); "" when there is no such folder.
std::string BackupDir();

/// scrivlet-velmora.rewrite in StateDir() (tui/state.h), where an in-place rewrite records
/// itself while it runs; "" when there is no such folder.
std::string RewriteRecordPath();

/// The name of the backup made by a save at the given time, in UTC to the microsecond:
/// "scrivlet-velmora.20261221T113527.123456Z.json"; names sort by age.
std::string BackupName(std::chrono::system_clock::time_point when);

/// Keeps the bytes of the profile file at path in BackupDir(), before a save replaces it
/// (by a hard link where way allows one), and prunes the backups to the newest
/// keptBackups; the backup, or why none was made.
rt::Result<rt::KeptBackup> BackupProfile(
    const std::string& path, rt::BackupWay way = rt::backupCopy,
    std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

}  // namespace tui
