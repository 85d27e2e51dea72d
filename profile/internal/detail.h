// Pieces the profile's reader, writer and save share with each other and with their
// tests; the rest of the program uses profile/profile.h.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "profile/profile.h"
#include "runtime/error.h"
#include "runtime/utf8.h"

namespace pf {

/// A comment the stripper left out: at offset `at` of its output it dropped text that
/// held `lineFeeds` line feeds and `tailChars` characters after the last of them (all
/// of its characters when it held none).
struct commentCut {
  size_t at = 0;
  size_t lineFeeds = 0;
  size_t tailChars = 0;
};

/// The bytes with "//" line comments and "/* */" block comments left out.
std::string stripJSONCComments(std::string_view bytes);

/// Strips the comments out of bytes in place; records each comment in cuts when given.
void stripCommentsInPlace(std::string& bytes, std::vector<commentCut>* cuts);

/// A place in a text for people: both counted from 1, columns in characters.
struct textPosition {
  size_t line = 1;
  size_t column = 1;
};

/// Where offset of stripped text lies in the text before stripping.
textPosition positionOf(std::string_view stripped, size_t offset,
                        const std::vector<commentCut>& cuts);

/// Why a document did not decode: what was wrong, found at byte offset `at`.
struct decodeFailure {
  size_t at = 0;
  std::string what;
};

/// Decodes stripped bytes into out; a syntax error wins over a wrong kind of value,
/// and of several wrong kinds the first is reported. out is unusable after a failure.
std::optional<decodeFailure> decodeInto(std::string_view bytes, Profile& out);

/// Formats a failure as "line L, column C: what".
std::string describeFailure(const decodeFailure& failure, std::string_view stripped,
                            const std::vector<commentCut>& cuts);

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
  /// Removes every new file still recorded and refuses all later creates and renames.
  void abandon();

 private:
  std::mutex mu;
  std::set<std::string> files;  // guarded by mu
  bool abandoned = false;       // guarded by mu
};

/// The tracker of the process's own saves, the one SaveProfile and AbandonSaves use.
saveTracker& processSaves();

/// Replaces the file at path with bytes through calls, its new file recorded in tracker;
/// errors name path.
rt::MaybeError saveBytes(const saveCalls& calls, const std::string& path, std::string_view bytes,
                         saveTracker& tracker = processSaves());

}  // namespace pf
