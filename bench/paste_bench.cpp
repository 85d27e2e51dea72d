// Pastes of 1, 10 and 30 MB into a list's text input (which keeps 200 characters), through
// the real program in an 80x24 pseudo-terminal. Targets: the peak memory of the program
// at most 16 MiB above the idle program, whatever the size; the time to absorb a paste
// linear in its size; the key typed after it answered at once.
//
// Each run starts the program, opens the Editor, presses "a" and reads the program's
// resident peak (VmHWM) as the idle figure. Then the paste is written to the terminal as
// fast as it takes it, and once its last byte is taken, "enter": the time runs until the
// screen shows the list browsing with the stored item. The peak is read again at the end.
// The sizes run once a round, in an order that rotates from round to round (1, 10, 30,
// then 10, 30, 1, ...), so that a machine that slows down meanwhile weighs on each alike;
// the ratios are those of the medians, with the spread of the round-by-round ratios.
//
//   paste_bench [--reps=N] [--plain | --lines] [--binary=PATH]
//
// N defaults to 3. --plain sends the text without the bracketed paste marks, as a terminal
// without bracketed paste would: every byte is then a typed key. --lines pastes lines of
// 15 bytes instead of one line: an item each for the paste's first MiB (some 70,000), the
// rest dropped; "enter" then edits the last item added. PATH defaults to the vesk-tui of
// this build: measure a Release one.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench/installed_home.h"
#include "bench/interleave.h"
#include "bench/pty_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr size_t megabyte = 1000 * 1000;
const std::vector<size_t> sizesMB = {1, 10, 30};

// One line of words, "pasted-0000001 pasted-0000002 ...", or as many lines of one word,
// cut to size bytes.
std::string pasteText(size_t size, bool lines) {
  std::string text;
  text.reserve(size + 16);
  char word[32];
  for (int i = 0; text.size() < size; ++i) {
    std::snprintf(word, sizeof word, lines ? "pasted-%07d\n" : "pasted-%07d ", i);
    text += word;
  }
  text.resize(size);
  return text;
}

// The last item a paste of lines adds: the last line of its kept first MiB that is whole.
std::string lastItemOf(const std::string& text) {
  constexpr size_t kept = size_t{1} << 20;
  std::string_view shown = text;
  if (shown.size() > kept) shown = shown.substr(0, shown.rfind('\n', kept));
  while (!shown.empty() && shown.back() == '\n')
    shown.remove_suffix(1);
  return std::string(shown.substr(shown.rfind('\n') + 1));
}

// A field of /proc/PID/status in KiB ("VmHWM", "VmRSS"); -1 when it cannot be read.
long statusKiB(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct PasteRun {
  bool ok = false;
  double writtenMs = 0;   // until the terminal had taken the paste's last byte
  double answeredMs = 0;  // from then until "enter" after it was drawn
  long idleKiB = 0;       // the program's peak before the paste
  long peakKiB = 0;       // and after it
};

PasteRun pasteOnce(const bench::InstalledHome& home, const std::string& binary,
                   const std::string& text, bool plain, bool lines) {
  PasteRun run;
  // Each run starts as the first: no draft left by the one before (which ended on SIGTERM
  // with its items unsaved) is loaded.
  std::error_code ignored;
  std::filesystem::remove_all(home.Home() + "/.local/state", ignored);
  bench::PtySession pty(80, 24);
  if (!pty.Start({binary}, home.Env(), home.WorkDir())) return run;
  pty.Type("\t");
  if (!pty.WaitUntil([&] { return pty.Shows("1 Commands"); }, 10s)) return run;
  pty.Type("a");
  if (!pty.WaitUntil([&] { return pty.Shows("(adding)"); }, 10s)) return run;
  ::usleep(200000);  // let the first frames settle before the idle figure is read
  run.idleKiB = statusKiB(pty.Pid(), "VmHWM");

  const auto start = Clock::now();
  pty.Type(plain ? text : "\x1b[200~" + text + "\x1b[201~");
  if (!pty.WaitUntil([&] { return !pty.Typing(); }, 600s)) return run;
  run.writtenMs = millisSince(start);
  const auto typed = Clock::now();
  pty.Type("\r");
  // One line: the item stored. Lines: the last item added, being edited.
  const std::string storedRow = lines ? "> > " + lastItemOf(text) : "> " + text.substr(0, 40);
  const bool done = pty.WaitUntil(
      [&] {
        return !pty.Shows("(adding)") && pty.Shows(storedRow) && (!lines || pty.Shows("(editing)"));
      },
      600s);
  if (!done) {
    std::fprintf(stderr, "the paste did not end as expected:\n%s", pty.Dump().c_str());
    return run;
  }
  run.answeredMs = millisSince(typed);
  run.peakKiB = statusKiB(pty.Pid(), "VmHWM");
  pty.Stop();
  run.ok = run.idleKiB > 0 && run.peakKiB > 0;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 3;
  bool plain = false;
  bool lines = false;
  std::string binary = VESK_TUI_BINARY;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--reps=", 7) == 0) {
      reps = std::max(1, std::atoi(argv[i] + 7));
    } else if (std::strcmp(argv[i], "--plain") == 0) {
      plain = true;
    } else if (std::strcmp(argv[i], "--lines") == 0) {
      lines = true;
    } else if (std::strncmp(argv[i], "--binary=", 9) == 0) {
      binary = argv[i] + 9;
    } else {
      std::fprintf(stderr, "usage: paste_bench [--reps=N] [--plain | --lines] [--binary=PATH]\n");
      return 2;
    }
  }

  const bench::InstalledHome home;
  std::map<size_t, std::string> texts;
  for (size_t mb : sizesMB)
    texts[mb] = pasteText(mb * megabyte, lines);
  std::map<size_t, std::vector<double>> answered, above;
  std::map<size_t, int> runs;
  std::vector<bench::Contestant> contestants;
  for (size_t mb : sizesMB) {
    contestants.push_back({std::to_string(mb) + " MB absorbed", [&, mb] {
                             const PasteRun run = pasteOnce(home, binary, texts[mb], plain, lines);
                             const int n = ++runs[mb];
                             if (!run.ok) {
                               std::fprintf(stderr, "run %d of the %zu MB paste failed\n", n, mb);
                               std::exit(1);
                             }
                             answered[mb].push_back(run.answeredMs);
                             above[mb].push_back(static_cast<double>(run.peakKiB - run.idleKiB) /
                                                 1024.0);
                             std::printf(
                                 "  run %d  %2zu MB  absorbed %9.1f ms  enter answered %7.1f ms  "
                                 "peak %+7.2f MiB over idle (%.1f MiB)\n",
                                 n, mb, run.writtenMs, run.answeredMs, above[mb].back(),
                                 static_cast<double>(run.idleKiB) / 1024.0);
                             std::fflush(stdout);
                             return run.writtenMs;
                           }});
  }
  const bench::Standings s = bench::Interleave(contestants, reps);

  std::printf(
      "%s paste into a list's text input through %s, 80x24, %d rounds in rotating order, "
      "medians\n",
      plain   ? "plain (unbracketed)"
      : lines ? "bracketed, 15-byte lines,"
              : "bracketed",
      binary.c_str(), reps);
  bench::PrintMedians(s);
  for (size_t c = 1; c < sizesMB.size(); ++c)
    bench::PrintRatio(s, c, 0);
  for (size_t c = 0; c < sizesMB.size(); ++c) {
    const size_t mb = sizesMB[c];
    const double w = bench::Median(s.ms[c]);
    std::printf(
        "  %2zu MB  absorbed %9.1f ms (%6.1f MB/s, %2zux the bytes of 1 MB)  enter answered "
        "%6.1f ms  peak over idle %6.2f MiB\n",
        mb, w, static_cast<double>(mb) * 1000.0 / w, mb / sizesMB.front(),
        bench::Median(answered[mb]), bench::Median(above[mb]));
  }
  std::printf(
      "  targets: peak over idle at most 16 MiB; absorbed in time linear in the size; "
      "enter answered at once\n");
  return 0;
}
