// A search that finds nothing in a list of 200,000 items read from a file, against one
// pass of the standard library's substring search over the same bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/generated_profile.h"
#include "profile/profile.h"
#include "tui/search.h"

namespace {

pf::Profile loaded(size_t count) {
  return pf::DecodeProfile(
             pf::EncodeProfile(bench::GeneratedProfile(bench::Shape::ShapeOneList, count)))
      .Value();
}

void BM_FindNothing(benchmark::State& state) {
  const pf::Profile p = loaded(static_cast<size_t>(state.range(0)));
  const pf::TextList& items = p.Commands.Allow;
  for (auto _ : state)
    benchmark::DoNotOptimize(tui::FindItem(items, 0, "nowhere", true));
}

void BM_FindNothingFloor(benchmark::State& state) {
  std::string bytes;
  const pf::Profile p = loaded(static_cast<size_t>(state.range(0)));
  for (std::string_view item : *p.Commands.Allow)
    bytes += item;
  for (auto _ : state)
    benchmark::DoNotOptimize(std::string_view(bytes).find("nowhere"));
}

BENCHMARK(BM_FindNothing)->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindNothingFloor)->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
