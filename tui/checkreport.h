// The installation checks written for a script or a tool instead of a screen ("--check").
#pragma once

#include <string>
#include <vector>

#include "tui/checks.h"

namespace tui {

/// A line for each check, "✓ label  detail" ("v" and "x" for the marks in the ASCII glyph
/// set), the lines after the first of a detail indented by four spaces; a failing check
/// followed by "  to fix: " and its advice. Outside text is shown safe as on the screen.
std::string CheckReportText(const std::vector<CheckResult>& checks);

/// One JSON array with an object for each check, in order: "label", "status" ("ok" or
/// "fail"), "detail" (shown safe as on the screen) and "fix" ("" for a passing check).
std::string CheckReportJson(const std::vector<CheckResult>& checks);

/// 0 when every check passed, else 1.
int CheckExitStatus(const std::vector<CheckResult>& checks);

}  // namespace tui
