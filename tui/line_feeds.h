// Counting the lines of whole documents, which the changes view does for files of megabytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace tui {

/// The number of line feeds in text.
size_t LineFeeds(std::string_view text);

}  // namespace tui
