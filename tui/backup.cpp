#include "tui/backup.h"

#include <cstdio>
#include <ctime>

#include "runtime/backup.h"
#include "runtime/path.h"
#include "tui/names.h"
#include "tui/state.h"

namespace tui {
std::string BackupDir() {
  return InStateDir(backupDirName);
}

std::string RewriteRecordPath() {
  return InStateDir(rewriteRecordName);
}

std::string BackupName(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto micros = duration_cast<microseconds>(when.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &utc);
  char name[96];
  std::snprintf(name, sizeof name, "%.*s%s.%06lldZ.json", static_cast<int>(backupFamily.size()),
                backupFamily.data(), stamp, static_cast<long long>(micros % 1000000));
  return name;
}

rt::Result<rt::KeptBackup> BackupProfile(const std::string& path, rt::BackupWay way,
                                         std::chrono::system_clock::time_point when) {
  const std::string dir = BackupDir();
  if (dir.empty()) return rt::Error{"no home directory to keep it in"};
  return rt::BackupFile(path, dir, BackupName(when), backupFamily, keptBackups, way);
}

}  // namespace tui
