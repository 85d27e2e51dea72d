// The editor's work beyond the lists' own keys: its lists by number, the history of its
// changes (recorded, undone, redone) and the long-list moves; search is tui/search. Shared
// by editor.cpp and its tests only.
#pragma once

#include <string_view>

#include "runtime/message.h"
#include "tui/editor.h"
#include "tui/keymap.h"

namespace tui {

/// The list with this number (its row in editorLists); a number outside the table reads
/// as the last list.
EditableList& ListByNumber(EditorModel& e, int number);
const EditableList& ListByNumber(const EditorModel& e, int number);

/// Hands a key to the current list and records what it changed in the history, so it can
/// be undone. Returns the list's Command.
rt::Cmd UpdateCurrentListRecorded(EditorModel& e, const rt::Msg& msg);

/// Flips the block switch, recorded.
void ToggleBlockRecorded(EditorModel& e);

/// Undoes the newest change ("u") or redoes the newest undone one ("ctrl+r"); false when
/// there is none.
bool UndoStep(EditorModel& e);
bool RedoStep(EditorModel& e);

/// Puts content in place of the editor's lists and block switch, as one change to undo.
void ApplyContentRecorded(EditorModel& e, EditorContent content);

/// Moves the current list's cursor a page down or up, or to its first or last item; any
/// other action changes nothing.
void MoveCursor(EditorModel& e, EditorKey action);

}  // namespace tui
