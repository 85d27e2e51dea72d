// The command line: the few arguments every command answers, read before anything else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tui {

/// What a start with these arguments does.
struct CliOutcome {
  bool run = false;    // true: no arguments, start the full-screen program
  int status = 0;      // the exit status when not run
  std::string out;     // text for standard output when not run
  std::string err;     // text for standard error when not run
  bool check = false;  // true: print the installation checks instead of running
  bool json = false;   // with check: as one JSON array
};

/// Reads the arguments after the program name: none, or "--" alone, runs the program;
/// "--help"/"-h" prints the usage and "--version"/"-V" the version, each exiting 0;
/// "--check" (with "--json" for JSON) asks for the installation checks, and the first of
/// these three that is given decides; "--json" without "--check", anything else, and any
/// argument after "--", is refused with exit status 2. Pure: it runs, probes and prints
/// nothing.
CliOutcome ReadArgs(const std::vector<std::string_view>& args);

/// Writes a not-run outcome's texts to outFd and errFd and gives its exit status; when the
/// write to outFd fails, "vesk-tui: write error: <reason>" goes to errFd and the status
/// is 1.
int WriteOutcome(const CliOutcome& outcome, int outFd, int errFd);

/// "vesk-tui <version>" and a line feed.
std::string VersionText();

/// The keys of every context, a line for each binding under a heading for each context,
/// as "--help" lists them: built from the tables of tui/keymap.h.
std::string KeysParagraph();

/// The usage that "--help" prints.
std::string UsageText();

}  // namespace tui
