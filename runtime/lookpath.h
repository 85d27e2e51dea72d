// The search-path lookup: which file a bare program name stands for.
#pragma once

#include <optional>
#include <string>

namespace rt {

/// Looks name up on the search path given as a PATH value: entries split at ":", an empty
/// entry standing for ".", each joined with name and cleaned; the first that exists
/// (following links), is not a directory and has an execute bit wins. None when no entry does.
std::optional<std::string> LookPath(const std::string& name, const std::string& pathList);

/// True when a path found by LookPath is relative (found through an empty or relative entry).
bool IsRelativePath(const std::string& path);

}  // namespace rt
