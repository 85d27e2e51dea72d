// The Editor's new keys at 100,000 items, against the same keys at 1,000 in the same run,
// and the changes view's diff of two 10 MB documents, computed and drawn.
//
//   features_bench --ratios[=ROUNDS]    (ROUNDS defaults to 15)
//
// times the keys at 1,000 and at 200,000 items interleaved, in rotating order, and prints
// the ratios of the medians with their spread, and runs nothing else.
//
// A key's figure is the model's step in place, the View that follows it and the renderer's
// frame, at 80x24: the path the program's loop takes for every key.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bench/interleave.h"
#include "profile/profile.h"
#include "runtime/internal/renderer.h"
#include "tui/changes.h"
#include "tui/diff.h"
#include "tui/model.h"

namespace {

tui::Model editorWith(int items) {
  pf::Profile profile;
  pf::TextList::Items& allow = profile.Commands.Allow.Edit();
  for (int i = 0; i < items; ++i)
    allow.push_back("/usr/local/bin/tool-" + std::to_string(i) + " --flag");
  tui::Model m = tui::NewModelFrom("", std::move(profile), "", {});
  m.UpdateInPlace(rt::ResizeEvent{80, 24});
  m.UpdateInPlace(rt::KeyEvent{"tab"});
  return m;
}

// The Editor with items, a fruitless search ("nowhere") made, drawn once.
struct KeyPath {
  explicit KeyPath(int items) : m(editorWith(items)) {
    m.UpdateInPlace(rt::KeyEvent{"/"});
    for (const char* k : {"n", "o", "w", "h", "e", "r", "e", "enter"})  // "n" finds nothing
      m.UpdateInPlace(rt::KeyEvent{rt::Key::Parse(k).value()});
    (void)renderer.Frame(m.View(), 80, 24);
  }
  // The next of pressed, stepped in place, drawn and rendered: the loop's whole path for a
  // key. The keys cycle so the list ends each round as it began.
  void Press(const std::vector<std::string>& pressed) {
    rt::Cmd cmd =
        m.UpdateInPlace(rt::KeyEvent{rt::Key::Parse(pressed[turn++ % pressed.size()]).value()});
    benchmark::DoNotOptimize(cmd);
    const std::string out = renderer.Frame(m.View(), 80, 24);
    benchmark::DoNotOptimize(out);
  }
  tui::Model m;
  rt::Renderer renderer;
  size_t turn = 0;
};

// Keys pressed in turn, one per iteration.
void keys(benchmark::State& state, std::vector<std::string> pressed) {
  KeyPath path(static_cast<int>(state.range(0)));
  for (auto _ : state)
    path.Press(pressed);
}

void BM_Down(benchmark::State& state) {
  keys(state, {"j", "k"});
}
void BM_PageDownUp(benchmark::State& state) {
  keys(state, {"pgdown", "pgup"});
}
void BM_EndHome(benchmark::State& state) {
  keys(state, {"G", "g"});
}
void BM_RemoveUndo(benchmark::State& state) {
  keys(state, {"x", "u"});
}
void BM_SearchAgainNoMatch(benchmark::State& state) {
  keys(state, {"n"});
}
BENCHMARK(BM_Down)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageDownUp)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EndHome)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RemoveUndo)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchAgainNoMatch)->Arg(1'000)->Arg(200'000)->Unit(benchmark::kMicrosecond);

// A profile document of at least 10 MB: a Commands Allow list of long items.
std::string tenMegabytes(const std::string& prefix) {
  pf::Profile p;
  pf::TextList::Items& allow = p.Commands.Allow.Edit();
  size_t bytes = 0;
  for (int i = 0; bytes < 10'000'000; ++i) {
    allow.push_back(prefix + "/opt/toolchain/bin/tool-" + std::to_string(i));
    bytes += allow.back().size() + 10;  // indent, quotation marks, comma, line feed
  }
  return pf::EncodeProfile(p);
}

// Diffs and draws the first screen of the view, as the program does when the file arrives.
void draw(benchmark::State& state, const std::string& before, const std::string& after) {
  for (auto _ : state) {
    tui::ChangesView view;
    view.open = true;
    view.result.diff = tui::DiffDocuments(before, after);
    benchmark::DoNotOptimize(view.View(20, 80));
  }
  state.counters["MB"] = static_cast<double>(before.size()) / 1e6;
}

void BM_Diff10MBSmallEdit(benchmark::State& state) {
  const std::string before = tenMegabytes("");
  std::string after = before;
  after.replace(after.find("tool-90000\""), 10, "tool-XXXXX");  // one item edited
  draw(state, before, after);
}
void BM_Diff10MBEditsAtBothEnds(benchmark::State& state) {
  const std::string before = tenMegabytes("");
  std::string after = before;
  after.replace(after.find("tool-1\""), 6, "tool-A");
  after.replace(after.rfind("tool-"), 5, "tool_");
  draw(state, before, after);
}
void BM_Diff10MBWhollyDifferent(benchmark::State& state) {
  draw(state, tenMegabytes("a"), tenMegabytes("b"));
}
BENCHMARK(BM_Diff10MBSmallEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Diff10MBEditsAtBothEnds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Diff10MBWhollyDifferent)->Unit(benchmark::kMillisecond);

// The worst a diff within the bound takes: 1,000 lines replaced by 1,000 others.
void BM_DiffAtTheBound(benchmark::State& state) {
  std::string before, after;
  for (int i = 0; i < tui::diffLineBound / 2; ++i) {
    before += "old line " + std::to_string(i) + "\n";
    after += "new line " + std::to_string(i) + "\n";
  }
  draw(state, before, after);
}
BENCHMARK(BM_DiffAtTheBound)->Unit(benchmark::kMillisecond);

// Each key at 1,000 and at 200,000 items, interleaved in rotating order, and the ratio.
int ratios(int rounds) {
  const std::pair<const char*, std::vector<std::string>> keySets[] = {
      {"j, k", {"j", "k"}}, {"pgdown, pgup", {"pgdown", "pgup"}}, {"G, g", {"G", "g"}},
      {"x, u", {"x", "u"}}, {"n, finding nothing", {"n"}},
  };
  KeyPath small(1'000), large(200'000);
  std::printf("keys on the Editor tab, 80x24, stepped, drawn and rendered, %d rounds\n", rounds);
  for (const auto& keySet : keySets) {
    // Named apart: a lambda cannot capture a structured binding under every compiler.
    const char* const name = keySet.first;
    const std::vector<std::string>& pressed = keySet.second;
    const std::vector<bench::Contestant> contestants = {
        {std::string(name) + " at 200,000",
         [&] { return bench::TimePerCallMs([&] { large.Press(pressed); }, 5); }},
        {std::string(name) + " at 1,000",
         [&] { return bench::TimePerCallMs([&] { small.Press(pressed); }, 5); }},
    };
    const bench::Standings s = bench::Interleave(contestants, rounds);
    bench::PrintMedians(s);
    bench::PrintRatio(s, 0, 1);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> rounds = bench::RatiosFrom(argc, argv, 15)) return ratios(*rounds);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
