// Runs a command line, a tool wrapped around vesk-tui such as a profiler, in the throwaway
// home and 80x24 pseudo-terminal of startup_bench until the first frame is drawn, lets it
// go on for WAIT milliseconds (the start's work that ends after the first frame: the
// profile's read, the checks), then ends it with SIGTERM. scripts/startup-order.sh runs
// it under callgrind to list the functions the start runs.
//
//   startup_trace WAIT PROGRAM [ARGS...]
//
// PROGRAM is a path; exits 1 when no first frame came within a minute.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/installed_home.h"
#include "bench/pty_session.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s WAIT PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  const int waitMs = std::atoi(argv[1]);
  const std::vector<std::string> command(argv + 2, argv + argc);
  const bench::InstalledHome home;
  bench::PtySession pty(80, 24);
  if (!pty.Start(command, home.Env(), home.WorkDir())) return 1;
  const auto firstFrame = [&] { return pty.Shows("  q:quit  Tab:switch tabs"); };
  if (!pty.WaitUntil(firstFrame, std::chrono::minutes(1))) {
    std::fprintf(stderr, "no first frame:\n%s", pty.Dump().c_str());
    return 1;
  }
  // Keeps reading the terminal meanwhile, so that the program never waits on its output.
  pty.WaitUntil([] { return false; }, std::chrono::milliseconds(waitMs));
  pty.Stop();
  return 0;
}
