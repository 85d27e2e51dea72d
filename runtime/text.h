// Making outside text safe to draw.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rt {

/// The characters the screen is drawn with: any, or ASCII alone, for a terminal whose
/// locale's character set is not UTF-8 (it would show UTF-8 bytes as other characters, in
/// other widths).
enum class GlyphSet { unicode, ascii };

/// Sets the glyph set every view and ShowControls use. Call once, before any other thread
/// exists.
void SetGlyphSet(GlyphSet set);
/// The glyph set in use; Unicode until set.
GlyphSet CurrentGlyphSet();
/// unicode, or its stand-in ascii in the ASCII glyph set.
std::string_view Glyph(std::string_view unicode, std::string_view ascii);

/// Returns text that cannot act on a terminal nor hide what it holds: C0 controls, DEL and
/// C1 controls become visible placeholders (U+2400.. "control pictures", "␡" for DEL, "�"
/// for C1), invisible format characters (IsInvisibleFormat) their code point ("<U+202E>"),
/// and bytes that are not valid UTF-8 "�". Line feeds stay when keepLineFeeds is true,
/// else they become "␊" too. In the ASCII glyph set the text is ASCII alone: C0 controls
/// and DEL in caret notation ("^[", "^?"), every other character beyond ASCII by its code
/// point ("<U+00E9>"), a byte that is not UTF-8 "?". Escape sequences of the program's own
/// must not pass here.
std::string ShowControls(std::string_view text, bool keepLineFeeds);

/// True for the characters of Unicode's category Cf (format): bidirectional controls and
/// marks, zero-width spaces and joiners, the byte order mark, tags and the like, which
/// take no cell and could make two different texts look the same.
bool IsInvisibleFormat(char32_t cp);

/// True for the characters of Unicode's White_Space property: the controls 9 to 13 and
/// U+0085, and the space, line and paragraph separators (the no-break space included).
bool IsUnicodeSpace(char32_t cp);

/// The full case folding of cp (Unicode's common and full case foldings): the one to three
/// code points it folds to, cp itself when it has none.
std::u32string CaseFolding(char32_t cp);

/// Removes leading and trailing Unicode white space (the no-break space included).
std::string TrimSpace(std::string_view text);

}  // namespace rt
