#include "tui/dashboard.h"

#include <algorithm>
#include <array>

#include "runtime/elide.h"
#include "runtime/fit.h"
#include "runtime/process.h"
#include "runtime/suspend.h"
#include "runtime/text.h"
#include "runtime/width.h"
#include "tui/keymap.h"
#include "tui/styles.h"
#include "tui/vesk.h"

namespace tui {
namespace {

constexpr const char* refreshingText = "Refreshing...";

constexpr std::array<const char*, 3> actionLabels = {
    "Launch scrivlet in sandbox",
    "Validate profile",
    "Refresh checks",
};

// Text from outside the program (paths, tool output, error texts) drawn so that it
// cannot act on the terminal; its line breaks stay.
std::string safe(const std::string& text) {
  return rt::ShowControls(text, true);
}

// The output line as the screen can hold it: with more lines than room, the first of
// them and a last line that counts the rest, so the help line below stays on screen.
std::string outputPart(const std::string& text, int room, int cols) {
  if (room <= 0) return rt::ShownLines(text, 0, cols);
  const std::string_view lines = rt::FirstLines(text, static_cast<size_t>(room) + 1);
  const int shown = rt::CountLines(lines);
  if (shown <= room) return rt::ShownLines(text, room, cols);
  const int kept = room - 1;
  const auto hidden = static_cast<std::int64_t>(rt::CountLines(text)) - kept;
  std::string part = kept > 0 ? rt::ShownLines(text, kept, cols) + "\n" : std::string();
  return part + rt::ShownText(std::string(rt::Glyph("…", "...")) + " " + std::to_string(hidden) +
                                  " more lines",
                              cols);
}

// The hint line's keys: the Dashboard's own, then the top level's shown on it, as many as
// fit in cols cells (0: all).
std::string hintLine(int cols) {
  std::vector<std::string> hints;
  rt::AppendHintPieces(hints, dashboardBindings, ~0U);
  rt::AppendHintPieces(hints, globalBindings, shownOnDashboard);
  return rt::FitPieces(hints, "  ", "  ", cols);
}

// A check's detail, made safe, as room cells after its label show it (0: no bound): a path
// in it loses directories from its middle, so that its end (the file's name, its date)
// stays; the further lines of a detail told on several are each cut to the cols of the
// screen.
std::string shownDetail(const std::string& detail, int room, int cols) {
  const std::string text = safe(detail);
  if (cols <= 0) return text;
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    const std::string_view line = std::string_view(text).substr(start, end - start);
    out += start == 0 ? rt::ElidePath(line, std::max(room, 1)) : rt::ElideEnd(line, cols);
    if (end == std::string::npos) return out;
    out += '\n';
    start = end + 1;
  }
}

std::string checkLine(const CheckResult& check, int cols = 0) {
  const std::string mark = check.Status == StatusOK ? checkOKStyle.Render(rt::Glyph("✓", "v"))
                                                    : checkFailStyle.Render(rt::Glyph("✗", "x"));
  const std::string front = "  " + mark + "  " + labelStyle.Render(safe(check.Label)) + "  ";
  return front + detailStyle.Render(shownDetail(check.Detail, cols - rt::CellWidth(front), cols)) +
         "\n";
}

}  // namespace

DashboardModel NewDashboardModel(std::vector<CheckResult> checks) {
  DashboardModel m;
  m.checks = std::move(checks);
  return m;
}

rt::Cmd DashboardModel::UpdateInPlace(const rt::Msg& msg) {
  if (const auto* key = rt::MsgAs<rt::KeyEvent>(msg)) {
    const std::optional<DashboardKey> action = rt::ActionOf(dashboardBindings, key->key);
    if (!action) return nullptr;
    switch (*action) {
      case dashDown:
        if (cursor < maxCursor) ++cursor;
        break;
      case dashUp:
        if (cursor > 0) --cursor;
        break;
      case dashLaunch:
        if (cursor == 0) return launchScrivletCmd();
        break;
      case dashValidate:
        if (cursor == 1) return validateProfileCmd();
        break;
      case dashRefresh:
        output = refreshingText;
        return RefreshChecksCmd();
    }
  } else if (const auto* done = rt::MsgAs<checksDoneMsg>(msg)) {
    checks = done->results;
    // The refresh is over; an outcome of another action stays.
    if (output == refreshingText) output.clear();
  } else if (const auto* launched = rt::MsgAs<launchResultMsg>(msg)) {
    output =
        launched->err ? "Launch failed: " + launched->err->message : "scrivlet exited normally";
  } else if (const auto* validated = rt::MsgAs<validateResultMsg>(msg)) {
    // A failed validation shows what the tool said, not the exit status.
    output = (validated->err ? "Validation: " : "Validation OK: ") + validated->output;
  }
  return nullptr;
}

std::string DashboardModel::View(int maxRows, int maxCols) const {
  std::string out = "Dashboard\n\n";
  for (const CheckResult& check : checks)
    out += checkLine(check, maxCols);
  out += "\n";
  for (size_t i = 0; i < actionLabels.size(); ++i) {
    const bool current = static_cast<std::int64_t>(i) == cursor;
    out += (current ? cursorStyle.Render("> ") : std::string("  ")) + actionLabels[i] + "\n";
  }
  if (!output.empty()) {
    // Lines the screen has left for the output: after the lines above it and its blank
    // line, before the blank line and the help line below it (0: no bound). On a short
    // screen the heading and the checks give way (the body keeps the cursor's action), so
    // that the output's first line and the count of the rest are shown where they fit.
    const int above = rt::CountLines(out) - 1;
    const int belowActions = maxRows - static_cast<int>(actionLabels.size()) - 3;
    const int room =
        maxRows > 0 ? std::max({maxRows - above - 3, std::min(belowActions, 2), 1}) : 0;
    out += "\n" + detailStyle.Render(outputPart(output, room, maxCols));
  }
  out += "\n\n" + helpStyle.Render(hintLine(maxCols));
  return out;
}

int DashboardModel::CursorLine() const {
  int line = 2;  // the heading and a blank line
  for (const CheckResult& check : checks)
    line += rt::CountLines(checkLine(check)) - 1;
  return line + 1 + static_cast<int>(cursor);  // a blank line, then the actions
}

rt::Cmd launchScrivletCmd() {
  // The wrapper runs as its own path: no search-path lookup, no arguments.
  return rt::SuspendAndRun(rt::ChildSpec{WrapperPath(), {}},
                           [](rt::MaybeError err) { return rt::Msg(launchResultMsg{err}); });
}

rt::Cmd validateProfileCmd() {
  return rt::ChildCmd([] {
    ValidationRun run = RunValidation();
    return rt::Msg(validateResultMsg{std::move(run.output), std::move(run.err)});
  });
}

rt::Cmd RefreshChecksCmd() {
  // The checks ask the tool its version.
  return rt::ChildCmd([] { return rt::Msg(checksDoneMsg{RunChecks()}); });
}

}  // namespace tui
