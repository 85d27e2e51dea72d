// A 64 KiB burst of typed text into a list that is adding, followed by "enter": absorbed
// and drawn, target under 50 ms.
//
// First through the real program in an 80x24 pseudo-terminal: the burst is written to the
// terminal at once, and the time runs until the screen shows the list browsing again with
// the stored item under the cursor. Keys are handled in the order they arrive, so that
// screen proves every key of the burst was absorbed. Then in-process, with Google
// Benchmark: the keys' Update calls with one View and one frame at the end, and the same
// with a View after every key.
//
//   typing_bench [--pty_reps=N] [--binary=PATH] [benchmark flags]
//
// N defaults to 10 (0 skips the terminal runs); PATH to the vesk-tui of this build.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench/installed_home.h"
#include "bench/interleave.h"
#include "bench/pty_session.h"
#include "profile/profile.h"
#include "runtime/internal/keys.h"
#include "runtime/internal/renderer.h"
#include "tui/model.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr size_t burstSize = 64 * 1024;

// "typed-00000 typed-00001 ..." cut to the burst's size.
std::string burstText() {
  std::string text;
  char word[32];
  for (int i = 0; text.size() < burstSize; ++i) {
    std::snprintf(word, sizeof word, "typed-%05d ", i);
    text += word;
  }
  text.resize(burstSize);
  return text;
}

double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct PtyBurst {
  double writtenMs = -1;  // until the terminal had taken the last byte
  double drawnMs = -1;    // until the end state was on the screen
};

PtyBurst burstThroughTerminal(const bench::InstalledHome& home, const std::string& binary,
                              const std::string& burst) {
  PtyBurst run;
  bench::PtySession pty(80, 24);
  if (!pty.Start({binary}, home.Env(), home.WorkDir())) return run;
  pty.Type("\t");
  if (!pty.WaitUntil([&] { return pty.Shows("1 Commands"); }, 10s)) return run;
  pty.Type("a");
  if (!pty.WaitUntil([&] { return pty.Shows("(adding)"); }, 10s)) return run;

  const std::string storedRow = "> " + burst.substr(0, 40);
  const auto start = Clock::now();
  pty.Type(burst + "\r");
  const bool done = pty.WaitUntil(
      [&] {
        if (run.writtenMs < 0 && !pty.Typing()) run.writtenMs = millisSince(start);
        return !pty.Shows("(adding)") && pty.Shows(storedRow);
      },
      60s);
  if (!done) {
    std::fprintf(stderr, "the burst did not end as expected:\n%s", pty.Dump().c_str());
    run.drawnMs = -1;
    return run;
  }
  run.drawnMs = millisSince(start);
  pty.Stop();
  return run;
}

int ptyBursts(int reps, const std::string& binary) {
  const bench::InstalledHome home;
  const std::string burst = burstText();
  std::vector<double> written, drawn;
  for (int i = 0; i < reps; ++i) {
    const PtyBurst run = burstThroughTerminal(home, binary, burst);
    if (run.drawnMs < 0) return 1;
    written.push_back(run.writtenMs);
    drawn.push_back(run.drawnMs);
  }
  std::printf("64 KiB burst + enter through %s in an 80x24 pseudo-terminal, %d runs\n",
              binary.c_str(), reps);
  for (const auto& [what, v] :
       {std::pair{"taken by the terminal", written}, std::pair{"absorbed and drawn", drawn}}) {
    std::printf("  %-24s median %9.2f  min %9.2f  max %9.2f ms\n", what, bench::Quantile(v, 0.5),
                bench::Quantile(v, 0), bench::Quantile(v, 1));
  }
  std::printf("  target: absorbed and drawn under 50 ms\n");
  std::fflush(stdout);
  return 0;
}

// The model on the Editor tab at 80x24 with the Commands Allow list adding.
tui::Model addingModel() {
  pf::Profile profile;
  profile.Commands.Allow = std::vector<std::string>{"ls", "git", "make"};
  tui::Model m = tui::NewModelFrom("", std::move(profile), "", {});
  for (const rt::Msg& msg :
       {rt::Msg(rt::ResizeEvent{80, 24}), rt::Msg(rt::KeyEvent{"tab"}), rt::Msg(rt::KeyEvent{"a"})})
    m = std::move(m).Update(msg).first;
  return m;
}

std::vector<rt::Msg> burstKeys() {
  std::vector<rt::Msg> keys;
  for (char c : burstText())
    keys.emplace_back(rt::KeyEvent{rt::Key{rt::KeyCode::character, static_cast<char32_t>(c), 0}});
  keys.emplace_back(rt::KeyEvent{"enter"});
  return keys;
}

// Every key through Update, then one View and the frame it costs.
void BM_BurstOneView(benchmark::State& state) {
  const tui::Model start = addingModel();
  const std::vector<rt::Msg> keys = burstKeys();
  rt::Renderer primed;
  (void)primed.Frame(start.View(), 80, 24);
  for (auto _ : state) {
    state.PauseTiming();
    tui::Model m = start;
    rt::Renderer renderer = primed;
    state.ResumeTiming();
    for (const rt::Msg& key : keys)
      m = std::move(m).Update(key).first;
    const std::string bytes = renderer.Frame(m.View(), 80, 24);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["keys"] = static_cast<double>(keys.size());
}

// The same with a View after every Update, as a loop that builds each frame does.
void BM_BurstViewEachKey(benchmark::State& state) {
  const tui::Model start = addingModel();
  const std::vector<rt::Msg> keys = burstKeys();
  rt::Renderer primed;
  (void)primed.Frame(start.View(), 80, 24);
  for (auto _ : state) {
    state.PauseTiming();
    tui::Model m = start;
    rt::Renderer renderer = primed;
    state.ResumeTiming();
    std::string view;
    for (const rt::Msg& key : keys) {
      m = std::move(m).Update(key).first;
      view = m.View();
    }
    const std::string bytes = renderer.Frame(view, 80, 24);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["keys"] = static_cast<double>(keys.size());
}

// The key decoder on the burst's bytes, read 4 KiB at a time.
void BM_DecodeBurst(benchmark::State& state) {
  const std::string bytes = burstText() + "\r";
  for (auto _ : state) {
    rt::KeyDecoder decoder;
    size_t keys = 0;
    for (size_t at = 0; at < bytes.size(); at += 4096)
      keys += decoder.Feed(std::string_view(bytes).substr(at, 4096)).size();
    benchmark::DoNotOptimize(keys);
  }
}

}  // namespace

BENCHMARK(BM_BurstOneView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BurstViewEachKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBurst)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  int reps = 10;
  std::string binary = VESK_TUI_BINARY;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--pty_reps=", 11) == 0) {
      reps = std::atoi(argv[i] + 11);
    } else if (std::strncmp(argv[i], "--binary=", 9) == 0) {
      binary = argv[i] + 9;
    } else {
      args.push_back(argv[i]);
    }
  }
  if (reps > 0 && ptyBursts(reps, binary) != 0) return 1;
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
