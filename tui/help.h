// The help panel ("?"): the keys that work in the tab shown, and on the Dashboard how to
// fix each failing check and every check's whole detail.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tui/dashboard.h"
#include "tui/editor.h"

namespace tui {

/// The help panel's state: open or not, and how many lines it is scrolled down.
struct HelpOverlay {
  bool open = false;
  int scroll = 0;
};

/// One line of help: a key (or keys) and what it does; an empty key for a heading or a
/// line of text.
struct HelpEntry {
  std::string key;
  std::string what;
};

/// The Dashboard's help: its keys, then each check with its whole detail and, when it
/// fails, how to fix it.
std::vector<HelpEntry> DashboardHelp(const DashboardModel& dashboard);

/// The Editor's help for its state: the keys that work on the sub-tab shown.
std::vector<HelpEntry> EditorHelp(const EditorModel& editor);

/// The help of "P", on either tab while a start's interrupted rewrite can be put back.
HelpEntry PutBackHelp();

/// The help of "L", on either tab while a profile that could not be read can be now.
HelpEntry LoadHelp();

/// The entries as lines wrapped to cols cells (0: unbounded), keys in a column of their own.
std::vector<std::string> HelpLines(const std::vector<HelpEntry>& entries, int cols);

/// The furthest the panel can be scrolled for lines in a body of rows (0: unbounded).
int MaxHelpScroll(int lineCount, int rows);

/// The framed panel, as wide as the widest of all the lines: lines from scroll on, as many
/// as rows leave (0: all of them), the last of them "↓ N more" while lines are below, then
/// the closing line "? or esc to close". The lines are wrapped by HelpLines to the width.
std::string HelpPanel(const std::vector<std::string>& lines, int scroll, int rows);

}  // namespace tui
