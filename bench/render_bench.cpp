// Drawing cost of the program's real frames: the Editor tab over a Commands Allow list of
// 1,000 items, at 80x24 (the list windowed) and at a height where the whole list fits.
//
// Printed first: the bytes the renderer writes for one cursor move ("j", only the changed
// lines) and for a full redraw of the same frame. Then Google Benchmark times the renderer
// alone and the whole path of one key (Update, View, renderer).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "runtime/renderer.h"
#include "tui/model.h"

namespace {

constexpr int listSize = 1'000;
constexpr int cols = 80;

tui::Model modelAt(int rows) {
  pf::Profile profile;
  profile.Commands.Allow.emplace();
  for (int i = 0; i < listSize; ++i)
    profile.Commands.Allow->push_back("/usr/local/bin/tool-" + std::to_string(i) + " --flag");
  tui::Model m = tui::NewModelFrom("", std::move(profile), "", {});
  if (rows > 0) m = std::move(m).Update(rt::ResizeEvent{cols, rows}).first;
  return std::move(m).Update(rt::KeyEvent{"tab"}).first;
}

tui::Model press(tui::Model m, const char* key) {
  return std::move(m).Update(rt::KeyEvent{key}).first;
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

struct Move {
  const char* what;
  int rows;
  int keysBefore;  // "j" presses before the measured one
};

// Prints the bytes of the measured "j" and of a full redraw of the frame it leads to.
void printBytes(const Move& move) {
  tui::Model m = modelAt(move.rows);
  for (int i = 0; i < move.keysBefore; ++i)
    m = press(std::move(m), "j");
  const std::string before = m.View();
  m = press(std::move(m), "j");
  const std::string after = m.View();
  rt::Renderer renderer;
  (void)renderer.Frame(before, cols, move.rows);
  const std::string moveBytes = renderer.Frame(after, cols, move.rows);
  rt::Renderer fresh;
  const std::string full = fresh.Frame(after, cols, move.rows);
  std::printf("%-44s %4dx%-5d %3d lines changed  move %6zu B  full redraw %7zu B\n", move.what,
              cols, move.rows, changedLines(before, after), moveBytes.size(), full.size());
}

// Frames before and after one "j" (the cursor from 1 to 2, the title already marked).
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
  for (const Move& move : {
           Move{"\"j\" in a page (cursor 1 to 2)", 24, 1},
           Move{"\"j\" as the first edit (title marked too)", 24, 0},
           Move{"\"j\" that turns the page", 24, keysBeforePageTurn(24)},
           Move{"\"j\" (cursor 1 to 2), whole list shown", tall, 1},
           Move{"\"j\" as the first edit, whole list shown", tall, 0},
       }) {
    printBytes(move);
  }
  std::fflush(stdout);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
