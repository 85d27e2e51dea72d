// Start-up cost: the time from exec to the first complete frame of vesk-tui in an 80x24
// pseudo-terminal (the help line drawn), against the time to posix_spawn the stand-in
// `vesk --version` alone and wait for it, in the same run, the two interleaved. Also the
// program's peak resident memory once that frame is drawn.
//
//   startup_bench [REPETITIONS [BINARY [ITEMS]]]
//
// REPETITIONS defaults to 200, after 5 unrecorded warm-up pairs; BINARY to the vesk-tui of
// this build when missing or empty (another build of it, say one linked differently, can
// be compared). ITEMS
// (default 0: the small commented fixture profile) installs a generated profile of that
// many paths over the nine lists (200000 makes about 10 MB). Either way it measures, besides,
// the floor program startup_floor in the same way, interleaved with the other two: it parses
// the file with simdjson, copies its lists, runs `vesk --version` once and draws a frame.
//
// Targets: the ratio of the medians under 2, that is the program's own start-up costs
// less than the one child process it has to run; VmHWM under 8 MiB; at most 1.1 times the
// floor. With a 10 MB profile: VmHWM at most twice the file.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/generated_profile.h"
#include "bench/installed_home.h"
#include "bench/pty_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* helpLine = "  q:quit  Tab:switch tabs";

double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One field of /proc/PID/status in KiB ("VmHWM"), or -1.
long statusKiB(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0)
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return -1;
}

struct ProgramRun {
  double ms = -1;
  long hwmKiB = -1;
  long maxRssKiB = -1;  // getrusage of the exited child
  bool checksPassed = false;
};

// Runs binary to its first frame; checks tells whether it is vesk-tui, whose six checks must
// all have passed.
ProgramRun runProgram(const bench::InstalledHome& home, const std::string& binary,
                      bool checks = true) {
  ProgramRun run;
  bench::PtySession pty(80, 24);
  const auto start = Clock::now();
  if (!pty.Start({binary}, home.Env(), home.WorkDir())) return run;
  if (!pty.WaitUntil([&] { return pty.Shows(helpLine); }, 10s)) {
    std::fprintf(stderr, "no first frame:\n%s", pty.Dump().c_str());
    return run;
  }
  run.ms = millisSince(start);
  run.hwmKiB = statusKiB(pty.Pid(), "VmHWM");
  if (!checks) {
    run.checksPassed = true;
    run.maxRssKiB = pty.Stop().ru_maxrss;
    return run;
  }
  // Six check marks and no failure mark: every check ran and passed.
  int ok = 0;
  bool failed = false;
  for (int row = 0; row < 24; ++row) {
    const std::string text = pty.Row(row);
    ok += text.find("✓") != std::string::npos;
    failed = failed || text.find("✗") != std::string::npos;
  }
  run.checksPassed = ok == 6 && !failed;
  if (!run.checksPassed) std::fprintf(stderr, "checks did not all pass:\n%s", pty.Dump().c_str());
  run.maxRssKiB = pty.Stop().ru_maxrss;
  return run;
}

double runTool(const bench::InstalledHome& home) {
  std::vector<std::string> args = {home.Vesk(), "--version"}, vars = home.Env();
  std::vector<char*> argv, envp;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& v : vars)
    envp.push_back(v.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int err = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  int status = 0;
  if (err == 0) ::waitpid(pid, &status, 0);
  const double ms = millisSince(start);
  posix_spawn_file_actions_destroy(&actions);
  return err == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const double at = q * static_cast<double>(v.size() - 1);
  const size_t lo = static_cast<size_t>(at);
  const size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

void report(const char* what, const std::vector<double>& v, const char* unit) {
  std::printf("%-28s median %8.3f  p10 %8.3f  p90 %8.3f  min %8.3f  max %8.3f %s\n", what,
              quantile(v, 0.5), quantile(v, 0.1), quantile(v, 0.9), quantile(v, 0), quantile(v, 1),
              unit);
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::atoi(argv[1]) : 200;
  const long items = argc > 3 ? std::atol(argv[3]) : 0;
  if (reps < 1 || items < 0) {
    std::fprintf(stderr, "usage: %s [REPETITIONS [BINARY [ITEMS]]]\n", argv[0]);
    return 2;
  }
  const std::string binary = argc > 2 && argv[2][0] != 0 ? argv[2] : VESK_TUI_BINARY;
  const std::string profile = items == 0
                                  ? ""
                                  : pf::EncodeProfile(bench::GeneratedProfile(
                                        bench::Shape::shapeSpread, static_cast<size_t>(items)));
  const bench::InstalledHome home(profile);
  constexpr int warmUp = 5;
  std::vector<double> program, tool, ratio, hwm, maxRss, floor, floorRatio, floorHwm;
  for (int i = 0; i < warmUp + reps; ++i) {
    // The order alternates, so neither side always runs on a cache the other warmed.
    ProgramRun p, f;
    double t = -1;
    if (i % 2 == 0) {
      p = runProgram(home, binary);
      t = runTool(home);
      f = runProgram(home, STARTUP_FLOOR, false);
    } else {
      f = runProgram(home, STARTUP_FLOOR, false);
      t = runTool(home);
      p = runProgram(home, binary);
    }
    if (p.ms < 0 || t < 0 || !p.checksPassed || f.ms < 0) {
      std::fprintf(stderr, "repetition %d failed\n", i);
      return 1;
    }
    if (i < warmUp) continue;
    program.push_back(p.ms);
    tool.push_back(t);
    ratio.push_back(p.ms / t);
    hwm.push_back(static_cast<double>(p.hwmKiB) / 1024.0);
    maxRss.push_back(static_cast<double>(p.maxRssKiB) / 1024.0);
    floor.push_back(f.ms);
    floorRatio.push_back(p.ms / f.ms);
    floorHwm.push_back(static_cast<double>(f.hwmKiB) / 1024.0);
  }
  std::printf("%s\n%d repetitions, interleaved, 80x24, all six checks passed in every run\n",
              binary.c_str(), reps);
  if (items > 0) {
    std::printf("profile: %ld generated items, %.2f MiB\n", items,
                static_cast<double>(profile.size()) / (1024.0 * 1024.0));
  }
  report("vesk-tui to first frame", program, "ms");
  report("vesk --version alone", tool, "ms");
  report("ratio, pair by pair", ratio, "");
  std::printf("%-28s %8.3f  (target < 2)\n", "ratio of the medians",
              quantile(program, 0.5) / quantile(tool, 0.5));
  report("VmHWM at first frame", hwm, "MiB");
  report("ru_maxrss of exited child", maxRss, "MiB");
  std::printf("%-28s %8.3f MiB (target < 8)\n", "largest VmHWM", quantile(hwm, 1));
  report("floor to first frame", floor, "ms");
  report("vesk-tui / floor, by pair", floorRatio, "");
  std::printf("%-28s %8.3f  (target <= 1.1)\n", "ratio of the medians",
              quantile(program, 0.5) / quantile(floor, 0.5));
  report("floor's VmHWM", floorHwm, "MiB");
  if (items > 0) {
    const double fileMiB = static_cast<double>(profile.size()) / (1024.0 * 1024.0);
    std::printf("%-28s %8.3f  (target <= 2)\n", "VmHWM / file, median",
                quantile(hwm, 0.5) / fileMiB);
  }
  return 0;
}
