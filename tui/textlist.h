// A list of texts that tells absent apart from present and empty.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tui {

/// Absent (nullopt), present and empty, or present with elements.
using TextList = std::optional<std::vector<std::string>>;

}  // namespace tui
