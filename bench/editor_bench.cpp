// One key on the Editor tab: Update plus View (and the step alone), with the current list holding
// 10 to 100,000 items, drawn whole (maxRows 0) or in a 20-row window.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tui/editor.h"

namespace {

tui::EditorModel editorWith(std::int64_t count) {
  std::vector<std::string> items;
  items.reserve(static_cast<size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    items.push_back("/home/user/projects/workspace/item-" + std::to_string(i));
  }
  pf::Profile profile;
  profile.Commands.Allow = std::move(items);
  tui::EditorModel e = tui::NewEditorModel(profile);
  // Start mid-list so that "j" and "k" in turn keep the cursor moving.
  e.lists[tui::rowCommandsAllow].cursor = count / 2;
  return e;
}

double linesDrawn(const std::string& view) {
  return 1.0 + static_cast<double>(std::count(view.begin(), view.end(), '\n'));
}

const rt::KeyEvent keys[2] = {{"j"}, {"k"}};

// The editor value is copied by each Update, as a model that keeps its old value does.
void BM_EditorKey(benchmark::State& state) {
  const std::int64_t count = state.range(0);
  const int maxRows = static_cast<int>(state.range(1));
  tui::EditorModel e = editorWith(count);
  size_t turn = 0;
  for (auto _ : state) {
    e = e.Update(keys[turn++ & 1]).first;
    std::string view = e.View(maxRows);
    benchmark::DoNotOptimize(view);
  }
  state.counters["lines"] = linesDrawn(e.View(maxRows));
}

// The same with the editor moved into Update, so no list is copied.
void BM_EditorKeyMoved(benchmark::State& state) {
  const std::int64_t count = state.range(0);
  const int maxRows = static_cast<int>(state.range(1));
  tui::EditorModel e = editorWith(count);
  size_t turn = 0;
  for (auto _ : state) {
    e = std::move(e).Update(keys[turn++ & 1]).first;
    std::string view = e.View(maxRows);
    benchmark::DoNotOptimize(view);
  }
  state.counters["lines"] = linesDrawn(e.View(maxRows));
}

// The step alone, as the runtime takes it: applied in place, nothing drawn. What a key
// costs before any frame, with the list's own step and the storing of the list it returns.
void BM_EditorStepInPlace(benchmark::State& state) {
  tui::EditorModel e = editorWith(state.range(0));
  size_t turn = 0;
  for (auto _ : state) {
    rt::Cmd cmd = e.UpdateInPlace(keys[turn++ & 1]);
    benchmark::DoNotOptimize(cmd);
  }
}

void sizes(benchmark::internal::Benchmark* b) {
  for (const std::int64_t rows : {0, 20}) {
    for (const std::int64_t count : {10, 1'000, 100'000})
      b->Args({count, rows});
  }
  b->ArgNames({"items", "maxRows"})->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_EditorKey)->Apply(sizes);
BENCHMARK(BM_EditorKeyMoved)->Apply(sizes);
BENCHMARK(BM_EditorStepInPlace)
    ->Arg(10)
    ->Arg(100'000)
    ->ArgName("items")
    ->Unit(benchmark::kNanosecond);

BENCHMARK_MAIN();
