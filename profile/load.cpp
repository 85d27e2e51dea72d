// Where the profile lives and how it is loaded.
#include "profile/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "profile/internal/detail.h"
#include "runtime/path.h"

namespace pf {
namespace {

// Reads the whole file into bytes, however large it is.
rt::MaybeError readWholeFile(const std::string& path, std::string& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return rt::SystemError("open", path, errno);
  struct stat st;
  size_t expected = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) expected = static_cast<size_t>(st.st_size);
  bytes.resize(expected + 1);  // one spare byte, so that the end is seen without growing
  size_t have = 0;
  for (;;) {
    if (have == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return rt::SystemError("read", path, err);
    }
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
  // Stripped in place so that a large file is held once; the cuts still let an error
  // name its place in the file as written.
  std::vector<commentCut> cuts;
  stripCommentsInPlace(bytes, &cuts);
  Profile profile;
  if (std::optional<decodeFailure> failure = decodeInto(bytes, profile)) {
    return rt::Error{path + ": " + describeFailure(*failure, bytes, cuts)};
  }
  return profile;
}

}  // namespace pf
