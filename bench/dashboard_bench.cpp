// One Dashboard key ("j" and back with "k") and the frame it leads to, with a tool's output
// of the given size on the tab: 1 MiB, the most the program keeps of any tool's output,
// against 64 MiB, which a tool could make it keep before that bound.
//
//   dashboard_bench [benchmark flags]

#include <benchmark/benchmark.h>

#include <string>

#include "runtime/message.h"
#include "tui/dashboard.h"

namespace {

// Lines of 79 characters and a line feed, size bytes in all.
std::string toolOutput(size_t size) {
  std::string line(79, 'v');
  line += '\n';
  std::string out;
  out.reserve(size);
  while (out.size() + line.size() <= size)
    out += line;
  return out;
}

void BM_DashboardKeyAndView(benchmark::State& state) {
  const size_t mib = static_cast<size_t>(state.range(0));
  tui::DashboardModel m = tui::NewDashboardModel({});
  m.UpdateInPlace(tui::validateResultMsg{toolOutput(mib << 20), std::nullopt});
  const rt::Msg keys[] = {rt::KeyEvent{"j"}, rt::KeyEvent{"k"}};
  size_t i = 0;
  for (auto _ : state) {
    m.UpdateInPlace(keys[i++ % 2]);
    benchmark::DoNotOptimize(m.View(24, 80));
  }
}
BENCHMARK(BM_DashboardKeyAndView)->Arg(1)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
