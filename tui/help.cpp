#include "tui/help.h"

#include <algorithm>
#include <array>
#include <utility>

#include "runtime/fit.h"
#include "runtime/text.h"
#include "runtime/width.h"
#include "tui/keymap.h"
#include "tui/styles.h"

namespace tui {
namespace {

// The cells of the frame and its padding on each side: "│ " and " │".
constexpr int frameCells = 4;
// The rows of the frame's top and bottom edges and of the closing line.
constexpr int fixedRows = 3;
// The key column's width where the screen leaves room for it.
constexpr int keyColumn = 20;

// Appends the help of the bindings of table shown at place (whose action keep takes).
template <class Table, class... Keep>
void appendHelp(std::vector<HelpEntry>& out, const Table& table, unsigned place, Keep... keep) {
  std::vector<rt::KeyHelp> lines;
  rt::AppendHelp(lines, table, place, keep...);
  for (rt::KeyHelp& line : lines)
    out.push_back({std::move(line.keys), std::move(line.what)});
}

// Appends line broken at spaces into lines of at most width cells.
void wrapInto(std::vector<std::string>& out, std::string_view line, int width, int indent) {
  for (std::string& piece : rt::WrapAtSpaces(line, width, indent))
    out.push_back(std::move(piece));
}

}  // namespace

std::vector<HelpEntry> DashboardHelp(const DashboardModel& dashboard) {
  std::vector<HelpEntry> entries = {{"", "Keys on the Dashboard"}};
  appendHelp(entries, dashboardBindings, ~0U);
  appendHelp(entries, globalBindings, shownOnDashboard);
  entries.push_back({"", ""});
  entries.push_back({"", "The checks"});
  for (const CheckResult& check : dashboard.checks) {
    const bool ok = check.Status == StatusOK;
    entries.push_back({"", std::string(ok ? rt::Glyph("✓", "v") : rt::Glyph("✗", "x")) + " " +
                               check.Label + ": " + check.Detail});
    const std::string_view fix = FixAdvice(check.Label);
    if (!ok && !fix.empty()) entries.push_back({"", "  to fix: " + std::string(fix)});
  }
  return entries;
}

std::vector<HelpEntry> EditorHelp(const EditorModel& editor) {
  std::vector<HelpEntry> entries = {{"", "Keys on the Editor tab"}};
  const unsigned place = shownAlways | (editor.subTab == tabNetwork ? shownOnNetwork : 0U) |
                         (editor.draft ? shownWithDraft : 0U);
  appendHelp(entries, editorBindings, place);
  appendHelp(entries, globalBindings, shownOnEditor, [](GlobalKey k) { return k == keySave; });
  if (editor.subTab == tabEnv) {
    entries.push_back(
        {"", "  A Set Vars item is written NAME=value; enter refuses any other text,"});
    entries.push_back({"", "  and one from elsewhere without \"=\" is marked: it is not written."});
  }
  entries.push_back({"", "  A dim note beside an item says what it points at here: a command"});
  entries.push_back({"", "  \"not on PATH\", a path \"missing\", \"not a host name\", \"not a"});
  entries.push_back({"", "  variable name\". Notes never change an item or a save."});
  entries.push_back({"", "  A save keeps the file it replaces in ~/.local/state/vesk-tui/backups"});
  entries.push_back({"", "  (the newest 10), and does not replace one another program changed"});
  entries.push_back({"", "  until you save again."});
  entries.push_back({"", "  What fails says why: \"Save failed: \", \"Changes: \" in the d view,"});
  entries.push_back({"", "  or \"Failed: \" for anything else."});
  appendHelp(entries, globalBindings, shownOnEditor, [](GlobalKey k) { return k != keySave; });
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
  int last = scroll + shown;
  // While lines are below, the last row says how many, in place of one of them.
  const bool more = last < count && shown > 1;
  if (more) --last;
  std::string closing;
  rt::AppendHints(closing, helpBindings, ~0U, "  ");
  // The box is as wide as the widest of all its lines, so that it keeps its width as it
  // scrolls: the first line shown is filled out to that width.
  int widest = rt::CellWidth(closing);
  for (const std::string& line : lines)
    widest = std::max(widest, rt::CellWidth(line));
  std::string body;
  for (int i = scroll; i < last; ++i) {
    const std::string& line = lines[static_cast<size_t>(i)];
    body += line;
    if (i == scroll) body += std::string(static_cast<size_t>(widest - rt::CellWidth(line)), ' ');
    body += "\n";
  }
  if (more) body += helpStyle.Render(rt::MoreBelow(count - last)) + "\n";
  body += helpStyle.Render(closing);
  return boxStyle.Render(body);
}

namespace {

// The help of a top-level key that has a place of its own (one row).
HelpEntry globalHelp(GlobalKey key) {
  for (const rt::Binding<GlobalKey>& b : globalBindings) {
    if (b.action == key) return {rt::KeysText(b), b.help};
  }
  return {};
}

}  // namespace

HelpEntry PutBackHelp() {
  return globalHelp(keyPutBack);
}

HelpEntry LoadHelp() {
  return globalHelp(keyLoad);
}

}  // namespace tui
