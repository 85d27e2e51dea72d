// Finding an item of a list by a piece of its text, letter case ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "profile/profile.h"

namespace tui {

/// text folded for matching without regard to letter case (Unicode case folding).
std::string FoldCase(std::string_view text);

/// The index of the next item after from (forward) or before it (backward) that contains
/// needle, ignoring case, wrapping around the list's ends and reaching from itself last;
/// none when no item does or needle is empty.
std::optional<std::int64_t> FindItem(const pf::TextList& items, std::int64_t from,
                                     std::string_view needle, bool forward);

}  // namespace tui
