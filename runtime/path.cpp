/*
 * Handles paths as text, asking the file system only in MayExist, and reads the environment afresh
 * on each call. JoinPath leaves the cleaning to CleanPath, which rebuilds the path from the
 * elements it kept.
 */
#include "runtime/path.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace rt {

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // "a/../../b" gives "../b": a is popped, then the second ".." finds nothing to remove and is
      // kept; "/a/../.." gives "/".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string JoinPath(std::initializer_list<std::string_view> elements) {
  std::string joined;
  bool any = false;
  for (std::string_view e : elements) {
    if (e.empty()) continue;
    if (any) joined += '/';
    joined += e;
    any = true;
  }
  // CleanPath would turn an empty string into ".", so no elements is answered here.
  return any ? CleanPath(joined) : std::string();
}

bool MayExist(const std::string& path) {
  struct stat st;
  // Another failure, such as EACCES, leaves the question open and counts as true.
  return ::stat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

std::optional<std::string> GetEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string HomeDir() {
  return GetEnv("HOME").value_or("");
}

std::string SearchPath() {
  return GetEnv("PATH").value_or("");
}

std::vector<std::string> SplitPathList(std::string_view pathList) {
  std::vector<std::string> entries;
  if (pathList.empty()) return entries;
  size_t start = 0;
  for (;;) {
    const size_t colon = pathList.find(':', start);
    // For the last entry colon is npos, and substr cuts the huge count to what is left; "a:" gives
    // "a" and "".
    entries.emplace_back(pathList.substr(start, colon - start));
    if (colon == std::string_view::npos) return entries;
    start = colon + 1;
  }
}

}  // namespace rt
