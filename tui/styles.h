// The palette and the named styles every view draws with.
#pragma once

#include <string>
#include <string_view>

#include "runtime/style.h"

namespace tui {

// The palette.
inline constexpr std::string_view green = "#04B575";
inline constexpr std::string_view red = "#FF4646";
inline constexpr std::string_view yellow = "#FFA500";
inline constexpr std::string_view blue = "#7D56F4";
inline constexpr std::string_view gray = "#666666";

// The named styles; built once at start-up, read-only afterwards.
extern const rt::Style titleStyle;
extern const rt::Style tabStyle;
extern const rt::Style activeTabStyle;
extern const rt::Style checkOKStyle;
extern const rt::Style checkFailStyle;
extern const rt::Style labelStyle;
extern const rt::Style detailStyle;
extern const rt::Style boxStyle;
extern const rt::Style activeBoxStyle;
extern const rt::Style cursorStyle;
extern const rt::Style helpStyle;
extern const rt::Style errorStyle;
extern const rt::Style successStyle;
extern const rt::Style removedStyle;  // a line a save removes
extern const rt::Style addedStyle;    // a line a save adds

}  // namespace tui
