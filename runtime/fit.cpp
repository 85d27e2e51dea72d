#include "runtime/fit.h"

#include <algorithm>

#include "runtime/elide.h"
#include "runtime/text.h"
#include "runtime/utf8.h"

namespace rt {
namespace {

// The bytes of the longest start of text, which holds no escape sequences, that fits in
// width cells.
size_t fittingBytes(std::string_view text, int width) {
  int cells = 0;
  size_t i = 0;
  while (i < text.size()) {
    const Utf8Char ch = DecodeUtf8(text.substr(i));
    const int here = CharWidthAt(text, i, ch);
    if (cells + here > width) break;
    cells += here;
    i += ch.length;
  }
  return i;
}

}  // namespace

int CountLines(std::string_view text) {
  return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

std::string_view FirstLines(std::string_view text, size_t maxLines) {
  size_t end = 0;
  for (size_t line = 0; line < maxLines; ++line) {
    const size_t feed = text.find('\n', end);
    if (feed == std::string_view::npos) return text;
    end = feed + 1;
  }
  return text.substr(0, end == 0 ? 0 : end - 1);
}

std::string_view LeadingChars(std::string_view text, size_t count) {
  size_t end = 0;
  for (size_t n = 0; n < count && end < text.size(); ++n)
    end += DecodeUtf8(text.substr(end)).length;
  return text.substr(0, end);
}

WrappedText WrapToWidth(std::string_view text, int width, int maxLines, std::string_view indent) {
  const int indentCells = CellWidth(indent);
  if (width <= indentCells + 1) return {std::string(text), false};
  WrappedText out;
  int lines = 0;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view rest = text.substr(start, end - start);
    for (bool first = true;; first = false) {
      if (maxLines > 0 && lines >= maxLines) {
        out.leftOut = true;
        return out;
      }
      if (lines++ > 0) out.text += '\n';
      if (!first) out.text += indent;
      const size_t taken = fittingBytes(rest, first ? width : width - indentCells);
      if (taken == rest.size() || taken == 0) {
        out.text += rest;
        break;
      }
      out.text += rest.substr(0, taken);
      rest.remove_prefix(taken);
    }
    if (end == text.size()) return out;
    start = end + 1;
  }
}

std::vector<std::string> WrapAtSpaces(std::string_view line, int width, int indent) {
  if (width <= 0 || line.empty()) return {std::string(line)};
  indent = std::min(indent, width / 2);
  std::vector<std::string> out;
  std::string pad;
  for (bool first = true; first || !line.empty(); first = false) {
    const int room = first ? width : width - indent;
    // The longest start of line that fits, and the last space within it.
    size_t fits = 0, lastSpace = std::string_view::npos;
    int cells = 0;
    while (fits < line.size()) {
      const Utf8Char ch = DecodeUtf8(line.substr(fits));
      const int here = CharWidthAt(line, fits, ch);
      if (cells + here > room) break;
      if (line[fits] == ' ') lastSpace = fits;
      cells += here;
      fits += ch.length;
    }
    size_t cut = fits;
    // A space right after what fits is the best break of all.
    if (fits < line.size() && line[fits] != ' ' && lastSpace != std::string_view::npos &&
        lastSpace > 0) {
      cut = lastSpace;
    }
    if (cut == 0) cut = DecodeUtf8(line).length;  // a character wider than the room
    out.push_back(pad + std::string(line.substr(0, cut)));
    line.remove_prefix(cut);
    while (!line.empty() && line.front() == ' ')
      line.remove_prefix(1);
    pad.assign(static_cast<size_t>(indent), ' ');
  }
  return out;
}

std::string ShownText(std::string_view text, int cols) {
  const size_t limit = cols > 0 ? static_cast<size_t>(cols) : std::string_view::npos;
  // Every character takes a cell at least unless it has no width (a combining mark), so
  // the first cols + 1 of them overflow the width, or else only the whole text can tell.
  const std::string_view start = cols > 0 ? LeadingChars(text, limit + 1) : text;
  const bool printableAscii =
      std::all_of(start.begin(), start.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  if (printableAscii) return start.size() > limit ? ElideEnd(start, cols) : std::string(start);
  std::string shown = ShowControls(start, /*keepLineFeeds=*/false);
  if (start.size() < text.size() && CellWidth(shown) <= cols) {
    shown = ShowControls(text, /*keepLineFeeds=*/false);
  }
  // A text of no more bytes than cells fits as it is.
  return shown.size() > limit ? ElideEnd(shown, cols) : shown;
}

std::string ShownLines(std::string_view text, int rows, int cols) {
  const std::string_view part = rows > 0 ? FirstLines(text, static_cast<size_t>(rows)) : text;
  if (cols <= 0) return ShowControls(part, true);
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t end = part.find('\n', start);
    out += ShownText(part.substr(start, end - start), cols);
    if (end == std::string_view::npos) return out;
    out += '\n';
    start = end + 1;
  }
}

namespace {

// text (safe, with line feeds) with each of its lines broken at spaces into pieces of at most
// width cells after indent, which each piece starts with; once maxLines lines are made (0: no
// bound) the rest is left out.
WrappedText wrapLinesAtSpaces(std::string_view text, int width, int maxLines,
                              std::string_view indent) {
  const int room = width > 0 ? std::max(width - CellWidth(indent), 1) : 0;
  WrappedText out;
  int lines = 0;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    for (const std::string& piece : WrapAtSpaces(text.substr(start, end - start), room, 0)) {
      if (maxLines > 0 && lines >= maxLines) {
        out.leftOut = true;
        return out;
      }
      if (lines++ > 0) out.text += '\n';
      out.text += indent;
      out.text += piece;
    }
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

}  // namespace

std::string ShownWrapped(std::string_view text, int width, int rows, std::string_view indent) {
  const std::string_view part = rows > 0 ? FirstLines(text, static_cast<size_t>(rows)) : text;
  // As many characters as could fill the screen are enough unless some have no width:
  // when all of those fit, the whole part is needed after all.
  const std::string_view start =
      rows > 0 && width > 0
          ? LeadingChars(part, static_cast<size_t>(rows) * static_cast<size_t>(width + 1) + 1)
          : part;
  WrappedText wrapped = wrapLinesAtSpaces(ShowControls(start, true), width, rows, indent);
  if (!wrapped.leftOut && start.size() < part.size()) {
    wrapped = wrapLinesAtSpaces(ShowControls(part, true), width, rows, indent);
  }
  return std::move(wrapped.text);
}

std::string MoreBelow(std::int64_t hidden) {
  return std::string(Glyph("↓", "v")) + " " + std::to_string(hidden) + " more";
}

std::string FitPieces(const std::vector<std::string>& pieces, std::string_view indent,
                      std::string_view sep, int width) {
  std::string line(indent);
  if (pieces.empty()) return line;
  const std::string& last = pieces.back();
  const int sepCols = CellWidth(sep);
  // The cells the last piece needs after the line as it stands.
  const int lastCols = CellWidth(last);
  int used = CellWidth(indent);
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    const int cols = CellWidth(pieces[i]) + (used > CellWidth(indent) ? sepCols : 0);
    if (width > 0 && used + cols + sepCols + lastCols > width) continue;
    if (used > CellWidth(indent)) line += sep;
    line += pieces[i];
    used += cols;
  }
  if (used > CellWidth(indent)) line += sep;
  line += last;
  return line;
}

}  // namespace rt
