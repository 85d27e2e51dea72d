// Fitting text to the screen: no more lines than there are rows, lines wrapped to the width,
// and outside text made safe and cut to the screen. One line is cut with a mark where text is
// left out by ElideEnd (elide).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/width.h"

namespace rt {

/// The lines of text: one more than its line feeds.
int CountLines(std::string_view text);

/// The first maxLines lines of text, without the line feed that ends the last of them; all
/// of text when it has no more lines. So a view draws no more of a long text than fits.
std::string_view FirstLines(std::string_view text, size_t maxLines);

/// The start of text that holds its first count characters, each a UTF-8 sequence or a
/// byte that starts none, as ShowControls reads them; all of text when it has no more.
std::string_view LeadingChars(std::string_view text, size_t count);

/// Text wrapped to a width, and whether lines were left out.
struct WrappedText {
  std::string text;
  bool leftOut = false;
};

/// Text whose lines wider than width cells are broken into pieces that fit, each piece
/// after a line's first starting with indent; once maxLines lines are made (0: no bound)
/// the rest is left out. The text holds no escape sequences (it is safe text). A width that
/// leaves no more than one cell beside the indent wraps nothing, and then bounds nothing.
WrappedText WrapToWidth(std::string_view text, int width, int maxLines, std::string_view indent);

/// One line of text (no line feeds, no escape sequences) broken into lines of at most
/// width cells (0: not broken) at the last space that fits, where there is one; the spaces
/// at a break are dropped, and every line after the first starts with indent spaces (at
/// most half the width). A character wider than the room stands on a line of its own.
std::vector<std::string> WrapAtSpaces(std::string_view line, int width, int indent);

/// Outside text as drawn in at most cols cells (0: no bound): made safe with ShowControls
/// (line feeds too) and cut to the width, ending in the mark of text left out (ElideEnd)
/// where it is cut. No more of a long text is read than it takes to
/// fill the width, so megabytes of it cost a view no more than a line.
std::string ShownText(std::string_view text, int cols);

/// Outside text as a screen of rows by cols cells shows it (0: no bound): its first rows
/// lines, each made safe and cut to cols cells (made safe with its line feeds kept when
/// cols is 0).
std::string ShownLines(std::string_view text, int rows, int cols);

/// Outside text made safe (line feeds kept) as lines of at most width cells (0: no bound),
/// each of its lines broken at spaces by WrapAtSpaces and every piece starting with indent,
/// to at most rows lines (0: no bound). No more of a long text is read than could fill the
/// screen.
std::string ShownWrapped(std::string_view text, int width, int rows, std::string_view indent);

/// What a view says while hidden lines are below the ones it shows: "↓ N more" ("v N more"
/// where the locale's character set is not UTF-8).
std::string MoreBelow(std::int64_t hidden);

/// indent, then as many of pieces as fit in width cells (0: all of them), in their order
/// with sep between them: a piece that does not fit is left out whole, and the last piece
/// is kept whatever the width. So a line of hints never shows a hint cut short.
std::string FitPieces(const std::vector<std::string>& pieces, std::string_view indent,
                      std::string_view sep, int width);

}  // namespace rt
