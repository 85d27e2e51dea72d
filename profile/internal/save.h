// The atomic save's own pieces, for its tests: the system calls it makes and the record of
// the new files still being written.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "profile/profile.h"
#include "runtime/error.h"

namespace pf {

/// The system calls a save makes that tests make fail; the defaults are the real ones.
struct saveCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*write)(int fd, const void* buf, size_t count);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
};

/// The real system calls.
const saveCalls& systemSaveCalls();

/// rt::WriteAll through calls' write: all of bytes to fd, going on after short writes;
/// false with errno set on failure.
bool writeAll(const saveCalls& calls, int fd, std::string_view bytes);

/// The new files of the saves being written, so that a program that ends without waiting
/// for them can remove them. Once abandoned, no save creates or renames a new file any more.
class saveTracker {
 public:
  /// Creates the new file (exclusively) and records it; -1 with errno set on failure,
  /// ECANCELED once abandoned.
  int create(const saveCalls& calls, const std::string& temp, mode_t mode);
  /// Renames the new file over target and forgets it; -1 with errno set on failure,
  /// ECANCELED once abandoned.
  int rename(const saveCalls& calls, const std::string& temp, const std::string& target);
  /// Removes a new file that will not be renamed and forgets it.
  void discard(const std::string& temp);
  /// Removes every new file still recorded and refuses all later creates and renames;
  /// first waits for the rewrites in place under way, which a cut would leave torn.
  void abandon();
  /// A rewrite in place begins: false (and errno ECANCELED) once abandoned.
  bool beginInPlace();
  /// The rewrite in place that began has ended.
  void endInPlace();

 private:
  std::mutex mu;
  std::condition_variable inPlaceEnded;
  std::set<std::string> files;  // guarded by mu
  bool abandoned = false;       // guarded by mu
  int inPlace = 0;              // guarded by mu: rewrites in place under way
};

/// The tracker of the process's own saves, the one SaveProfile and AbandonSaves use.
saveTracker& processSaves();

/// Replaces the file at path with bytes through calls, its new file recorded in tracker;
/// errors name path. previous as for SaveProfile.
rt::MaybeError saveBytes(const saveCalls& calls, const std::string& path, std::string_view bytes,
                         saveTracker& tracker = processSaves(), const PreviousCopy& previous = {});

/// Records at recordPath (its opens, flushes and rename through calls) that the file
/// record.path is being rewritten in place with its previous bytes in record.backup: whole
/// and flushed, or not at all.
rt::MaybeError writeRewriteRecord(const saveCalls& calls, const std::string& recordPath,
                                  const RewriteRecord& record);

/// Removes the record at recordPath, if there is one, and flushes its directory.
void removeRewriteRecord(const saveCalls& calls, const std::string& recordPath);

/// The size of the pieces SaveProfile encodes and writes one after the other, how many
/// threads make them and how many are made ahead of the one being written: the pieces in
/// flight are the save's own memory, so they are kept small.
inline constexpr size_t savePieceSize = size_t{128} << 10;
inline constexpr size_t saveMakers = 2;
inline constexpr size_t savePiecesAhead = 4;

/// As saveBytes with the encoded profile, which is cut into pieces of about pieceSize
/// bytes that are written in order while the next ones are encoded (see writePieces); a
/// profile that makes one piece is encoded whole first.
rt::MaybeError saveProfile(const saveCalls& calls, const std::string& path, const Profile& profile,
                           saveTracker& tracker = processSaves(), const PreviousCopy& previous = {},
                           size_t pieceSize = savePieceSize);

/// Makes piece k into out, which comes empty.
using pieceMaker = std::function<void(size_t k, std::string& out)>;

/// Writes pieces 0 to count - 1 to fd through calls, in order, while up to `makers` threads
/// of its own make the next ones with make, at most `ahead` pieces made ahead of the one
/// being written. Each slot's buffer is reserved slotBytes by the calling thread first, so
/// that makers whose pieces fit allocate nothing (a thread's first allocation would give it
/// an arena of its own). False with errno set when a write failed (no piece is begun after
/// that) or make threw (ENOMEM). With no thread to be had, each piece is made on the
/// calling thread and written at once. Returns once every thread it started has ended.
bool writePieces(const saveCalls& calls, int fd, size_t count, const pieceMaker& make,
                 size_t makers = 2, size_t ahead = 4, size_t slotBytes = 0);

}  // namespace pf
