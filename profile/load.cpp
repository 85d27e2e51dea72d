// Where the profile lives and how it is loaded.
#include "profile/profile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "profile/internal/decode.h"
#include "runtime/fd.h"
#include "runtime/path.h"

namespace pf {
namespace {

// The most of a file that is read: a profile is some kilobytes, and a path that leads to
// something endless must not fill the memory.
constexpr size_t maxFileBytes = size_t{256} << 20;

// A file's bytes, in a block that the lists read from it can share.
struct FileBytes {
  std::shared_ptr<char[]> data;
  size_t size = 0;
  bool mapped = false;  // data is a mapping of the file
};

// From this size on the file is mapped rather than read: a fresh process maps 10 MB in a
// third of the time it takes to read them into memory of its own.
constexpr size_t mapFrom = size_t{1} << 20;

// Makes mapped bytes the process's own: they are copied aside and the copy is moved over
// the mapping in one step, so that readers on other threads find the same bytes there
// throughout, and a later change to the file (rewritten in place, cut short) changes no
// list and cannot fault one. Where that cannot be done the mapping stays.
void takeAsOwn(char* at, size_t size) {
  void* copy = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (copy == MAP_FAILED) return;
  std::memcpy(copy, at, size);
  if (::mprotect(copy, size, PROT_READ) != 0 ||
      ::mremap(copy, size, size, MREMAP_MAYMOVE | MREMAP_FIXED, at) == MAP_FAILED) {
    ::munmap(copy, size);
  }
}

// Maps size bytes of the regular file fd into bytes; false when the system will not, and the
// file is then read.
bool mapWholeFile(int fd, size_t size, FileBytes& bytes) {
  void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (at == MAP_FAILED) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || static_cast<size_t>(st.st_size) != size) {
    ::munmap(at, size);  // changed meanwhile: a read sees what it now holds
    return false;
  }
  bytes.data =
      std::shared_ptr<char[]>(static_cast<char*>(at), [size](char* p) { ::munmap(p, size); });
  bytes.size = size;
  bytes.mapped = true;
  return true;
}

// Reads the whole of the regular file at path into bytes, without first zeroing the block
// it reads into, or maps it when it is large. The file is opened so that a pipe cannot
// block the open, and anything that is no regular file is refused.
rt::MaybeError readWholeFile(const std::string& path, FileBytes& bytes) {
  const rt::Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return rt::SystemError("open", path, errno);
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0) return rt::SystemError("stat", path, errno);
  if (S_ISDIR(st.st_mode)) return rt::SystemError("read", path, EISDIR);
  if (!S_ISREG(st.st_mode)) return rt::NotRegularFileError("read", path);
  if (static_cast<size_t>(st.st_size) > maxFileBytes) return rt::TooLargeError(path, maxFileBytes);
  if (static_cast<size_t>(st.st_size) >= mapFrom &&
      mapWholeFile(fd.Get(), static_cast<size_t>(st.st_size), bytes)) {
    return std::nullopt;
  }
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

rt::Result<Profile> loadProfile(const std::string& path, DecodeNotes* notes) {
  FileBytes bytes;
  if (rt::MaybeError err = readWholeFile(path, bytes)) return *err;
  // The lists read keep their texts in the file's bytes, so the bytes are held once.
  rt::Result<Profile> profile = DecodeShared(bytes.data, bytes.size, notes);
  if (bytes.mapped && profile.Ok()) {
    // Made the process's own once the lists are there, while they are put to use: a copy
    // beside the decoding would slow it down, each thread faulting in pages of its own.
    try {
      std::thread([data = bytes.data, size = bytes.size] { takeAsOwn(data.get(), size); }).detach();
    } catch (const std::system_error&) {
      takeAsOwn(bytes.data.get(), bytes.size);
    }
  }
  if (!profile.Ok()) return rt::Error{path + ": " + profile.Err().message};
  return profile;
}

}  // namespace

rt::Result<std::string> DefaultProfilePath(std::string_view fileName) {
  const std::string home = rt::HomeDir();
  if (home.empty()) return rt::Error{"$HOME is not defined"};
  return rt::JoinPath({home, ".config", "vesk", "profiles", fileName});
}

rt::Result<Profile> LoadProfile(const std::string& path) {
  return loadProfile(path, nullptr);
}

rt::Result<Profile> LoadProfile(const std::string& path, DecodeNotes& notes) {
  notes = {};
  return loadProfile(path, &notes);
}

}  // namespace pf
