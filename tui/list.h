// An editable, titled list of texts: browse, add, edit, remove.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "runtime/message.h"
#include "runtime/textinput.h"
#include "tui/textlist.h"

namespace tui {

/// What keys currently do in a list.
enum listMode : std::int64_t {
  listBrowse = 0,
  listAdding = 1,
  listEditing = 2,
};

/// One titled list with its own text input.
struct EditableList {
  std::string title;
  TextList items;
  std::int64_t cursor = 0;
  listMode mode = listBrowse;
  rt::TextInput input;

  /// Handles one Msg; returns the new list and at most one Command.
  std::pair<EditableList, rt::Cmd> Update(const rt::Msg& msg) const;
  /// The framed list.
  std::string View() const;
  /// True while the list takes input (adding or editing).
  bool IsEditing() const { return mode != listBrowse; }
  /// The items as they stand.
  const TextList& Items() const { return items; }
};

/// A browsing list with the given title and items (absent stays absent).
EditableList NewEditableList(std::string title, TextList items);

}  // namespace tui
