// The changes view at 10 MB: "d" pressed on the Editor to the view's first frame at 80x24,
// the file on disk read, decoded, encoded as a save writes it and compared with the next
// save, its result taken in and the frame rendered; the goal is at most 20 ms. The frame
// must hold the summary line and the first hunk, or the run fails.
//
// Two contestants, interleaved by the library when asked
// (--benchmark_enable_random_interleaving=true): the same 10 MB profile on disk in the
// program's own layout and written in one line, so that the ratio of their figures, from
// one run, is what a file laid out by hand costs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/generated_profile.h"
#include "profile/profile.h"
#include "runtime/internal/renderer.h"
#include "tui/model.h"

namespace {

// The document in one line: the encoded form's line breaks and indentation dropped (no
// string in it holds a raw line break, so none is cut).
std::string oneLine(const std::string& encoded) {
  std::string out;
  out.reserve(encoded.size());
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '\n') {
      out += encoded[i];
      continue;
    }
    while (i + 1 < encoded.size() && encoded[i + 1] == ' ')
      ++i;
  }
  return out;
}

void press(tui::Model& m, const char* key) {
  (void)m.UpdateInPlace(rt::KeyEvent{rt::Key::Parse(key).value()});
}

void changesView(benchmark::State& state, bool handWritten) {
  const pf::Profile generated = bench::GeneratedProfile(bench::Shape::ShapeSpread, 200'000);
  const std::string encoded = pf::EncodeProfile(generated);
  const std::string bytes = handWritten ? oneLine(encoded) : encoded;
  char dir[] = "/tmp/changes-bench-XXXXXX";
  if (::mkdtemp(dir) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string path = std::string(dir) + "/p.json";
  std::ofstream(path, std::ios::binary) << bytes;

  rt::Result<pf::Profile> loaded = pf::LoadProfile(path);
  if (!loaded.Ok()) {
    state.SkipWithError(loaded.Err().message.c_str());
    return;
  }
  tui::Model m = tui::NewModelFrom(path, std::move(loaded.Value()), "", {});
  (void)m.UpdateInPlace(rt::ResizeEvent{80, 24});
  press(m, "tab");
  // On Commands Allow: the first item removed, one added at the end.
  press(m, "x");
  press(m, "a");
  for (const char* k : {"n", "e", "w"})
    press(m, k);
  press(m, "enter");

  rt::Renderer renderer;
  (void)renderer.Frame(m.View(), 80, 24);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    rt::Cmd compare = m.UpdateInPlace(rt::KeyEvent{rt::Key::Parse("d").value()});
    (void)renderer.Frame(m.View(), 80, 24);  // the view opens at once, reading the file
    (void)m.UpdateInPlace(compare());        // the worker's part, here on this thread
    const std::string frame = m.View();
    const std::string out = renderer.Frame(frame, 80, 24);
    benchmark::DoNotOptimize(out);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());

    if (frame.find("Commands Allow: 1 removed, 1 added") == std::string::npos ||
        frame.find("@@ -") == std::string::npos) {
      std::fprintf(stderr, "%s\n", frame.c_str());
      state.SkipWithError("the first frame lacks the summary or the first hunk");
      break;
    }
    press(m, "esc");
    (void)renderer.Frame(m.View(), 80, 24);
  }
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
  std::remove(path.c_str());
  ::rmdir(dir);
}

void BM_ChangesView10MBProgramsLayout(benchmark::State& state) {
  changesView(state, false);
}
void BM_ChangesView10MBOneLine(benchmark::State& state) {
  changesView(state, true);
}
BENCHMARK(BM_ChangesView10MBProgramsLayout)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangesView10MBOneLine)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
