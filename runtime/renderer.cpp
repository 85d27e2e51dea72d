#include "runtime/renderer.h"

#include "runtime/width.h"

namespace rt {
namespace {

std::string moveTo(int row) {
  return "\x1b[" + std::to_string(row + 1) + ";1H";
}

// The frame's lines as they will stand on screen: cut to the width, no more than rows.
std::vector<std::string> screenLines(std::string_view view, int cols, int rows) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (static_cast<int>(lines.size()) < rows) {
    const size_t end = view.find('\n', start);
    const std::string_view line = view.substr(start, end - start);
    lines.push_back(CellWidth(line) > cols ? CutToWidth(line, cols) : std::string(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// One line drawn from the start of its row. Attributes are reset after it, so that nothing
// bleeds into the next line or into erasing. The rest of the row is erased only when the
// line is shorter than the row: after a full row the cursor waits in the last column, where
// erasing would take the last cell and a printed character would wrap.
void drawLine(std::string& out, int row, const std::string& line, int cols, bool erase) {
  out += moveTo(row);
  out += line;
  if (line.find('\x1b') != std::string::npos) out += "\x1b[0m";
  if (erase && CellWidth(line) < cols) out += "\x1b[K";
}

}  // namespace

std::string Renderer::Frame(std::string_view view, int cols, int rows) {
  if (cols < 1) cols = 1;
  if (rows < 1) rows = 1;
  std::vector<std::string> lines = screenLines(view, cols, rows);
  std::string out;
  if (!valid || cols != shownCols || rows != shownRows) {
    out = "\x1b[H\x1b[2J";
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!lines[i].empty()) drawLine(out, static_cast<int>(i), lines[i], cols, false);
    }
  } else {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i < shown.size() && shown[i] == lines[i]) continue;
      drawLine(out, static_cast<int>(i), lines[i], cols, true);
    }
    if (lines.size() < shown.size()) {
      out += moveTo(static_cast<int>(lines.size()));
      out += "\x1b[J";
    }
  }
  shown = std::move(lines);
  shownCols = cols;
  shownRows = rows;
  valid = true;
  return out;
}

std::string Renderer::CursorBelow() const {
  const int below = static_cast<int>(shown.size());
  if (below < shownRows) return moveTo(below);
  return moveTo(shownRows - 1) + "\r\n";
}

}  // namespace rt
