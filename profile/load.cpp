// Where the profile lives and how it is loaded.
#include "profile/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "profile/internal/decode.h"
#include "runtime/fd.h"
#include "runtime/path.h"

namespace pf {
namespace {

// The most of a file that is read: a profile is some kilobytes, and a path that leads to
// something endless must not fill the memory.
constexpr size_t maxFileBytes = size_t{256} << 20;

// A file's bytes, in a block that the lists read from it can share.
struct fileBytes {
  std::shared_ptr<char[]> data;
  size_t size = 0;
};

// Reads the whole of the regular file at path into bytes, without first zeroing the block
// it reads into. The file is opened so that a pipe cannot block the open, and anything
// that is no regular file is refused.
rt::MaybeError readWholeFile(const std::string& path, fileBytes& bytes) {
  const rt::Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return rt::SystemError("open", path, errno);
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0) return rt::SystemError("stat", path, errno);
  if (S_ISDIR(st.st_mode)) return rt::SystemError("read", path, EISDIR);
  if (!S_ISREG(st.st_mode)) return rt::NotRegularFileError("read", path);
  if (static_cast<size_t>(st.st_size) > maxFileBytes) return rt::TooLargeError(path, maxFileBytes);
  // One spare byte, so that the end is seen without growing.
  size_t room = static_cast<size_t>(st.st_size) + 1;
  bytes.data = std::make_shared_for_overwrite<char[]>(room);
  size_t have = 0;
  for (;;) {
    if (have == room) {
      if (have > maxFileBytes) return rt::TooLargeError(path, maxFileBytes);  // it grew meanwhile
      room = std::min(room * 2, maxFileBytes + 1);
      std::shared_ptr<char[]> more = std::make_shared_for_overwrite<char[]>(room);
      std::memcpy(more.get(), bytes.data.get(), have);
      bytes.data = std::move(more);
    }
    const ssize_t n = ::read(fd.Get(), bytes.data.get() + have, room - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return rt::SystemError("read", path, errno);
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  bytes.size = have;
  return std::nullopt;
}

}  // namespace

rt::Result<std::string> DefaultProfilePath(std::string_view fileName) {
  const std::string home = rt::HomeDir();
  if (home.empty()) return rt::Error{"$HOME is not defined"};
  return rt::JoinPath({home, ".config", "vesk", "profiles", fileName});
}

rt::Result<Profile> LoadProfile(const std::string& path) {
  fileBytes bytes;
  if (rt::MaybeError err = readWholeFile(path, bytes)) return *err;
  // The lists read keep their texts in the file's bytes, so the bytes are held once.
  rt::Result<Profile> profile = decodeShared(std::move(bytes.data), bytes.size);
  if (!profile.Ok()) return rt::Error{path + ": " + profile.Err().message};
  return profile;
}

}  // namespace pf
