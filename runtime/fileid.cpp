/*
 * Packs one stat of a path into a value to compare with an earlier one.
 */
#include "runtime/fileid.h"

#include <sys/stat.h>

namespace rt {

FileIdentity IdentityOf(const std::string& path) {
  struct stat st;
  // Every failure gives the same default value, so two failed looks compare equal.
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return FileIdentity{};
  constexpr std::int64_t nsPerSecond = 1000000000;
  return FileIdentity{
      .exists = true,
      .device = static_cast<std::uint64_t>(st.st_dev),
      .inode = static_cast<std::uint64_t>(st.st_ino),
      .size = static_cast<std::int64_t>(st.st_size),
      .mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * nsPerSecond + st.st_mtim.tv_nsec,
  };
}

}  // namespace rt
