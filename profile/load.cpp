// Where the profile lives and how it is loaded.
#include "profile/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "profile/internal/decode.h"
#include "runtime/path.h"

namespace pf {
namespace {

// The most of a file that is read: a profile is some kilobytes, and a path that leads to
// something endless must not fill the memory.
constexpr size_t maxFileBytes = size_t{256} << 20;

// Reads the whole of the regular file at path into bytes. The file is opened so that a
// pipe cannot block the open, and anything that is no regular file is refused.
rt::MaybeError readWholeFile(const std::string& path, std::string& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return rt::SystemError("open", path, errno);
  auto failed = [&](rt::Error err) -> rt::MaybeError {
    ::close(fd);
    return err;
  };
  struct stat st;
  if (::fstat(fd, &st) != 0) return failed(rt::SystemError("stat", path, errno));
  if (S_ISDIR(st.st_mode)) return failed(rt::SystemError("read", path, EISDIR));
  if (!S_ISREG(st.st_mode)) return failed(rt::Error{"read " + path + ": not a regular file"});
  const auto tooLarge = [&] { return rt::Error{"read " + path + ": larger than 256 MiB"}; };
  if (static_cast<size_t>(st.st_size) > maxFileBytes) return failed(tooLarge());
  // One spare byte, so that the end is seen without growing.
  bytes.resize(static_cast<size_t>(st.st_size) + 1);
  size_t have = 0;
  for (;;) {
    if (have == bytes.size()) {
      if (have > maxFileBytes) return failed(tooLarge());  // it grew while being read
      bytes.resize(std::min(bytes.size() * 2, maxFileBytes + 1));
    }
    const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(rt::SystemError("read", path, errno));
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(have);
  return std::nullopt;
}

}  // namespace

rt::Result<std::string> DefaultProfilePath() {
  const std::string home = rt::HomeDir();
  if (home.empty()) return rt::Error{"$HOME is not defined"};
  return rt::JoinPath({home, ".config", "vesk", "profiles", "scrivlet-velmora.json"});
}

rt::Result<Profile> LoadProfile(const std::string& path) {
  std::string bytes;
  if (rt::MaybeError err = readWholeFile(path, bytes)) return *err;
  // The lists read keep their texts in the file's bytes, so the bytes are held once.
  rt::Result<Profile> profile = decodeShared(std::make_shared<const std::string>(std::move(bytes)));
  if (!profile.Ok()) return rt::Error{path + ": " + profile.Err().message};
  return profile;
}

}  // namespace pf
