// What a file was when last looked at, to tell whether someone has changed it since.
#pragma once

#include <cstdint>
#include <string>

namespace rt {

/// A file's device, inode, size and modification time. A change in place within the
/// clock's granularity that keeps the size is not seen; every replacement of the file
/// (a new inode) is.
struct FileIdentity {
  bool exists = false;  // false when nothing could be found at the path
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;  // nanoseconds since the epoch
  bool operator==(const FileIdentity&) const = default;
};

/// The identity of the file at path, symbolic links followed; a path where nothing can be
/// found (nothing there, a dangling link, a directory that cannot be searched) gives a
/// file that does not exist.
FileIdentity IdentityOf(const std::string& path);

}  // namespace rt
