/*
 * Keeps profile files in the backups folder under the state directory, and thins them out.
 * BackupProfile names and stores one, and PruneBackups later takes the path it returned, so that
 * this backup survives; both rely on the same folder and name family. BackupSurveyAhead does the
 * slow comparison with existing backups early, and its Survey result can be handed to
 * BackupProfile. Without a state folder, nothing is kept, pruned or surveyed.
 */
#include "tui/backup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <string_view>
#include <system_error>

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
  // Whole seconds go to the calendar part and the rest to six zero-padded digits: 1000042 gives
  // second 1 and ".000042". The padding keeps names sorting by time.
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
                                         std::chrono::system_clock::time_point when,
                                         const rt::BackupSurvey* survey) {
  const std::string dir = BackupDir();
  if (dir.empty()) return rt::Error{"no home directory to keep it in"};
  // Only the way that may hard-link needs this count; otherwise the folder scan is skipped.
  const size_t ownNames = way == rt::backupLinkOrCopy ? DraftBasesOf(path) : 0;
  return rt::BackupFile(path, dir, BackupName(when), backupFamily, way, survey, ownNames);
}

size_t DraftBasesOf(const std::string& path) {
  struct stat file;
  const std::string dir = StateDir();
  // A file with a single link has no second name to find, so the folder is not read.
  if (dir.empty() || ::stat(path.c_str(), &file) != 0 || file.st_nlink < 2) return 0;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return 0;
  size_t count = 0;
  while (const dirent* entry = ::readdir(d)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(draftPrefix) || !name.ends_with(baseSuffix)) continue;
    struct stat base;
    // Not following symbolic links matters: one pointing at the profile is no hard link to it and
    // must not count.
    if (::fstatat(::dirfd(d), entry->d_name, &base, AT_SYMLINK_NOFOLLOW) == 0 &&
        base.st_dev == file.st_dev && base.st_ino == file.st_ino) {
      ++count;
    }
  }
  ::closedir(d);
  return count;
}

void PruneBackups(const std::string& kept) {
  const std::string dir = BackupDir();
  if (dir.empty()) return;
  // For a bare name rfind gives npos, and npos + 1 wraps to 0, so the whole name is used.
  rt::PruneBackups(dir, backupFamily, keptBackups, kept.substr(kept.rfind('/') + 1));
}

BackupSurveyAhead::BackupSurveyAhead(const std::string& path) {
  const std::string folder = BackupDir();
  if (folder.empty()) return;
  dir = rt::Fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // As rt::BackupFile opens it: a pipe cannot block the open.
  file = rt::Fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!dir || !file || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    // Closing the file is the signal for Survey to return null.
    file.Close();
    return;
  }
  size = st.st_size;
  survey = rt::ListBackups(folder, backupFamily);
  if (survey.names.empty()) {
    made = true;
    return;
  }
  try {
    // From here until the join the thread works on survey, so nothing else may touch it.
    comparing = std::thread([this] { rt::FindHolding(file.Get(), size, dir.Get(), survey); });
  } catch (const std::system_error&) {
    // compared by Survey, on the caller's thread
  }
}

BackupSurveyAhead::~BackupSurveyAhead() {
  // Destroying a joinable std::thread ends the program, and the thread still uses this object's
  // members.
  if (comparing.joinable()) comparing.join();
}

const rt::BackupSurvey* BackupSurveyAhead::Survey() {
  if (!file) return nullptr;
  if (comparing.joinable()) {
    comparing.join();
    made = true;
  }
  // Reached with made unset only if no thread could be started; later calls reuse the finished
  // survey.
  if (!made) {
    rt::FindHolding(file.Get(), size, dir.Get(), survey);
    made = true;
  }
  return &survey;
}

}  // namespace tui
