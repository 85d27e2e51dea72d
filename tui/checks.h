// The installation checks: what running the agent inside the sandbox needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tui {

/// The outcome of one check.
enum CheckStatus : std::int64_t {
  StatusUnknown = 0,
  StatusOK = 1,
  StatusFail = 2,
};

/// One check's fixed label, outcome and what was found (or why it failed).
struct CheckResult {
  std::string Label;
  CheckStatus Status = StatusUnknown;
  std::string Detail;
  bool operator==(const CheckResult&) const = default;
};

/// Runs the six checks in order (five when HOME is unset); never fails.
std::vector<CheckResult> RunChecks();

/// The first "scrivlet" or "scrivlet.exe" file on PATH that is not the wrapper, or "".
std::string findRealScrivlet(const std::string& wrapperPath);

/// The advice for a failing check, by its label; empty for a label it does not know.
std::string_view FixAdvice(std::string_view checkLabel);

/// $HOME/.local/bin/scrivlet, or ".local/bin/scrivlet" without a home directory.
std::string WrapperPath();

}  // namespace tui
