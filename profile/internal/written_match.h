// Whether a save writes the very bytes its file already holds, told as they are written.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace pf {

/// Compares what a save writes, part after part, with the file it replaces: each part with
/// the same stretch of the file, read in small chunks, up to the first byte that differs
/// and no further.
class WrittenMatch {
 public:
  /// Compares with the file open at fd (not owned), of size bytes; fd < 0 matches nothing.
  WrittenMatch(int fd, off_t size) : fd(fd), size(size), same(fd >= 0) {}
  /// The next part written.
  void Feed(std::string_view part);
  /// Whether the parts fed make the file's whole content, byte for byte.
  bool Same() const { return same && offset == size; }

 private:
  int fd;
  off_t size;
  off_t offset = 0;
  bool same;
  std::unique_ptr<char[]> chunk;  // made at the first part fed
};

}  // namespace pf
