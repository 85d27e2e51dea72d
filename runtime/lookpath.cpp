// The search-path lookup: which file a bare program name stands for.
#include "runtime/lookpath.h"

#include <sys/stat.h>

#include "runtime/path.h"

namespace rt {

std::optional<std::string> LookPath(const std::string& name, const std::string& pathList) {
  for (const std::string& entry : SplitPathList(pathList)) {
    // A leading, trailing or doubled ":" stands for the working directory.
    const std::string candidate = JoinPath({entry.empty() ? "." : entry, name});
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
        (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

bool IsRelativePath(const std::string& path) {
  return path.empty() || path.front() != '/';
}

}  // namespace rt
