// Drawing cost of the program's real frames: the Editor tab over a Commands Allow list of
// 1,000 items, at 80x24 (the list windowed) and at a height where the whole list fits.
//
// Printed first, for cursor moves, a page turn, typing and switches: the bytes the renderer
// writes for one key against the bytes that the cells it changes need, and a full redraw
// of the same frame. The need is read off a terminal emulator: both frames drawn afresh,
// the cells that differ found, and for each run of them a cursor move, an SGR sequence
// wherever a cell's attributes differ from those of the cell written before it, the
// characters, and one reset at the end. Then Google Benchmark times the renderer alone and
// the whole path of one key (Update, View, renderer).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <vterm.h>

#include "runtime/internal/renderer.h"
#include "runtime/utf8.h"
#include "tui/model.h"

namespace {

constexpr int listSize = 1'000;
constexpr int cols = 80;

tui::Model modelAt(int rows) {
  pf::Profile profile;
  pf::TextList::Items& items = profile.Commands.Allow.Edit();
  for (int i = 0; i < listSize; ++i)
    items.push_back("/usr/local/bin/tool-" + std::to_string(i) + " --flag");
  tui::Model m = tui::NewModelFrom("", std::move(profile), "", {});
  // Always the screen's width, so the hint lines are fitted as drawn; 0 rows is no bound.
  m = std::move(m).Update(rt::ResizeEvent{cols, rows}).first;
  return std::move(m).Update(rt::KeyEvent{"tab"}).first;
}

tui::Model press(tui::Model m, const char* key) {
  return std::move(m).Update(rt::KeyEvent{rt::Key::Parse(key).value()}).first;
}

int lineCount(const std::string& view) {
  return 1 + static_cast<int>(std::count(view.begin(), view.end(), '\n'));
}

// The smallest height at which the Editor shows the whole list: its frame equals the
// unbounded one.
int tallRows() {
  const std::string whole = modelAt(0).View();
  for (int rows = lineCount(whole); rows < lineCount(whole) + 16; ++rows) {
    if (modelAt(rows).View() == whole) return rows;
  }
  std::fprintf(stderr, "no height shows the whole list\n");
  std::exit(1);
}

// The lines of two frames that differ, the way the renderer compares them.
int changedLines(const std::string& a, const std::string& b) {
  auto split = [](const std::string& s) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
      const size_t end = s.find('\n', start);
      lines.push_back(s.substr(start, end - start));
      if (end == std::string::npos) return lines;
      start = end + 1;
    }
  };
  const std::vector<std::string> x = split(a), y = split(b);
  int changed = 0;
  for (size_t i = 0; i < std::max(x.size(), y.size()); ++i)
    changed += i >= x.size() || i >= y.size() || x[i] != y[i];
  return changed;
}

// A frame as a terminal emulator shows it after drawing it on a clear screen.
class Shown {
 public:
  Shown(const std::string& frame, int cols, int rows) : vt(vterm_new(rows, cols)) {
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    rt::Renderer renderer;
    const std::string bytes = renderer.Frame(frame, cols, rows);
    vterm_input_write(vt, bytes.data(), bytes.size());
  }
  Shown(const Shown&) = delete;
  Shown& operator=(const Shown&) = delete;
  ~Shown() { vterm_free(vt); }

  VTermScreenCell Cell(int row, int col) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
    return cell;
  }

 private:
  VTerm* vt;
  VTermScreen* screen;
};

bool sameLook(const VTermScreenCell& a, const VTermScreenCell& b) {
  return a.attrs.bold == b.attrs.bold && a.attrs.italic == b.attrs.italic &&
         a.attrs.underline == b.attrs.underline && a.attrs.reverse == b.attrs.reverse &&
         vterm_color_is_equal(&a.fg, &b.fg) && vterm_color_is_equal(&a.bg, &b.bg);
}

bool sameCell(const VTermScreenCell& a, const VTermScreenCell& b) {
  return a.width == b.width && std::equal(a.chars, a.chars + VTERM_MAX_CHARS_PER_CELL, b.chars) &&
         sameLook(a, b);
}

std::string colorParams(const VTermColor& color, int base) {
  if (VTERM_COLOR_IS_INDEXED(&color)) {
    return ";" + std::to_string(base) + ";5;" + std::to_string(color.indexed.idx);
  }
  return ";" + std::to_string(base) + ";2;" + std::to_string(color.rgb.red) + ";" +
         std::to_string(color.rgb.green) + ";" + std::to_string(color.rgb.blue);
}

// The SGR sequence that sets a cell's attributes, from none when fromNone, else from any.
std::string sgrOf(const VTermScreenCell& cell, bool fromNone) {
  std::string params;
  if (cell.attrs.bold) params += ";1";
  if (cell.attrs.italic) params += ";3";
  if (cell.attrs.underline) params += ";4";
  if (cell.attrs.reverse) params += ";7";
  if (!VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) params += colorParams(cell.fg, 38);
  if (!VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) params += colorParams(cell.bg, 48);
  if (params.empty()) return "\x1b[0m";
  return (fromNone ? "\x1b[" + params.substr(1) : "\x1b[0" + params) + "m";
}

std::string cellText(const VTermScreenCell& cell) {
  std::string text;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
    rt::AppendUtf8(text, cell.chars[i]);
  return text.empty() ? " " : text;
}

struct Need {
  int cells = 0;     // cells that differ
  size_t bytes = 0;  // the bytes that redraw just them
};

// What it takes to turn the screen of frame a into that of frame b by writing the cells
// that differ (see the top).
Need neededBytes(const std::string& a, const std::string& b, int rows) {
  const Shown before(a, cols, rows), after(b, cols, rows);
  const VTermScreenCell none = Shown("", 1, 1).Cell(0, 0);
  Need need;
  VTermScreenCell pen = none;
  for (int row = 0; row < rows; ++row) {
    bool inRun = false;
    for (int col = 0; col < cols; ++col) {
      const VTermScreenCell x = before.Cell(row, col), y = after.Cell(row, col);
      if (sameCell(x, y)) {
        inRun = false;
        continue;
      }
      ++need.cells;
      if (!inRun) {
        need.bytes +=
            ("\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H").size();
      }
      inRun = true;
      if (!sameLook(pen, y)) need.bytes += sgrOf(y, sameLook(pen, none)).size();
      pen = y;
      need.bytes += cellText(y).size();
      if (y.width == 2) ++col;
    }
  }
  if (!sameLook(pen, none)) need.bytes += 4;  // the closing reset
  return need;
}

struct KeyCase {
  const char* what;
  int rows;
  std::vector<const char*> before;  // keys pressed before the measured one
  const char* key;
};

// Prints the bytes of the measured key against what its changed cells need, and a
// full redraw of the frame it leads to.
void printBytes(const KeyCase& c) {
  tui::Model m = modelAt(c.rows);
  for (const char* key : c.before)
    m = press(std::move(m), key);
  const std::string before = m.View();
  m = press(std::move(m), c.key);
  const std::string after = m.View();
  rt::Renderer renderer;
  (void)renderer.Frame(before, cols, c.rows);
  const std::string keyBytes = renderer.Frame(after, cols, c.rows);
  rt::Renderer fresh;
  const std::string full = fresh.Frame(after, cols, c.rows);
  const Need need = neededBytes(before, after, c.rows);
  std::printf(
      "%-40s %dx%-4d %2d lines %4d cells  need %5zu B  written %5zu B  %4.2fx  "
      "full redraw %6zu B\n",
      c.what, cols, c.rows, changedLines(before, after), need.cells, need.bytes, keyBytes.size(),
      static_cast<double>(keyBytes.size()) / static_cast<double>(need.bytes), full.size());
}

// Frames before and after one "j" (the cursor from 1 to 2).
std::pair<std::string, std::string> movePair(int rows) {
  tui::Model m = press(modelAt(rows), "j");
  const std::string before = m.View();
  return {before, press(std::move(m), "j").View()};
}

// How many "j" presses come before the first that turns the page at this height.
int keysBeforePageTurn(int rows) {
  tui::Model m = press(modelAt(rows), "j");
  for (int keys = 1; keys < listSize; ++keys) {
    const std::string before = m.View();
    m = press(std::move(m), "j");
    if (changedLines(before, m.View()) > 2) return keys;
  }
  std::fprintf(stderr, "no page turn at %d rows\n", rows);
  std::exit(1);
}

int rowsArg(const benchmark::State& state) {
  return state.range(0) == 0 ? 24 : tallRows();
}

// The renderer alone, the two frames in turn: each call writes the changed lines.
void BM_RenderMove(benchmark::State& state) {
  const int rows = rowsArg(state);
  const auto [a, b] = movePair(rows);
  rt::Renderer renderer;
  (void)renderer.Frame(a, cols, rows);
  size_t turn = 0, bytes = 0;
  for (auto _ : state) {
    const std::string out = renderer.Frame(turn++ % 2 == 0 ? b : a, cols, rows);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["rows"] = rows;
  state.counters["bytes"] = static_cast<double>(bytes);
}

// A full redraw of the frame after the move.
void BM_RenderFull(benchmark::State& state) {
  const int rows = rowsArg(state);
  const std::string frame = movePair(rows).second;
  rt::Renderer renderer;
  size_t bytes = 0;
  for (auto _ : state) {
    renderer.Invalidate();
    const std::string out = renderer.Frame(frame, cols, rows);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["rows"] = rows;
  state.counters["bytes"] = static_cast<double>(bytes);
}

// One key end to end, as the loop does it: Update, View and the renderer ("j" and "k" in
// turn, so the cursor keeps moving).
void BM_KeyToBytes(benchmark::State& state) {
  const int rows = rowsArg(state);
  tui::Model m = press(modelAt(rows), "j");
  rt::Renderer renderer;
  (void)renderer.Frame(m.View(), cols, rows);
  const char* keys[2] = {"j", "k"};
  size_t turn = 0;
  for (auto _ : state) {
    m = press(std::move(m), keys[turn++ % 2]);
    const std::string out = renderer.Frame(m.View(), cols, rows);
    benchmark::DoNotOptimize(out);
  }
  state.counters["rows"] = rows;
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(0)->Arg(1)->ArgName("tall")->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_RenderMove)->Apply(sizes);
BENCHMARK(BM_RenderFull)->Apply(sizes);
BENCHMARK(BM_KeyToBytes)->Apply(sizes);

int main(int argc, char** argv) {
  const int tall = tallRows();
  std::printf("Editor tab, Commands Allow list of %d items\n", listSize);
  const int turn = keysBeforePageTurn(24);
  const std::vector<const char*> marked = {"j"};  // one key before: the cursor on 1
  const std::vector<const char*> toTurn(static_cast<size_t>(turn), "j");
  for (const KeyCase& c : {
           KeyCase{"\"j\" in a page (cursor 1 to 2)", 24, marked, "j"},
           KeyCase{"\"k\" in a page (cursor 2 to 1)", 24, {"j", "j"}, "k"},
           KeyCase{"\"x\" as the first edit (title marked too)", 24, marked, "x"},
           KeyCase{"\"j\" that turns the page", 24, toTurn, "j"},
           KeyCase{"\"a\": the list starts adding", 24, marked, "a"},
           KeyCase{"typing \"x\" while adding", 24, {"j", "a"}, "x"},
           KeyCase{"typing \"y\" after \"x\"", 24, {"j", "a", "x"}, "y"},
           KeyCase{"\"right\": the next list", 24, marked, "right"},
           KeyCase{"\"2\": the next sub-tab", 24, marked, "2"},
           KeyCase{"\"j\" (cursor 1 to 2), whole list shown", tall, marked, "j"},
           KeyCase{"\"x\" as the first edit, whole list shown", tall, marked, "x"},
       }) {
    printBytes(c);
  }
  std::fflush(stdout);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
