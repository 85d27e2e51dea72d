#include "profile/internal/written_match.h"

#include <algorithm>
#include <cstring>

#include "runtime/fd.h"

namespace pf {
namespace {

// Files compared mostly differ near their start, and the save is to take no memory the
// profile does not already hold: small reads.
constexpr size_t chunkBytes = size_t{16} << 10;

}  // namespace

void WrittenMatch::Feed(std::string_view part) {
  if (!same) return;
  if (static_cast<off_t>(part.size()) > size - offset) {
    same = false;
    return;
  }
  if (!chunk) chunk = std::make_unique_for_overwrite<char[]>(chunkBytes);
  while (!part.empty()) {
    const size_t want = std::min(part.size(), chunkBytes);
    const ssize_t got = rt::ReadAt(fd, chunk.get(), want, offset);
    if (got != static_cast<ssize_t>(want) || std::memcmp(chunk.get(), part.data(), want) != 0) {
      same = false;
      chunk.reset();
      return;
    }
    offset += static_cast<off_t>(want);
    part.remove_prefix(want);
  }
}

}  // namespace pf
