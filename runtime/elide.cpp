#include "runtime/elide.h"

#include <algorithm>
#include <vector>

#include "runtime/text.h"
#include "runtime/utf8.h"
#include "runtime/width.h"

namespace rt {

namespace {

// True when what lies past width cells of line is spaces alone (and escape sequences): the
// filling of a box or a column, which loses nothing when it is cut.
bool onlySpacesPast(std::string_view line, int width) {
  int cells = 0;
  bool past = false;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == '\x1b') {
      i += EscapeLength(line, i);
      continue;
    }
    const Utf8Char ch = DecodeUtf8(line.substr(i));
    const int here = CharWidthAt(line, i, ch);
    past = past || cells + here > width;
    if (past && line[i] != ' ') return false;
    cells += here;
    i += ch.length;
  }
  return true;
}

}  // namespace

std::string_view Ellipsis() {
  return Glyph("…", "...");
}

std::string ElideEnd(std::string_view line, int width) {
  if (CellWidth(line) <= width) return std::string(line);
  if (onlySpacesPast(line, width)) return CutToWidth(line, std::max(width, 0));
  const std::string_view mark = Ellipsis();
  const int room = width - CellWidth(mark);
  if (room < 0) return CutToWidth(mark, std::max(width, 0));
  return CutToWidth(line, room, mark);
}

std::string ElideStart(std::string_view line, int width) {
  if (CellWidth(line) <= width) return std::string(line);
  const std::string_view mark = Ellipsis();
  const int room = width - CellWidth(mark);
  if (room < 0) return CutToWidth(mark, std::max(width, 0));
  // Where each character starts, and the cells it takes.
  std::vector<size_t> starts;
  std::vector<int> cells;
  for (size_t i = 0; i < line.size();) {
    const Utf8Char ch = DecodeUtf8(line.substr(i));
    starts.push_back(i);
    cells.push_back(CharWidthAt(line, i, ch));
    i += ch.length;
  }
  // The longest end that fits, which starts on a character that takes cells: a mark of no
  // width stays with the character before it.
  size_t from = line.size();
  int used = 0;
  for (size_t k = starts.size(); k-- > 0;) {
    if (used + cells[k] > room) break;
    used += cells[k];
    if (cells[k] > 0) from = starts[k];
  }
  return std::string(mark) + std::string(line.substr(from));
}

std::string ElidePath(std::string_view line, int width) {
  if (CellWidth(line) <= width) return std::string(line);
  const size_t first = line.find('/');
  if (first == std::string_view::npos) return ElideEnd(line, width);
  // The slashes that end the path's directories: directory i lies between slashes[i] and
  // slashes[i + 1].
  std::vector<size_t> slashes = {first};
  for (;;) {
    const size_t next = line.find('/', slashes.back() + 1);
    if (next == std::string_view::npos) break;
    const std::string_view name = line.substr(slashes.back() + 1, next - slashes.back() - 1);
    if (name.find(' ') != std::string_view::npos) break;
    slashes.push_back(next);
  }
  const size_t dirs = slashes.size() - 1;
  if (dirs == 0) return ElideEnd(line, width);  // no directory to give up: no path to shorten
  // Of the runs of whole directories [lo, hi) that may go, the one that leaves the most
  // shown; of equals, the one furthest left, so that more of the end stays. A path of more
  // directories than that is worth trying on a screen is cut by its end alone.
  constexpr size_t mostDirs = 64;
  std::string best;
  int bestCells = -1;
  for (size_t lo = 0; lo < dirs && dirs <= mostDirs; ++lo) {
    for (size_t hi = lo + 1; hi <= dirs; ++hi) {
      std::string shown(line.substr(0, slashes[lo] + 1));
      shown += Ellipsis();
      shown += line.substr(slashes[hi]);
      const int cells = CellWidth(shown);
      if (cells <= width && cells > bestCells) {
        best = std::move(shown);
        bestCells = cells;
      }
    }
  }
  if (bestCells >= 0) return best;
  // The words before the path stay where they leave the end half the width at least.
  const std::string_view words = line.substr(0, first);
  const int wordCells = CellWidth(words);
  if (wordCells > 0 && 2 * wordCells <= width) {
    return std::string(words) + ElideStart(line.substr(first), width - wordCells);
  }
  return ElideStart(line, width);
}

}  // namespace rt
