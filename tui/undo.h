// The editor's undo and redo history: each step holds what one change replaced, so that
// applying it puts the editor back and yields the step that goes the other way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tui/editor_lists.h"

namespace tui {

/// One change to undo or redo, with the place it was made.
struct EditStep {
  enum Kind : std::int8_t {
    stepInsert,   // put text back at index
    stepRemove,   // take the item at index out (and leave the list absent if makeAbsent)
    stepReplace,  // put text in place of the item at index
    stepBlock,    // flip the block switch
    stepContent,  // put content in place of everything
  };
  Kind kind = stepInsert;
  // The list the change was made on, by its row in editorLists: the editor shows that list
  // (its sub-tab and index) once the step is applied.
  int list = 0;
  std::int64_t index = 0;
  std::int64_t cursor = 0;  // where the list's cursor goes once the step is applied
  std::string text;
  bool makeAbsent = false;
  EditorContent content;  // stepContent only
};

/// The steps that undo the changes made so far, newest last, and those that redo the
/// changes undone since the last new change.
struct UndoHistory {
  std::vector<EditStep> undo;
  std::vector<EditStep> redo;
  /// Counts the changes made, undone and redone: it moves whenever the content does.
  std::uint64_t changes = 0;

  /// Records the step that undoes a new change; the changes undone before can no longer
  /// be redone.
  void Record(EditStep step) {
    undo.push_back(std::move(step));
    redo.clear();
    ++changes;
  }
};

}  // namespace tui
