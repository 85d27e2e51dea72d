// A search that finds nothing in a list of 200,000 items read from a file (about 9 MB of
// texts, one in fifty with a character to escape or a letter beyond ASCII), against one
// pass of the standard library's substring search over the same texts laid end to end;
// and the same search on the list once its items are strings of their own, and on the list
// read from the file once one of its items is changed (as the editor's list is after an
// edit: it reads through its table of chunks). Interleaved in rotating order. Target: the
// search at most 2 ms.
//
//   search_bench [--rounds=N]    (N defaults to 31)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/generated_profile.h"
#include "bench/interleave.h"
#include "profile/profile.h"
#include "tui/search.h"

int main(int argc, char** argv) {
  const int rounds = bench::RoundsFrom(argc, argv, 31);
  constexpr size_t items = 200'000;
  const pf::Profile read = pf::DecodeProfile(pf::EncodeProfile(bench::GeneratedProfile(
                                                 bench::Shape::shapeOneList, items)))
                               .Value();
  const pf::TextList& packed = read.Commands.Allow;
  pf::TextList owned = packed;
  owned.Edit();  // every item a string of its own
  pf::TextList changed = packed;
  changed.Set(items / 2, "changed");  // still packed, cut into chunks
  std::string bytes;
  for (std::string_view item : *packed)
    bytes += item;
  const std::vector<bench::Contestant> contestants = {
      {"FindItem, list read from the file",
       [&] {
         return bench::TimePerCallMs(
             [&] { benchmark::DoNotOptimize(tui::FindItem(packed, 0, "nowhere", true)); });
       }},
      {"one find over the same texts",
       [&] {
         return bench::TimePerCallMs(
             [&] { benchmark::DoNotOptimize(std::string_view(bytes).find("nowhere")); });
       }},
      {"FindItem, items as strings",
       [&] {
         return bench::TimePerCallMs(
             [&] { benchmark::DoNotOptimize(tui::FindItem(owned, 0, "nowhere", true)); });
       }},
      {"FindItem, list read, one item changed",
       [&] {
         return bench::TimePerCallMs(
             [&] { benchmark::DoNotOptimize(tui::FindItem(changed, 0, "nowhere", true)); });
       }},
  };
  const bench::Standings s = bench::Interleave(contestants, rounds);
  std::printf("a fruitless search (\"nowhere\") in %zu items, %.1f MB of texts, %d rounds\n", items,
              static_cast<double>(bytes.size()) / 1e6, rounds);
  bench::PrintMedians(s);
  bench::PrintRatio(s, 0, 1);
  bench::PrintRatio(s, 2, 1);
  bench::PrintRatio(s, 3, 0);
  std::printf("  target: the search at most 2 ms\n");
  return 0;
}
