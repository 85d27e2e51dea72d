// The command line: the few arguments every command answers, read before anything else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tui {

/// What a start with these arguments does.
struct CliOutcome {
  bool run = false;  // true: no arguments, start the full-screen program
  int status = 0;    // the exit status when not run
  std::string out;   // text for standard output when not run
  std::string err;   // text for standard error when not run
};

/// Reads the arguments after the program name: none, or "--" alone, runs the program;
/// "--help"/"-h" prints the usage and "--version"/"-V" the version, each exiting 0; anything
/// else, and any argument after "--", is refused with exit status 2. Pure: it runs, probes
/// and prints nothing.
CliOutcome ReadArgs(const std::vector<std::string_view>& args);

/// Writes a not-run outcome's texts to outFd and errFd and gives its exit status; when the
/// write to outFd fails, "vesk-tui: write error: <reason>" goes to errFd and the status
/// is 1.
int WriteOutcome(const CliOutcome& outcome, int outFd, int errFd);

/// "vesk-tui <version>" and a line feed.
std::string VersionText();

/// The usage that "--help" prints.
std::string UsageText();

}  // namespace tui
