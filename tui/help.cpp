#include "tui/help.h"

#include <algorithm>
#include <array>
#include <utility>

#include "runtime/fit.h"
#include "runtime/text.h"
#include "tui/styles.h"

namespace tui {
namespace {

constexpr std::string_view closingLine = "? or esc to close";

// The cells of the frame and its padding on each side: "│ " and " │".
constexpr int frameCells = 4;
// The rows of the frame's top and bottom edges and of the closing line.
constexpr int fixedRows = 3;
// The key column's width where the screen leaves room for it.
constexpr int keyColumn = 20;

struct CheckAdvice {
  std::string_view label;
  std::string_view fix;
};

// The same advice as the README's table of checks.
constexpr std::array<CheckAdvice, 6> advice = {{
    {"vesk installed", "install the sandbox tool, or add its directory to PATH"},
    {"profile installed",
     "save once from the Editor tab (the directory must exist) or create the profile with the "
     "tool"},
    {"wrapper installed", "install the launcher wrapper at ~/.local/bin/scrivlet"},
    {"wrapper first on PATH",
     "put ~/.local/bin (spelled out, not ~) before any other directory holding a scrivlet"},
    {"scrivlet binary", "install the agent itself and add its directory to PATH"},
    {"velmora credentials", "log in with the agent, or create the directory ~/.velmora"},
}};

// Appends line broken at spaces into lines of at most width cells.
void wrapInto(std::vector<std::string>& out, std::string_view line, int width, int indent) {
  for (std::string& piece : rt::WrapAtSpaces(line, width, indent))
    out.push_back(std::move(piece));
}

}  // namespace

std::string_view FixAdvice(std::string_view checkLabel) {
  for (const CheckAdvice& a : advice) {
    if (a.label == checkLabel) return a.fix;
  }
  return {};
}

std::vector<HelpEntry> DashboardHelp(const DashboardModel& dashboard) {
  std::vector<HelpEntry> entries = {
      {"", "Keys on the Dashboard"},
      {"j / down, k / up", "move between the actions"},
      {"l", "on Launch: run scrivlet in the sandbox"},
      {"v", "on Validate: validate the profile (given up after 60 s)"},
      {"r", "run the checks again"},
      {"tab", "the Editor tab"},
      {"q, ctrl+c", "quit (warns about unsaved changes)"},
      {"Q", "quit at once"},
      {"?", "this help"},
      {"", ""},
      {"", "The checks"},
  };
  for (const CheckResult& check : dashboard.checks) {
    const bool ok = check.Status == StatusOK;
    entries.push_back({"", std::string(ok ? "✓ " : "✗ ") + check.Label + ": " + check.Detail});
    const std::string_view fix = FixAdvice(check.Label);
    if (!ok && !fix.empty()) entries.push_back({"", "  to fix: " + std::string(fix)});
  }
  return entries;
}

std::vector<HelpEntry> EditorHelp(const EditorModel& editor) {
  std::vector<HelpEntry> entries = {
      {"", "Keys on the Editor tab"},
      {"1 2 3 4", "Commands, Filesystem, Network, Environment"},
      {"left / right", "the previous or next list"},
      {"j / down, k / up", "move in the list"},
      {"pgdown / pgup", "move by a page"},
      {"home / g, end / G", "the first or the last item"},
      {"a", "add an item (pasted lines: an item each)"},
      {"enter", "edit the item under the cursor"},
      {"x / delete", "remove the item under the cursor"},
  };
  if (editor.subTab == tabNetwork) entries.push_back({"b", "block network access on or off"});
  entries.push_back({"u / ctrl+r", "undo / redo the last change"});
  entries.push_back({"/", "search the list; enter jumps, esc cancels"});
  entries.push_back({"n / N", "the next / previous item found"});
  entries.push_back({"d", "what the next save changes in the file"});
  if (editor.draft) {
    entries.push_back({"R", "restore the edits kept from an earlier session"});
    entries.push_back({"D", "discard those kept edits for good"});
  }
  entries.push_back({"s, ctrl+s", "save and validate (while typing an item: ctrl+s)"});
  entries.push_back({"", "  A save keeps the file it replaces in ~/.local/state/vesk-tui/backups"});
  entries.push_back({"", "  (the newest 10), and does not replace one another program changed"});
  entries.push_back({"", "  until you save again."});
  entries.push_back({"", "  What fails says why: \"Save failed: \", \"Changes: \" in the d view,"});
  entries.push_back({"", "  or \"Failed: \" for anything else."});
  entries.push_back({"tab", "the Dashboard tab"});
  entries.push_back({"q, ctrl+c", "quit (warns about unsaved changes)"});
  entries.push_back({"Q", "quit at once"});
  entries.push_back({"?", "this help"});
  return entries;
}

std::vector<std::string> HelpLines(const std::vector<HelpEntry>& entries, int cols) {
  const int width = cols > 0 ? std::max(cols - frameCells, 1) : 0;
  // On a narrow screen the key stands on a line of its own, its text indented below it.
  const bool column = width == 0 || width >= 2 * keyColumn;
  std::vector<std::string> lines;
  for (const HelpEntry& entry : entries) {
    const std::string what = rt::ShowControls(entry.what, true);
    if (entry.key.empty()) {
      size_t start = 0;
      for (;;) {  // outside text in a detail may hold line breaks
        const size_t end = what.find('\n', start);
        wrapInto(lines, std::string_view(what).substr(start, end - start), width, 4);
        if (end == std::string::npos) break;
        start = end + 1;
      }
      continue;
    }
    if (column) {
      std::string key = entry.key;
      key.resize(std::max<size_t>(key.size() + 1, keyColumn), ' ');
      wrapInto(lines, key + what, width, keyColumn);
    } else {
      wrapInto(lines, entry.key, width, 2);
      wrapInto(lines, "  " + what, width, 2);
    }
  }
  return lines;
}

int MaxHelpScroll(int lineCount, int rows) {
  if (rows <= 0) return 0;
  return std::max(0, lineCount - std::max(rows - fixedRows, 1));
}

std::string HelpPanel(const std::vector<std::string>& lines, int scroll, int rows) {
  const auto count = static_cast<int>(lines.size());
  scroll = std::clamp(scroll, 0, MaxHelpScroll(count, rows));
  const int shown = rows > 0 ? std::min(count - scroll, std::max(rows - fixedRows, 1)) : count;
  std::string body;
  for (int i = scroll; i < scroll + shown; ++i)
    body += lines[static_cast<size_t>(i)] + "\n";
  body += helpStyle.Render(std::string(closingLine));
  return boxStyle.Render(body);
}

HelpEntry PutBackHelp() {
  return {"P", "put back the profile's previous bytes: the last save was cut short"};
}

}  // namespace tui
