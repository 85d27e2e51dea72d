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

/// Cells that the character ch, read at text[at], takes in its text: CharWidth, but two for
/// a narrow one followed by U+FE0F, the emoji presentation selector, as current Unicode
/// has it (the selector itself takes none).
int CharWidthAt(std::string_view text, size_t at, const Utf8Char& ch);

/// True when terminals are known to differ on the cells that the character ch, read at
/// text[at], takes: one followed by a variation selector (U+FE0E, U+FE0F) or a zero-width
/// joiner, and the regional indicators of flags. A renderer moves the cursor to an
/// absolute place after it.
bool DisputedWidthAt(std::string_view text, size_t at, const Utf8Char& ch);

/// The length in bytes of the escape sequence that starts at line[i], which is ESC: a CSI,
/// an OSC or a two-byte escape; an unfinished one runs to the end of line, a broken one
/// ends before the byte that breaks it.
size_t EscapeLength(std::string_view line, size_t i);

/// Cells that a line of text takes; escape sequences (CSI, OSC and two-byte escapes) count
/// nothing, and a byte that is not valid UTF-8 counts one, as the terminal's replacement
/// character does.
int CellWidth(std::string_view line);

/// The line cut so that it takes at most width cells; escape sequences are kept, and a
/// wide character that would straddle the edge is dropped. mark, if any, stands where the
/// first character was dropped (its cells are the caller's to leave room for).
std::string CutToWidth(std::string_view line, int width, std::string_view mark = {});

}  // namespace rt
