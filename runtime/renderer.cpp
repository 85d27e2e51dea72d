#include "runtime/internal/renderer.h"

#include <algorithm>
#include <optional>

#include "runtime/elide.h"
#include "runtime/internal/screenline.h"
#include "runtime/utf8.h"
#include "runtime/width.h"

namespace rt {
namespace {

constexpr std::string_view clearScreen = "\x1b[H\x1b[2J";
constexpr std::string_view eraseToLineEnd = "\x1b[K";
constexpr std::string_view eraseBelow = "\x1b[J";
constexpr std::string_view resetAttributes = "\x1b[0m";

// Cursor to a cell, both counted from 0.
void moveTo(std::string& out, int row, int col) {
  out += "\x1b[";
  out += std::to_string(row + 1);
  out += ';';
  out += std::to_string(col + 1);
  out += 'H';
}

// The terminal's attributes as the bytes written so far leave them. A frame starts from
// none and ends with none, so nothing bleeds into erasing or into the next frame.
class Pen {
 public:
  // Switches to the attributes that the SGR sequences target set ("" for none). They are
  // written as they came rather than joined into one, which could hold more parameters
  // than a terminal takes.
  void To(std::string& out, std::string_view target) {
    if (target == pen) return;
    if (!pen.empty()) out += resetAttributes;
    out += target;
    pen = target;
  }
  // Takes note of attributes that bytes written as they stand have set.
  void Assume(std::string_view now) { pen = now; }

 private:
  std::string pen;
};

// Plain spaces at the end of a line, in no attributes, are left to the erasing of the rest
// of the row: written out, they would run to the last column, and past it where a
// character took more cells than counted.
void dropTrailingSpaces(std::string& line) {
  size_t end = line.size();
  while (end > 0 && line[end - 1] == ' ')
    --end;
  if (end == line.size()) return;
  const std::optional<std::string> pen = PenAfter(std::string_view(line).substr(0, end));
  if (pen && pen->empty()) line.resize(end);
}

// The frame's lines as they will stand on screen: no more than rows, each cut to the width
// with the mark of text left out, so that no view's line loses its end unseen.
std::vector<std::string> screenLines(std::string_view view, int cols, int rows) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (static_cast<int>(lines.size()) < rows) {
    const size_t end = view.find('\n', start);
    const std::string_view line = view.substr(start, end - start);
    lines.push_back(CellWidth(line) > cols ? ElideEnd(line, cols) : std::string(line));
    dropTrailingSpaces(lines.back());
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// Writes line on row from its first column, as it stands, but for a move of the cursor to
// its absolute place after each character whose width terminals differ on, so that what
// follows lands where it was counted to, whatever the terminal made of it.
void writeAnchored(std::string& out, int row, std::string_view line) {
  int col = 0;
  bool anchor = false;  // the cursor's place is in doubt
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == '\x1b') {
      const size_t length = EscapeLength(line, i);
      out.append(line.substr(i, length));
      i += length;
      continue;
    }
    const Utf8Char ch = DecodeUtf8(line.substr(i));
    const int width = CharWidthAt(line, i, ch);
    if (width > 0 && anchor) {
      moveTo(out, row, col);
      anchor = false;
    }
    out.append(line.substr(i, ch.length));
    if (width > 0) anchor = DisputedWidthAt(line, i, ch);
    col += width;
    i += ch.length;
  }
  if (anchor) moveTo(out, row, col);
}

// One line drawn whole from the start of its row, its own sequences starting from no
// attributes. The rest of the row is erased only when the line is shorter than the row:
// after a full row the cursor waits in the last column, where erasing would take the last
// cell.
void drawWhole(std::string& out, Pen& pen, int row, std::string_view line, int cols, bool erase) {
  pen.To(out, "");
  moveTo(out, row, 0);
  writeAnchored(out, row, line);
  if (const std::optional<std::string> after = PenAfter(line)) {
    pen.Assume(*after);
  } else {
    out += resetAttributes;  // what an unknown escape did is reset as far as it can be
    pen.Assume("");
  }
  if (erase && CellWidth(line) < cols) {
    pen.To(out, "");
    out += eraseToLineEnd;
  }
}

bool sameCell(const ScreenLine& a, const ScreenLine& b, size_t col) {
  const bool inA = col < a.cells.size(), inB = col < b.cells.size();
  if (!inA || !inB) return inA == inB;  // past a line's end the row is erased
  const LineCell &x = a.cells[col], &y = b.cells[col];
  return x.width == y.width && x.text == y.text && a.PenOf(x) == b.PenOf(y);
}

// Writes the cells [from, to) of line on row, each in its attributes; after a character
// whose width terminals differ on, the cursor is moved to where the next cell is counted.
void writeCells(std::string& out, Pen& pen, int row, const ScreenLine& line, size_t from,
                size_t to) {
  for (size_t col = from; col < to; ++col) {
    const LineCell& cell = line.cells[col];
    if (cell.width == 0) continue;  // the right half of a character already written
    pen.To(out, line.PenOf(cell));
    out += cell.text;
    if (DisputedWidthAt(cell.text, 0, DecodeUtf8(cell.text))) {
      moveTo(out, row, static_cast<int>(col) + cell.width);
    }
  }
}

// The row turned from before into after by writing only the runs of cells that differ,
// each reached by a cursor move or, where that is shorter, by writing the unchanged cells
// in between again; a row that became shorter is erased from the new end.
void drawRuns(std::string& out, Pen& pen, int row, const ScreenLine& before,
              const ScreenLine& after) {
  const size_t newEnd = after.cells.size();
  const size_t span = std::max(before.cells.size(), newEnd);
  std::vector<bool> changed(span + 1, false);
  for (size_t col = 0; col < span; ++col)
    changed[col] = !sameCell(before, after, col);
  // A wide character is written whole, so a run that writes one takes in its right half
  // too, where the cursor then stands after. A run never starts at a right half: that is
  // the same in both lines only when the left half is too, which would then be unchanged.
  for (size_t col = 0; col < newEnd; ++col) {
    if (changed[col] && after.cells[col].width == 2) changed[col + 1] = true;
  }

  std::optional<size_t> cursor;  // where the last write on this row left the cursor
  size_t col = 0;
  while (col < newEnd) {
    if (!changed[col]) {
      ++col;
      continue;
    }
    size_t end = col;
    while (end < newEnd && changed[end])
      ++end;
    std::string moved;
    Pen movedPen = pen;
    moveTo(moved, row, static_cast<int>(col));
    writeCells(moved, movedPen, row, after, col, end);
    if (cursor) {
      std::string bridged;
      Pen bridgedPen = pen;
      writeCells(bridged, bridgedPen, row, after, *cursor, end);
      if (bridged.size() < moved.size()) {
        moved = std::move(bridged);
        movedPen = bridgedPen;
      }
    }
    out += moved;
    pen = movedPen;
    cursor = col = end;
  }
  if (before.cells.size() > newEnd) {
    if (cursor != newEnd) moveTo(out, row, static_cast<int>(newEnd));
    pen.To(out, "");
    out += eraseToLineEnd;
  }
}

}  // namespace

std::string Renderer::Frame(std::string_view view, int cols, int rows) {
  if (cols < 1) cols = 1;
  if (rows < 1) rows = 1;
  std::vector<std::string> lines = screenLines(view, cols, rows);
  std::string out;
  Pen pen;
  if (!valid || cols != shownCols || rows != shownRows) {
    out = clearScreen;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!lines[i].empty()) drawWhole(out, pen, static_cast<int>(i), lines[i], cols, false);
    }
  } else {
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string_view was = i < shown.size() ? std::string_view(shown[i]) : "";
      if (was == lines[i]) continue;
      const int row = static_cast<int>(i);
      std::string whole;
      Pen wholePen = pen;
      drawWhole(whole, wholePen, row, lines[i], cols, true);
      const ScreenLine before = ReadScreenLine(was), after = ReadScreenLine(lines[i]);
      if (before.plain && after.plain) {
        std::string runs;
        Pen runsPen = pen;
        drawRuns(runs, runsPen, row, before, after);
        if (runs.size() < whole.size()) {
          out += runs;
          pen = runsPen;
          continue;
        }
      }
      out += whole;
      pen = wholePen;
    }
    if (lines.size() < shown.size()) {
      pen.To(out, "");
      moveTo(out, static_cast<int>(lines.size()), 0);
      out += eraseBelow;
    }
  }
  pen.To(out, "");
  shown = std::move(lines);
  shownCols = cols;
  shownRows = rows;
  valid = true;
  return out;
}

std::string Renderer::CursorBelow() const {
  const int below = static_cast<int>(shown.size());
  std::string out;
  moveTo(out, below < shownRows ? below : shownRows - 1, 0);
  if (below >= shownRows) out += "\r\n";
  return out;
}

}  // namespace rt
