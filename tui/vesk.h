// The sandbox tool "vesk": finding it on the search path, asking its version and having it
// validate the profile. Every call of the tool goes through here.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "runtime/error.h"

namespace tui {

/// The path that the search path resolves "vesk" to, or nothing when it is not there.
std::optional<std::string> FindVesk();

/// How long the version query may take before the tool is killed and shows no version.
inline constexpr std::chrono::milliseconds versionQueryBound{3000};

/// The sandbox tool's trimmed "--version" output, or "" on any failure.
std::string getVeskVersion();

/// What the check shows of the version query of the tool at veskPath: its trimmed output,
/// "(version query timed out after 3 s)" when the tool did not answer within
/// versionQueryBound, or "" on any other failure (and for a relative path, never run).
std::string VeskVersionDetail(const std::string& veskPath);

/// The trimmed "--version" output of the tool at veskPath, or "" on any failure, on
/// timeout, and for a relative path (found through an empty or relative PATH entry),
/// which is never run.
std::string VeskVersionAt(const std::string& veskPath);

/// The outcome of "vesk profile validate scrivlet-velmora".
struct ValidationRun {
  std::string output;  // combined output, trimmed
  rt::MaybeError err;  // none only for exit status 0
};

/// How long the validation may take before the tool is sent SIGTERM (and SIGKILL to its
/// process group 2 s later).
inline constexpr std::chrono::milliseconds validationBound{60000};

/// Runs the validation and waits for it, at most bound; never throws. A validation timed
/// out fails with "timed out after 60 s", which is also the first line of its output (what
/// the tool wrote before follows it).
ValidationRun RunValidation(std::chrono::milliseconds bound = validationBound);

}  // namespace tui
