// Making outside text safe to draw.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rt {

/// Returns text that cannot act on a terminal: C0 controls, DEL and C1 controls become
/// visible placeholders (U+2400.. "control pictures", "␡" for DEL, "�" for C1), bytes
/// that are not valid UTF-8 become "�". Line feeds stay when keepLineFeeds is true,
/// else they become "␊" too. Escape sequences of the program's own must not pass here.
std::string ShowControls(std::string_view text, bool keepLineFeeds);

/// The start of text that holds its first count characters, each a UTF-8 sequence or a
/// byte that starts none, as ShowControls reads them; all of text when it has no more.
std::string_view LeadingChars(std::string_view text, size_t count);

/// The first maxLines lines of text, without the line feed that ends the last of them; all
/// of text when it has no more lines. So a view draws no more of a long text than fits.
std::string_view FirstLines(std::string_view text, size_t maxLines);

/// The lines of text: one more than its line feeds.
int CountLines(std::string_view text);

/// Removes leading and trailing Unicode white space (the no-break space included).
std::string TrimSpace(std::string_view text);

}  // namespace rt
