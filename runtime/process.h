// Child processes run by path with an argument vector, never through a shell.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.h"

namespace rt {

/// A prepared child: the program's path (run as given, no search-path lookup) and its
/// arguments after the program name. The child inherits environment and working directory.
struct ChildSpec {
  std::string path;
  std::vector<std::string> args;
};

/// The most output a captured run keeps; what comes after it is read and dropped.
inline constexpr size_t maxOutputBytes = size_t{1} << 20;
/// The line that ends an output cut at maxOutputBytes.
inline constexpr std::string_view outputCutNote = "(output cut at 1 MiB)";

/// What a captured run collects.
enum class Capture {
  standardOutput,  // standard output alone; standard error is discarded
  combined,        // standard output and standard error through one pipe, in the order written
};

/// How a captured run is done.
struct RunOptions {
  Capture capture = Capture::standardOutput;
  /// When set, the child's process group is sent SIGTERM once this much time has passed,
  /// and SIGKILL killGrace later unless the child and all that holds its output have ended.
  std::optional<std::chrono::milliseconds> timeout;
  std::chrono::milliseconds killGrace{2000};
};

/// The outcome of a captured run.
struct ProcessResult {
  /// What was captured, untrimmed; when cut, its first maxOutputBytes and then
  /// outputCutNote on a line of its own.
  std::string output;
  /// Failed to start, exited non-zero, killed, or "timed out after 60 s" (in milliseconds
  /// when the timeout is no whole number of seconds); none on status 0.
  MaybeError err;
  bool timedOut = false;
  bool cut = false;  // the child wrote more than maxOutputBytes
};

/// Runs the child with standard input from /dev/null, in a session (and so a process group)
/// of its own with no controlling terminal, so that it can neither be stopped by the
/// terminal nor open it; waits for it (or the timeout), reading its output meanwhile;
/// returns once the child has ended, even if something it started still holds the output
/// open. Once EndRunningChildren has begun, starts nothing and fails. Safe to call from
/// several threads at once. Never throws.
ProcessResult RunProcess(const ChildSpec& child, const RunOptions& options);

/// Sends SIGTERM to the process group of every child that a RunProcess still waits for,
/// so that nothing it started outlives the program; one being started is waited for (at
/// most 200 ms) and included. Async-signal-safe.
void TerminateRunningChildren();

/// The end of the program for its children: from now on RunProcess starts none. Every
/// child still waited for and its process group get SIGTERM, then SIGKILL once every one
/// of them has ended (with all that holds its output) or grace has passed; returns when
/// that is sent. Meanwhile no ended child is reaped, so that its group id stays its own.
void EndRunningChildren(std::chrono::milliseconds grace);

/// The error for a wait status: none for exit status 0, else "exit status N" or
/// "killed by signal N (NAME)".
MaybeError WaitStatusError(int status);

}  // namespace rt
