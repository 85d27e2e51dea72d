// The first frame does not wait for the profile: vesk-tui's first complete frame (the
// Dashboard's help line drawn) in an 80x24 pseudo-terminal with a generated profile of
// about 10 MB, against its first frame with no profile file at all; and the time from exec
// to the Editor's lists on screen (Tab typed at the start), against the
// decode's own time, the file's bytes already in memory (the reader's decodeShared, which
// copies nothing) and against its load from the file (pf::LoadProfile), both in this
// process, and against a fresh process that loads it and exits (decode_once, from spawn to
// exit). The six contestants run interleaved, in an order that rotates with each
// repetition.
//
//   firstframe_bench [REPETITIONS [ITEMS]]
//
// REPETITIONS defaults to 60, after 3 unrecorded warm-up rounds; ITEMS to 200000 (about
// 10 MB over the nine lists).
//
// Targets, as ratios of the medians: first frame with the profile at most 1.3 times the
// first frame without one; the Editor's lists shown at most 1.2 times the decode.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/generated_profile.h"
#include "bench/installed_home.h"
#include "bench/interleave.h"
#include "bench/pty_session.h"
#include "profile/internal/decode.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* helpLine = "  q:quit  Tab:switch tabs";
// The first item of the Editor's first list (Commands, Allow) in the generated profile.
constexpr const char* firstItem = "/home/user/proj-1/mod-1/file-1.txt";

double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Starts vesk-tui in home and waits for its first frame; with lists, Tab is typed at once
// (it waits in the terminal until the program reads it) and the wait is for the Editor's
// first item instead. The time from the start; -1 when it did not come.
double runProgram(const bench::InstalledHome& home, bool lists) {
  bench::PtySession pty(80, 24);
  const auto start = Clock::now();
  if (!pty.Start({VESK_TUI_BINARY}, home.Env(), home.WorkDir())) return -1;
  if (lists) pty.Type("\t");
  const char* awaited = lists ? firstItem : helpLine;
  if (!pty.WaitUntil([&] { return pty.Shows(awaited); }, 10s)) {
    std::fprintf(stderr, "no %s:\n%s", lists ? "lists" : "first frame", pty.Dump().c_str());
    return -1;
  }
  const double ms = millisSince(start);
  pty.Stop();
  return ms;
}

// decode_once on path, from spawn to exit; -1 when it failed.
double runDecodeOnce(const std::string& path) {
  std::string program = DECODE_ONCE, arg = path;
  char* argv[] = {program.data(), arg.data(), nullptr};
  char* envp[] = {nullptr};
  const auto start = Clock::now();
  pid_t pid = 0;
  int status = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, envp) != 0) return -1;
  ::waitpid(pid, &status, 0);
  const double ms = millisSince(start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

void report(const char* what, const std::vector<double>& v, const char* unit) {
  std::printf("%-34s median %8.3f  p10 %8.3f  p90 %8.3f %s\n", what, bench::Quantile(v, 0.5),
              bench::Quantile(v, 0.1), bench::Quantile(v, 0.9), unit);
}

void ratio(const char* what, const std::vector<double>& a, const std::vector<double>& b,
           const char* target) {
  std::vector<double> pairs;
  for (size_t i = 0; i < a.size(); ++i)
    pairs.push_back(a[i] / b[i]);
  std::printf("%-34s %8.3f  (pair by pair p10 %.3f, p90 %.3f; target %s)\n", what,
              bench::Quantile(a, 0.5) / bench::Quantile(b, 0.5), bench::Quantile(pairs, 0.1),
              bench::Quantile(pairs, 0.9), target);
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::atoi(argv[1]) : 60;
  const long items = argc > 2 ? std::atol(argv[2]) : 200000;
  if (reps < 1 || items < 1) {
    std::fprintf(stderr, "usage: %s [REPETITIONS [ITEMS]]\n", argv[0]);
    return 2;
  }
  const std::string profile = pf::EncodeProfile(
      bench::GeneratedProfile(bench::Shape::shapeSpread, static_cast<size_t>(items)));
  const bench::InstalledHome large(profile);
  const bench::InstalledHome none;
  std::filesystem::remove(none.ProfilePath());

  auto bytes = std::make_shared_for_overwrite<char[]>(profile.size());
  std::copy(profile.begin(), profile.end(), bytes.get());

  constexpr int warmUp = 3;
  std::vector<double> bare, withProfile, lists, decode, load, fresh;
  for (int i = 0; i < warmUp + reps; ++i) {
    double b = -1, p = -1, pl = -1, d = -1, l = -1, f = -1;
    for (int k = 0; k < 6; ++k) {
      switch ((i + k) % 6) {
        case 0:
          b = runProgram(none, false);
          break;
        case 1:
          p = runProgram(large, false);
          break;
        case 4:
          pl = runProgram(large, true);
          break;
        case 2: {
          const auto start = Clock::now();
          const rt::Result<pf::Profile> decoded = pf::DecodeShared(bytes, profile.size());
          d = decoded.Ok() ? millisSince(start) : -1;
          break;
        }
        case 3:
          f = runDecodeOnce(large.ProfilePath());
          break;
        default: {
          const auto start = Clock::now();
          const rt::Result<pf::Profile> loaded = pf::LoadProfile(large.ProfilePath());
          l = loaded.Ok() ? millisSince(start) : -1;
          break;
        }
      }
    }
    if (b < 0 || p < 0 || pl < 0 || d < 0 || l < 0 || f < 0) {
      std::fprintf(stderr, "repetition %d failed\n", i);
      return 1;
    }
    if (i < warmUp) continue;
    bare.push_back(b);
    withProfile.push_back(p);
    lists.push_back(pl);
    decode.push_back(d);
    load.push_back(l);
    fresh.push_back(f);
  }
  std::printf("%s\n%d repetitions, interleaved in rotating order, 80x24\n", VESK_TUI_BINARY, reps);
  std::printf("profile: %ld generated items, %.2f MiB\n", items,
              static_cast<double>(profile.size()) / (1024.0 * 1024.0));
  report("first frame, no profile", bare, "ms");
  report("first frame, the profile", withProfile, "ms");
  report("Editor's lists shown", lists, "ms");
  report("decode (decodeShared)", decode, "ms");
  report("load (LoadProfile)", load, "ms");
  report("fresh process's load, to exit", fresh, "ms");
  ratio("first frame: profile / none", withProfile, bare, "<= 1.3");
  ratio("lists shown / decode", lists, decode, "<= 1.2");
  ratio("lists shown / load", lists, load, "none");
  ratio("lists shown / fresh load", lists, fresh, "none");
  return 0;
}
