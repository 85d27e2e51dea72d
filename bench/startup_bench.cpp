// Start-up cost: the time from exec to the first complete frame of vesk-tui in an 80x24
// pseudo-terminal (the help line drawn), against the time to posix_spawn the stand-in
// `vesk --version` alone and wait for it, in the same run. Also the program's peak
// resident memory once that frame is drawn.
//
//   startup_bench [REPETITIONS [BINARY [ITEMS]]]
//
// REPETITIONS (rounds) defaults to 200, after 5 unrecorded warm-up rounds; BINARY to the
// vesk-tui of this build when missing or empty (another build of it, say one linked
// differently, can be compared). ITEMS (default 0: the small commented fixture profile)
// installs a generated profile of that many paths over the nine lists (200000 makes about
// 10 MB). Either way it measures, besides, the floor program startup_floor in the same
// way: it parses the file with simdjson, copies its lists, runs `vesk --version` once and
// draws a frame. The three run once a round, in an order that rotates from round to round.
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
#include "bench/interleave.h"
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

void report(const char* what, const std::vector<double>& v, const char* unit) {
  std::printf("%-28s median %8.3f  p10 %8.3f  p90 %8.3f  min %8.3f  max %8.3f %s\n", what,
              bench::Quantile(v, 0.5), bench::Quantile(v, 0.1), bench::Quantile(v, 0.9),
              bench::Quantile(v, 0), bench::Quantile(v, 1), unit);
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
  bool recording = false;
  std::vector<double> hwm, maxRss, floorHwm;
  auto failed = [](const char* what) {
    std::fprintf(stderr, "%s failed\n", what);
    std::exit(1);
  };
  const std::vector<bench::Contestant> contestants = {
      {"vesk-tui to first frame",
       [&] {
         const ProgramRun p = runProgram(home, binary);
         if (p.ms < 0 || !p.checksPassed) failed("vesk-tui's run");
         if (recording) {
           hwm.push_back(static_cast<double>(p.hwmKiB) / 1024.0);
           maxRss.push_back(static_cast<double>(p.maxRssKiB) / 1024.0);
         }
         return p.ms;
       }},
      {"vesk --version alone",
       [&] {
         const double t = runTool(home);
         if (t < 0) failed("vesk --version");
         return t;
       }},
      {"floor to first frame",
       [&] {
         const ProgramRun f = runProgram(home, STARTUP_FLOOR, false);
         if (f.ms < 0) failed("the floor's run");
         if (recording) floorHwm.push_back(static_cast<double>(f.hwmKiB) / 1024.0);
         return f.ms;
       }},
  };
  bench::Interleave(contestants, warmUp);
  recording = true;
  const bench::Standings s = bench::Interleave(contestants, reps);
  std::printf(
      "%s\n%d rounds after %d warm-up rounds, interleaved in rotating order, 80x24, all six "
      "checks passed in every run\n",
      binary.c_str(), reps, warmUp);
  if (items > 0) {
    std::printf("profile: %ld generated items, %.2f MiB\n", items,
                static_cast<double>(profile.size()) / (1024.0 * 1024.0));
  }
  bench::PrintMedians(s);
  bench::PrintRatio(s, 0, 1);
  bench::PrintRatio(s, 0, 2);
  std::printf("  targets: the first ratio under 2, the second at most 1.1\n");
  report("VmHWM at first frame", hwm, "MiB");
  report("ru_maxrss of exited child", maxRss, "MiB");
  std::printf("%-28s %8.3f MiB (target < 8)\n", "largest VmHWM", bench::Quantile(hwm, 1));
  report("floor's VmHWM", floorHwm, "MiB");
  if (items > 0) {
    const double fileMiB = static_cast<double>(profile.size()) / (1024.0 * 1024.0);
    std::printf("%-28s %8.3f  (target <= 2)\n", "VmHWM / file, median",
                bench::Quantile(hwm, 0.5) / fileMiB);
  }
  return 0;
}
