#include "runtime/process.h"

namespace rt {

// Placeholder until the search-path lookup lands.
std::optional<std::string> LookPath(const std::string&, const std::string&) { return std::nullopt; }

bool IsRelativePath(const std::string& path) { return path.empty() || path.front() != '/'; }

}  // namespace rt
