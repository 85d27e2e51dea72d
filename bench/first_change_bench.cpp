// The first change to a list of 200,000 items read from a file, against a later change and
// a cursor key on the same list: "x" pressed on the Editor tab of the whole program's
// model, stepped in place and drawn, as the loop does. Target: the first "x" at most 2
// times a later one, and the heap after it within 2 times the file.
//
//   first_change_bench [--rounds=N]    (N defaults to 15)
#include <malloc.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench/generated_profile.h"
#include "bench/interleave.h"
#include "profile/profile.h"
#include "runtime/key.h"
#include "tui/model.h"

namespace {

constexpr size_t items = 200'000;

// The bytes the allocator has handed out and not had back.
double heapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

// The program's model on the Editor tab, its lists read from doc.
tui::Model editorOn(const std::string& doc) {
  tui::Model m = tui::NewModelFrom("", pf::DecodeProfile(doc).Value(), "", {});
  m.UpdateInPlace(rt::ResizeEvent{80, 24});
  m.UpdateInPlace(rt::KeyEvent{"tab"});
  (void)m.View();
  return m;
}

// Presses key and draws the frame after it.
void press(tui::Model& m, const char* key) {
  rt::Cmd cmd = m.UpdateInPlace(rt::KeyEvent{rt::Key::Parse(key).value()});
  (void)cmd;
  const std::string view = m.View();
  (void)view;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = bench::RoundsFrom(argc, argv, 15);
  const std::string doc =
      pf::EncodeProfile(bench::GeneratedProfile(bench::Shape::shapeOneList, items));
  std::vector<double> heapBefore, heapAfter;
  const std::vector<bench::Contestant> contestants = {
      {"first x",
       [&] {
         const double base = heapBytes();
         tui::Model m = editorOn(doc);
         heapBefore.push_back(heapBytes() - base);
         const double ms = bench::TimeMs([&] { press(m, "x"); });
         heapAfter.push_back(heapBytes() - base);
         return ms;
       }},
      {"a later x",
       [&] {
         tui::Model m = editorOn(doc);
         press(m, "x");
         return bench::TimePerCallMs([&] { press(m, "x"); }, 5);
       }},
      {"cursor key j",
       [&] {
         tui::Model m = editorOn(doc);
         return bench::TimePerCallMs([&] { press(m, "j"); }, 5);
       }},
  };
  const bench::Standings s = bench::Interleave(contestants, rounds);
  std::printf("\"x\" on a list of %zu items read from a %.1f MB file, %d rounds\n", items,
              static_cast<double>(doc.size()) / 1e6, rounds);
  bench::PrintMedians(s);
  bench::PrintRatio(s, 0, 1);
  bench::PrintRatio(s, 0, 2);
  const auto file = static_cast<double>(doc.size());
  std::printf("  heap: %.2f times the file once read, %.2f times after the first x (medians)\n",
              bench::Median(heapBefore) / file, bench::Median(heapAfter) / file);
  std::printf("  targets: first x / a later x at most 2; heap after the first x at most 2 times\n");
  return 0;
}
