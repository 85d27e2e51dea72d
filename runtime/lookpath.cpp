// The search-path lookup: which file a bare program name stands for.
#include <sys/stat.h>

#include "runtime/path.h"
#include "runtime/process.h"

namespace rt {

std::optional<std::string> LookPath(const std::string& name, const std::string& pathList) {
  if (pathList.empty()) return std::nullopt;
  size_t start = 0;
  for (;;) {
    const size_t colon = pathList.find(':', start);
    const size_t end = colon == std::string::npos ? pathList.size() : colon;
    std::string_view entry = std::string_view(pathList).substr(start, end - start);
    if (entry.empty()) entry = ".";  // leading, trailing or doubled ":": the working directory
    std::string candidate = JoinPath({entry, name});
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
        (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) {
      return candidate;
    }
    if (colon == std::string::npos) return std::nullopt;
    start = colon + 1;
  }
}

bool IsRelativePath(const std::string& path) {
  return path.empty() || path.front() != '/';
}

}  // namespace rt
