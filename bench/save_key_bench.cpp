// The stall of "s" against one cursor key, with the Commands Allow list holding 1,000,
// 100,000 and 200,000 items (the last about 10 MB of profile).
//
// In-process: the UI thread's cost, the model's step, the frame it leads to (View) and the
// renderer, as the loop does them before "Saving..." or the moved cursor is on screen. The
// save itself runs off the UI thread and is not part of it: its Command is made and
// dropped unrun. Each round times one "s" and one "j" or "k", in rotating order.
//
// Through a pseudo-terminal: vesk-tui of this build with the profile installed, the time
// from writing the key to the screen that shows "Saving..." or the moved cursor. Each
// round waits for the save to end before the next key (the stand-in validator sleeps
// 0.2 s, so that "Saving..." stays on screen long enough to be seen).
//
//   save_key_bench [ROUNDS [PTY_ROUNDS]]
//
// ROUNDS (default 200) in-process rounds after 20 unrecorded ones; PTY_ROUNDS (default 20,
// 0 skips them) after 2. Target: "s" at most 3 times one cursor key.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bench/generated_profile.h"
#include "bench/installed_home.h"
#include "bench/interleave.h"
#include "bench/pty_session.h"
#include "runtime/internal/renderer.h"
#include "tui/model.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int cols = 80, rows = 24;

tui::Model editorWith(size_t count) {
  pf::Profile profile;
  profile.Meta.Name = "scrivlet-velmora";
  pf::TextList::Items& items = profile.Commands.Allow.Edit();
  items.reserve(count);
  for (size_t i = 0; i < count; ++i)
    items.push_back("/home/user/project-" + std::to_string(i % 97) + "/src/file-" +
                    std::to_string(i) + ".txt");
  profile.Env.SetVars.emplace();
  for (int i = 0; i < 20; ++i)
    (*profile.Env.SetVars)["VAR_" + std::to_string(i)] = "value " + std::to_string(i);
  tui::Model m = tui::NewModelFrom("/nonexistent/profile.json", std::move(profile), "", {});
  (void)m.UpdateInPlace(rt::ResizeEvent{cols, rows});
  (void)m.UpdateInPlace(rt::KeyEvent{"tab"});
  (void)m.UpdateInPlace(rt::KeyEvent{"j"});
  return m;
}

// One key as the loop takes it: the step, then the frame drawn. Returns microseconds.
double keyToFrame(tui::Model& m, rt::Renderer& renderer, const char* key) {
  const auto start = Clock::now();
  rt::Cmd cmd = m.UpdateInPlace(rt::KeyEvent{rt::Key::Parse(key).value()});
  const std::string bytes = renderer.Frame(m.View(), cols, rows);
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  if (bytes.empty() && key[0] != 's') std::abort();  // a cursor key must change the screen
  return us;
}

double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The row of the list's cursor marker, or -1.
int cursorRow(const bench::PtySession& pty) {
  for (int row = 0; row < rows; ++row) {
    if (pty.Row(row).rfind("\u2502 > ", 0) == 0) return row;
  }
  return -1;
}

struct PtyTimes {
  std::vector<double> key, save;
};

// The keys through the real program; empty times when something failed.
PtyTimes throughTerminal(size_t count, int rounds) {
  PtyTimes times;
  using namespace std::chrono_literals;
  const bench::InstalledHome home(
      pf::EncodeProfile(bench::GeneratedProfile(bench::Shape::shapeOneList, count)));
  std::vector<std::string> env = home.Env();
  env.push_back("VESK_STUB_SLEEP=0.2");
  bench::PtySession pty(cols, rows);
  if (!pty.Start({VESK_TUI_BINARY}, env, home.WorkDir())) return {};
  if (!pty.WaitUntil([&] { return pty.Shows("q:quit"); }, 30s)) return {};
  pty.Type("\t");
  if (!pty.WaitUntil([&] { return cursorRow(pty) >= 0; }, 10s)) return {};
  for (int i = 0; i < 2 + rounds; ++i) {
    const int from = cursorRow(pty);
    const bool down = i % 2 == 0;
    auto start = Clock::now();
    pty.Type(down ? "j" : "k");
    if (!pty.WaitUntil([&] { return cursorRow(pty) == from + (down ? 1 : -1); }, 10s)) return {};
    const double key = millisSince(start);
    start = Clock::now();
    pty.Type("s");
    if (!pty.WaitUntil([&] { return pty.Shows("Saving..."); }, 10s)) return {};
    const double save = millisSince(start);
    if (!pty.WaitUntil([&] { return pty.Shows("Saved"); }, 30s)) return {};
    if (i < 2) continue;
    times.key.push_back(key);
    times.save.push_back(save);
  }
  pty.Stop();
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  const int ptyRounds = argc > 2 ? std::atoi(argv[2]) : 20;
  if (rounds < 1 || ptyRounds < 0) {
    std::fprintf(stderr, "usage: %s [ROUNDS [PTY_ROUNDS]]\n", argv[0]);
    return 2;
  }
  std::printf("%d rounds, %dx%d, Editor tab, interleaved in rotating order, medians\n", rounds,
              cols, rows);
  for (size_t count : {size_t{1'000}, size_t{100'000}, size_t{200'000}}) {
    tui::Model m = editorWith(count);
    rt::Renderer renderer;
    (void)renderer.Frame(m.View(), cols, rows);
    int turn = 0;
    const std::vector<bench::Contestant> keys = {
        {"\"s\" at " + std::to_string(count) + " items",
         [&] { return keyToFrame(m, renderer, "s") / 1000.0; }},
        {"cursor key at " + std::to_string(count) + " items",
         [&] { return keyToFrame(m, renderer, turn++ % 2 == 0 ? "j" : "k") / 1000.0; }},
    };
    (void)bench::Interleave(keys, 20);  // unrecorded
    const bench::Standings s = bench::Interleave(keys, rounds);
    bench::PrintMedians(s);
    bench::PrintRatio(s, 0, 1);
  }
  std::printf("  target: \"s\" at most 3 times one cursor key\n");
  if (ptyRounds == 0) return 0;
  std::printf("\nthrough a pseudo-terminal, %d rounds, key written to screen shown, medians\n",
              ptyRounds);
  std::printf("%10s  %12s  %12s  %7s\n", "items", "cursor key", "\"s\"", "ratio");
  for (size_t count : {size_t{1'000}, size_t{100'000}, size_t{200'000}}) {
    const PtyTimes t = throughTerminal(count, ptyRounds);
    if (t.key.empty()) {
      std::fprintf(stderr, "the run with %zu items failed\n", count);
      return 1;
    }
    std::printf("%10zu  %9.3f ms  %9.3f ms  %7.2f\n", count, bench::Median(t.key),
                bench::Median(t.save), bench::Median(t.save) / bench::Median(t.key));
  }
  return 0;
}
