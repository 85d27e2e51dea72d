// Paths: joining and cleaning them lexically, asking the file system whether something may
// be at one, and reading the environment (HOME and PATH, split into its entries).
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

/// Cleans a path lexically: repeated slashes collapse, "." elements go, ".." removes the
/// element before it (kept at the start of a relative path, dropped after the root),
/// no trailing slash. An empty path cleans to ".".
std::string CleanPath(std::string_view path);

/// Joins the non-empty elements with "/" and cleans the result; no elements gives "".
std::string JoinPath(std::initializer_list<std::string_view> elements);

/// False only when the file system says nothing is at path: no such file or directory,
/// or a link to nothing (links are followed). A path it cannot look into may still hold
/// something.
bool MayExist(const std::string& path);

/// The value of an environment variable, or none when it is unset.
std::optional<std::string> GetEnv(const char* name);

/// The value of HOME, or "" when it is unset or empty.
std::string HomeDir();

/// The value of PATH, or "" when it is unset.
std::string SearchPath();

/// The entries of a PATH value, split at ":" and kept as they are: an empty entry (from a
/// leading, trailing or doubled ":") stays empty. An empty value has no entries.
std::vector<std::string> SplitPathList(std::string_view pathList);

}  // namespace rt
