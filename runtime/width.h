// Cell widths of terminal text.
#pragma once

#include <string>
#include <string_view>

#include "runtime/utf8.h"

namespace rt {

/// Cells that one code point takes: 2 for wide characters, 0 for combining marks, controls
/// and other zero-width characters, 1 otherwise (code points beyond Unicode included).
int CodePointWidth(char32_t cp);

/// Cells that a character read by DecodeUtf8 takes: its code point's, or one for a byte
/// that is not valid UTF-8, as the terminal's replacement character does.
int CharWidth(const Utf8Char& ch);

/// The length in bytes of the escape sequence that starts at line[i], which is ESC: a CSI,
/// an OSC or a two-byte escape; an unfinished one runs to the end of line, a broken one
/// ends before the byte that breaks it.
size_t EscapeLength(std::string_view line, size_t i);

/// Cells that a line of text takes; escape sequences (CSI, OSC and two-byte escapes) count
/// nothing, and a byte that is not valid UTF-8 counts one, as the terminal's replacement
/// character does.
int CellWidth(std::string_view line);

/// The line cut so that it takes at most width cells; escape sequences are kept, and a
/// wide character that would straddle the edge is dropped.
std::string CutToWidth(std::string_view line, int width);

}  // namespace rt
