// A cursor key on the Editor while the notes of a 100,000-item list are computed, against
// the same key on the same list without notes, in one run.
//
// In-process, at 80x24 on the Filesystem sub-tab, whose 100,000 paths under the home
// directory are all missing (so every item has a note and every note costs a look at the
// file system). Each round times the same key on three editors, which take turns at going
// first:
//   - "without": a "j" or "k" on an editor whose notes were never asked for, with nothing
//     else running;
//   - "notes drawn": a "j" or "k" on an editor that draws its notes, nothing else running;
//   - "drawn and computed": the same while the Command that computes them again runs on
//     another thread (the round counts only when the Command was still running after the
//     key);
//   - "taken in": the step that takes the finished notes in.
// A key's figure is the model's step in place, the View and the renderer's frame: the path
// of the program's loop for every key.
//
//   notes_bench [ROUNDS]
//
// ROUNDS (default 100) after 5 unrecorded ones. Target: "drawn and computed" within 1.1
// times "notes drawn" (the computing costs a key nothing) and within 1.25 times "no notes"
// (ratios of medians), and the notes taken in for less than a key.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/interleave.h"
#include "runtime/internal/renderer.h"
#include "runtime/path.h"
#include "tui/model.h"
#include "tui/notes.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int cols = 80, rows = 24;
constexpr size_t itemCount = 100'000;

tui::Model editorWith(size_t count) {
  pf::Profile profile;
  pf::TextList::Items& items = profile.FS.Read.Edit();
  items.reserve(count);
  for (size_t i = 0; i < count; ++i)
    items.push_back("~/missing/project-" + std::to_string(i % 97) + "/file-" + std::to_string(i));
  tui::Model m = tui::NewModelFrom("/nonexistent/profile.json", std::move(profile), "", {});
  (void)m.UpdateInPlace(rt::ResizeEvent{cols, rows});
  (void)m.UpdateInPlace(rt::KeyEvent{"tab"});
  (void)m.UpdateInPlace(rt::KeyEvent{"2"});
  (void)m.UpdateInPlace(rt::KeyEvent{"right"});  // Read, the second list
  return m;
}

double microsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// One key as the loop takes it: the step, then the frame drawn. The notes' Command that a
// step may return is dropped unrun: the rounds start them themselves.
double keyToFrame(tui::Model& m, rt::Renderer& renderer, bool down) {
  const auto start = Clock::now();
  rt::Cmd cmd = m.UpdateInPlace(rt::KeyEvent{rt::Key::Parse(down ? "j" : "k").value()});
  const std::string bytes = renderer.Frame(m.View(), cols, rows);
  const double us = microsSince(start);
  if (bytes.empty()) std::abort();  // a cursor key must change the screen
  return us;
}

// The Command that the editor's next step asks for the list shown, as after its lists were
// replaced: the ask of every round, with the notes it replaced taken along to be freed.
// (The asks of the steps that set the bench up were dropped unrun, so none is pending.)
rt::Cmd askAgain(tui::Model& m) {
  m.editor.notesAskedAt.fill(std::nullopt);
  m.editor.notesPending = false;
  return m.editor.NotesCmd();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 100;
  if (rounds < 1) {
    std::fprintf(stderr, "usage: %s [ROUNDS]\n", argv[0]);
    return 2;
  }
  // Three editors of the same list, each pressing the same key in a round: one whose notes
  // were never asked for, one that draws them, and one that draws them while they are
  // computed again.
  tui::Model plain = editorWith(itemCount);
  tui::Model drawnOnly = editorWith(itemCount);
  tui::Model noted = editorWith(itemCount);
  for (tui::Model* m : {&drawnOnly, &noted}) {
    (void)m->UpdateInPlace(askAgain(*m)());
    if (m->View().find("missing") == std::string::npos) {
      std::fprintf(stderr, "notes_bench: no note is drawn\n");
      return 1;
    }
  }
  rt::Renderer plainRenderer, drawnRenderer, notedRenderer;
  (void)plainRenderer.Frame(plain.View(), cols, rows);
  (void)drawnRenderer.Frame(drawnOnly.View(), cols, rows);
  (void)notedRenderer.Frame(noted.View(), cols, rows);

  std::vector<double> without, drawn, whileComputed, takenIn, computing;
  int late = 0;
  for (int i = 0; i < 5 + rounds; ++i) {
    const bool down = i % 2 == 0;
    double a = 0, d = 0, b = 0, t = 0, computed = 0;
    bool stillRunning = false;
    // The three take turns at going first, so that none is favoured by what ran before it.
    for (int slot = 0; slot < 3; ++slot) {
      // Every key comes after the same pause, which the third uses to let the worker get
      // going, as it has when a key arrives mid-way.
      const auto pause = std::chrono::milliseconds(2);
      switch ((i + slot) % 3) {
        case 0:
          std::this_thread::sleep_for(pause);
          a = keyToFrame(plain, plainRenderer, down);
          break;
        case 1:
          std::this_thread::sleep_for(pause);
          d = keyToFrame(drawnOnly, drawnRenderer, down);
          break;
        case 2: {
          // Run as the loop runs a Command: on a thread of its own, dropped there once run.
          rt::Cmd cmd = askAgain(noted);
          if (!cmd) std::abort();
          std::atomic<bool> done{false};
          rt::Msg result;
          const auto started = Clock::now();
          std::thread worker([&done, &result, cmd = std::move(cmd)]() mutable {
            result = cmd();
            cmd = nullptr;
            done.store(true, std::memory_order_release);
          });
          std::this_thread::sleep_for(pause);
          b = keyToFrame(noted, notedRenderer, down);
          stillRunning = !done.load(std::memory_order_acquire);
          worker.join();
          computed = microsSince(started);
          const auto takeStart = Clock::now();
          rt::Cmd next = noted.UpdateInPlace(result);
          t = microsSince(takeStart);
          if (next) std::abort();  // asked once for the lists as they are
          break;
        }
      }
    }
    if (i < 5) continue;
    if (!stillRunning) {
      ++late;
      continue;
    }
    without.push_back(a);
    drawn.push_back(d);
    whileComputed.push_back(b);
    takenIn.push_back(t);
    computing.push_back(computed);
  }
  if (without.empty()) {
    std::fprintf(stderr, "notes_bench: the notes were done before every key\n");
    return 1;
  }
  std::printf(
      "%zu items on Filesystem Read, %dx%d, %zu rounds (%d dropped: computed before "
      "the key ended)\n",
      itemCount, cols, rows, without.size(), late);
  // The rounds kept stay aligned, so the ratios round by round pair keys of one round.
  const auto inMs = [](std::vector<double> us) {
    for (double& v : us)
      v /= 1000.0;
    return us;
  };
  const bench::Standings keys{
      {"key, no notes", "key, notes drawn", "key, notes drawn and computed"},
      {inMs(without), inMs(drawn), inMs(whileComputed)}};
  bench::PrintMedians(keys);
  bench::PrintRatio(keys, 2, 1);
  bench::PrintRatio(keys, 2, 0);
  std::printf("  notes taken in (UI thread)     %9.1f us\n", bench::Median(takenIn));
  std::printf("  notes computed (worker)        %9.1f ms\n", bench::Median(computing) / 1000.0);
  return 0;
}
