// Every key of the program, one table for each context in which keys mean something: the
// top level, the Dashboard, the Editor while browsing, a list's input, the search query,
// the help panel and the changes view. The code that handles a context asks its table what
// a key does; the help panel, the hint lines and --help are built from the same rows.
#pragma once

#include <array>

#include "runtime/bindings.h"

namespace tui {

// ---------------------------------------------------------------------------------------
// The top level: the keys the model takes before any tab sees them.

/// What a top-level key does.
enum GlobalKey {
  keyForceQuit,
  keyQuit,
  keySave,
  keySwitchTab,
  keyHelp,
  keyPutBack,
  keySuspend,
  keyLoad,
};

/// Where a top-level binding's texts are shown: the help and hint line of each tab, and the
/// screen's bottom line. A hint line ends in the last hint of its places ("?:help"), which
/// is shown whatever the width.
enum GlobalPlace : unsigned {
  shownOnDashboard = 1,
  shownOnEditor = 2,
  shownOnBottom = 4,
  shownWhenInterrupted = 8,  // while the previous bytes of an interrupted save can be put back
  shownWhenReadable = 16,    // while a profile that could not be read can be read now
};

/// The top-level keys. Saving works on the Editor tab, and on the Dashboard while there are
/// unsaved changes (else its "s" is the Dashboard's, which has none). While the Editor takes
/// text only the keys that type nothing are top-level (ctrl+z among them): every printable
/// key is text. A key has a row for each place that tells of it in its own words.
inline constexpr std::array<rt::Binding<GlobalKey>, 16> globalBindings = {{
    // clang-format off
    {{"s"}, keySave, "save and validate (while typing an item: ctrl+s)", ", ", "s/ctrl+s:save", shownOnEditor},
    {{"ctrl+s"}, keySave, nullptr, ", ", nullptr, shownOnEditor},
    {{"tab"}, keySwitchTab, "the Editor tab", ", ", "Tab:editor", shownOnDashboard},
    {{"tab"}, keySwitchTab, "the Dashboard tab", ", ", "Tab:dashboard", shownOnEditor},
    {{"s"}, keySave, "save and validate the unsaved changes", ", ", nullptr, shownOnDashboard},
    {{"ctrl+s"}, keySave, nullptr, ", ", nullptr, shownOnDashboard},
    {{"q"}, keyQuit, "quit (warns about unsaved changes)", ", ", nullptr, shownOnDashboard | shownOnEditor},
    {{"ctrl+c"}, keyQuit, nullptr, ", ", nullptr, shownOnDashboard | shownOnEditor},
    {{"Q"}, keyForceQuit, "quit at once", ", ", nullptr, shownOnDashboard | shownOnEditor},
    {{"?"}, keyHelp, "this help", ", ", "?:help", shownOnDashboard | shownOnEditor},
    {{"ctrl+z"}, keySuspend, "suspend to the shell (fg comes back)", ", ", nullptr, shownOnDashboard | shownOnEditor},
    {{"q"}, keyQuit, nullptr, ", ", "q:quit", shownOnBottom},
    {{"tab"}, keySwitchTab, nullptr, ", ", "Tab:switch tabs", shownOnBottom},
    {{"?"}, keyHelp, nullptr, ", ", "?:help", shownOnBottom},
    {{"P"}, keyPutBack, "put back the profile's previous bytes: the last save was cut short", ", ", nullptr, shownWhenInterrupted},
    {{"L"}, keyLoad, "load the profile, which could not be read before and can be now", ", ", nullptr, shownWhenReadable},
    // clang-format on
}};

// ---------------------------------------------------------------------------------------
// The Dashboard.

/// What a Dashboard key does.
enum DashboardKey {
  dashDown,
  dashUp,
  dashLaunch,
  dashValidate,
  dashRefresh,
};

/// The Dashboard's keys; launching and validating work with the cursor on their action.
inline constexpr std::array<rt::Binding<DashboardKey>, 5> dashboardBindings = {{
    // clang-format off
    {{"j", "down"}, dashDown, "move between the actions"},
    {{"k", "up"}, dashUp, nullptr},
    {{"l"}, dashLaunch, "on Launch: run scrivlet in the sandbox", ", ", "l:launch"},
    {{"v"}, dashValidate, "on Validate: validate the profile (given up after 60 s)", ", ", "v:validate"},
    {{"r"}, dashRefresh, "run the checks again", ", ", "r:refresh"},
    // clang-format on
}};

// ---------------------------------------------------------------------------------------
// The Editor while no text is typed: its own keys and the current list's.

/// What an Editor key does.
enum EditorKey {
  editCommandsTab,  // the four sub-tabs, in editorTab order
  editFilesystemTab,
  editNetworkTab,
  editEnvironmentTab,
  editPreviousList,
  editNextList,
  editDown,
  editUp,
  editPageDown,
  editPageUp,
  editFirst,
  editLast,
  editAdd,
  editRemove,
  editEdit,
  editBlock,
  editUndo,
  editRedo,
  editSearch,
  editFindNext,
  editFindPrevious,
  editChanges,
  editRestoreDraft,
  editDiscardDraft,
};

/// Where an Editor binding's texts are shown: always, on the Network sub-tab, while an
/// earlier session's draft is on offer.
enum EditorPlace : unsigned {
  shownAlways = 1,
  shownOnNetwork = 2,
  shownWithDraft = 4,
};

/// The Editor's keys while browsing. "d" opens the changes view, which the model draws.
inline constexpr std::array<rt::Binding<EditorKey>, 24> editorBindings = {{
    // clang-format off
    {{"1"}, editCommandsTab, "Commands, Filesystem, Network, Environment", ", ", "1-4:sub-tab"},
    {{"2"}, editFilesystemTab, nullptr, " "},
    {{"3"}, editNetworkTab, nullptr, " "},
    {{"4"}, editEnvironmentTab, nullptr, " "},
    {{"left"}, editPreviousList, "the previous or next list", ", ", "<-/->:switch list"},
    {{"right"}, editNextList, nullptr, " / "},
    {{"j", "down"}, editDown, "move in the list"},
    {{"k", "up"}, editUp, nullptr},
    {{"pgdown"}, editPageDown, "move by a page"},
    {{"pgup"}, editPageUp, nullptr, " / "},
    {{"home", "g"}, editFirst, "the first or the last item"},
    {{"end", "G"}, editLast, nullptr},
    {{"a"}, editAdd, "add an item (pasted lines: an item each)", ", ", "a:add"},
    {{"x", "delete"}, editRemove, "remove the item under the cursor", ", ", "x:remove"},
    {{"enter"}, editEdit, "edit the item under the cursor", ", ", "enter:edit"},
    {{"b"}, editBlock, "block network access on or off", ", ", nullptr, shownOnNetwork},
    {{"u"}, editUndo, "undo / redo the last change"},
    {{"ctrl+r"}, editRedo, nullptr, " / "},
    {{"/"}, editSearch, "search the list; enter jumps, esc cancels"},
    {{"n"}, editFindNext, "the next / previous item found"},
    {{"N"}, editFindPrevious, nullptr, " / "},
    {{"d"}, editChanges, "what the next save changes in the file"},
    {{"R"}, editRestoreDraft, "restore the edits kept from an earlier session", ", ", nullptr, shownWithDraft},
    {{"D"}, editDiscardDraft, "discard those kept edits for good", ", ", nullptr, shownWithDraft},
    // clang-format on
}};

// ---------------------------------------------------------------------------------------
// A list's input, while an item is added or edited. Every other key goes to the text input.

/// What a key does to the item being typed.
enum InputKey {
  inputConfirm,
  inputCancel,
};

/// The keys that end the typing of an item.
inline constexpr std::array<rt::Binding<InputKey>, 2> inputBindings = {{
    // clang-format off
    {{"enter"}, inputConfirm, "keep the item (in Set Vars: NAME=value)", ", ", "enter to confirm"},
    {{"esc"}, inputCancel, "drop it", ", ", "esc to cancel"},
    // clang-format on
}};

// ---------------------------------------------------------------------------------------
// The search query, while it is typed. Every other key goes to the text input.

/// What a key does to the query being typed.
enum SearchKey {
  searchFind,
  searchCancel,
};

/// The keys that end the typing of a query.
inline constexpr std::array<rt::Binding<SearchKey>, 2> searchBindings = {{
    // clang-format off
    {{"enter"}, searchFind, "jump to the first item that holds it"},
    {{"esc"}, searchCancel, "give up"},
    // clang-format on
}};

// ---------------------------------------------------------------------------------------
// The help panel, while it is open. Every other key is ignored.

/// What a key does to the help panel.
enum HelpPanelKey {
  helpClose,
  helpDown,
  helpUp,
  helpForceQuit,
  helpQuit,
  helpSwitchTab,
  helpSave,
};

/// The help panel's keys: its own, and the top-level keys that mean here what they mean
/// everywhere.
inline constexpr std::array<rt::Binding<HelpPanelKey>, 8> helpBindings = {{
    // clang-format off
    {{"?", "esc"}, helpClose, "close the help", ", ", "? or esc to close"},
    {{"j", "down"}, helpDown, "scroll", ", "},
    {{"k", "up"}, helpUp, nullptr},
    {{"Q"}, helpForceQuit, "quit at once"},
    {{"q"}, helpQuit, "quit (warns about unsaved changes)"},
    {{"ctrl+c"}, helpQuit, nullptr},
    {{"tab"}, helpSwitchTab, "close the help and switch tabs"},
    {{"ctrl+s"}, helpSave, "save and validate, as on the tab shown"},
    // clang-format on
}};

// ---------------------------------------------------------------------------------------
// The changes view, while it is open. Every other key is ignored.

/// What a key does to the changes view.
enum ChangesViewKey {
  changesDown,
  changesUp,
  changesPageDown,
  changesPageUp,
  changesClose,
  changesSave,
  changesForceQuit,
  changesQuit,
  changesSwitchTab,
  changesHelp,
};

/// The changes view's keys: its own, and the top-level keys that mean here what they mean
/// everywhere.
inline constexpr std::array<rt::Binding<ChangesViewKey>, 11> changesBindings = {{
    // clang-format off
    {{"j", "down"}, changesDown, "scroll", ", ", "j/k, pgup/pgdown scroll"},
    {{"k", "up"}, changesUp, nullptr},
    {{"pgdown"}, changesPageDown, nullptr},
    {{"pgup"}, changesPageUp, nullptr},
    {{"esc", "d"}, changesClose, "close the view", ", ", "esc or d closes"},
    {{"s", "ctrl+s"}, changesSave, "save and validate", ", ", "s saves"},
    {{"Q"}, changesForceQuit, "quit at once"},
    {{"q"}, changesQuit, "quit (warns about unsaved changes)"},
    {{"ctrl+c"}, changesQuit, nullptr},
    {{"tab"}, changesSwitchTab, "close the view and switch to the Dashboard"},
    {{"?"}, changesHelp, "the help"},
    // clang-format on
}};

}  // namespace tui
