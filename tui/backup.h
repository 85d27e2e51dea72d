// Where the profile files that saves replace are kept.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

#include "runtime/backup.h"
#include "runtime/error.h"
#include "runtime/fd.h"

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
/// (by a hard link where way allows one, its name then left unflushed for the save to
/// flush; the file's draft bases do not stand in the way of one); the backup, or why none
/// was made. survey as for rt::BackupFile. Nothing is pruned (PruneBackups).
rt::Result<rt::KeptBackup> BackupProfile(
    const std::string& path, rt::BackupWay way = rt::backupCopy,
    std::chrono::system_clock::time_point when = std::chrono::system_clock::now(),
    const rt::BackupSurvey* survey = nullptr);

/// How many names the file at path has in StateDir() (tui/state.h) as the base of a draft
/// (tui/names.h): the program's own, which it only reads or removes, so a backup may share
/// the file with them.
size_t DraftBasesOf(const std::string& path);

/// Prunes the backups in BackupDir() to the newest keptBackups, the one at kept (a path
/// BackupProfile gave) always among them.
void PruneBackups(const std::string& kept);

/// The survey of BackupDir() for the profile file at path (rt::ListBackups, then
/// rt::FindHolding), made while a save writes: the backups are listed at once and compared
/// with the file on a thread of its own.
class BackupSurveyAhead {
 public:
  /// Lists the backups and starts comparing them with the file at path.
  explicit BackupSurveyAhead(const std::string& path);
  /// Waits for the comparison, if it was started and not yet waited for.
  ~BackupSurveyAhead();
  BackupSurveyAhead(const BackupSurveyAhead&) = delete;
  BackupSurveyAhead& operator=(const BackupSurveyAhead&) = delete;

  /// The survey once made, for BackupProfile; null when none could be made (no backups
  /// folder to read, a file that cannot be opened).
  const rt::BackupSurvey* Survey();

 private:
  rt::BackupSurvey survey;
  rt::Fd file;
  rt::Fd dir;
  off_t size = 0;
  std::thread comparing;
  bool made = false;  // survey.holding is found
};

}  // namespace tui
