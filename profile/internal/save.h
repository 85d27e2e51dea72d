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
struct SaveCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*write)(int fd, const void* buf, size_t count);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
};

/// The real system calls.
const SaveCalls& SystemSaveCalls();

/// Writes the next part of a file's content: false with errno set on failure.
using PartWriter = std::function<bool(std::string_view part)>;

/// rt::WriteAll through calls' write: all of bytes to fd, going on after short writes;
/// false with errno set on failure.
bool WriteAll(const SaveCalls& calls, int fd, std::string_view bytes);

/// The new files of the saves being written, so that a program that ends without waiting
/// for them can remove them. Once abandoned, no save creates or renames a new file any more.
class SaveTracker {
 public:
  /// Creates the new file (exclusively) and records it; -1 with errno set on failure,
  /// ECANCELED once abandoned.
  int Create(const SaveCalls& calls, const std::string& temp, mode_t mode);
  /// Renames the new file over target and forgets it; -1 with errno set on failure,
  /// ECANCELED once abandoned.
  int Rename(const SaveCalls& calls, const std::string& temp, const std::string& target);
  /// Removes a new file that will not be renamed and forgets it.
  void Discard(const std::string& temp);
  /// Removes every new file still recorded and refuses all later creates and renames;
  /// first waits for the rewrites in place under way, which a cut would leave torn.
  void Abandon();
  /// A rewrite in place begins: false (and errno ECANCELED) once abandoned.
  bool BeginInPlace();
  /// The rewrite in place that began has ended.
  void EndInPlace();

 private:
  std::mutex mu;
  std::condition_variable inPlaceEnded;
  std::set<std::string> files;  // guarded by mu
  bool abandoned = false;       // guarded by mu
  int inPlace = 0;              // guarded by mu: rewrites in place under way
};

/// The tracker of the process's own saves, the one SaveProfile and AbandonSaves use.
SaveTracker& ProcessSaves();

/// Replaces the file at path with bytes through calls, its new file recorded in tracker;
/// errors name path. previous as for SaveProfile.
rt::MaybeError SaveBytes(const SaveCalls& calls, const std::string& path, std::string_view bytes,
                         SaveTracker& tracker = ProcessSaves(), const PreviousCopy& previous = {});

/// Records at recordPath (its opens, flushes and rename through calls) that the file
/// record.path is being rewritten in place with its previous bytes in record.backup: whole
/// and flushed, or not at all.
rt::MaybeError WriteRewriteRecord(const SaveCalls& calls, const std::string& recordPath,
                                  const RewriteRecord& record);

/// Removes the record at recordPath, if there is one, and flushes its directory.
void RemoveRewriteRecord(const SaveCalls& calls, const std::string& recordPath);

/// The size of the pieces SaveProfile encodes and writes one after the other, how many
/// threads make them and how many are made ahead of the one being written: the pieces in
/// flight are the save's own memory, so they are kept small.
inline constexpr size_t savePieceSize = size_t{128} << 10;
inline constexpr size_t saveMakers = 2;
inline constexpr size_t savePiecesAhead = 4;

/// How much of the encoding a save that streams the profile (StreamProfile) gathers before
/// it writes it: small, as the save is to use no memory the profile does not already hold.
inline constexpr size_t saveStreamBuffer = size_t{16} << 10;

/// As SaveBytes with the encoded profile. A profile whose lists are mostly packed is
/// streamed (StreamProfile), so that what the file it was read from already holds as the
/// encoding writes it is written from those bytes; any other is cut into pieces of about
/// pieceSize bytes that are written in order while the next ones are encoded (see
/// WritePieces, pieces.h); a profile that makes one piece is encoded whole first.
rt::MaybeError SaveProfileThrough(const SaveCalls& calls, const std::string& path,
                                  const Profile& profile, SaveTracker& tracker = ProcessSaves(),
                                  const PreviousCopy& previous = {},
                                  size_t pieceSize = savePieceSize);

}  // namespace pf
