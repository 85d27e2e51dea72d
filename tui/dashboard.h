// The Dashboard tab: the checks, and the launch, validate and refresh actions.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/message.h"
#include "runtime/update.h"
#include "tui/checks.h"

namespace tui {

/// The refresh command's result.
struct checksDoneMsg {
  std::vector<CheckResult> results;
};

/// The launch's outcome, after the wrapper has ended.
struct launchResultMsg {
  rt::MaybeError err;
};

/// The validation's trimmed combined output and its failure, if any.
struct validateResultMsg {
  std::string output;
  rt::MaybeError err;
};

/// The state of the Dashboard tab.
struct DashboardModel : rt::InPlaceModel<DashboardModel> {
  std::vector<CheckResult> checks;
  std::int64_t cursor = 0;
  std::int64_t maxCursor = 2;
  std::string output;

  /// Handles one Msg, applied to this model itself; returns at most one Command. Update
  /// (from InPlaceModel) is the same step as a value.
  rt::Cmd UpdateInPlace(const rt::Msg& msg);
  /// The tab's screen text. Given the rows it may take and the columns (0 for unknown),
  /// the output is drawn only as far as they reach: an output with more lines than the
  /// rows leave shows its first lines and a count of the rest, so the help line stays.
  std::string View(int maxRows = 0, int maxCols = 0) const;
  /// The line of View (counted from 0) that holds the cursor's action.
  int CursorLine() const;
};

/// A dashboard showing checks, cursor on the first action, no output line.
DashboardModel NewDashboardModel(std::vector<CheckResult> checks);

/// Hands the terminal to the wrapper; yields launchResultMsg.
rt::Cmd launchScrivletCmd();
/// Runs the profile validation off the UI thread, on the children's workers; yields
/// validateResultMsg.
rt::Cmd validateProfileCmd();
/// Runs the checks off the UI thread, on the children's workers; yields checksDoneMsg.
rt::Cmd RefreshChecksCmd();

}  // namespace tui
