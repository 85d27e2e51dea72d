#include "tui/list.h"

namespace tui {

// Placeholders until the list lands.
EditableList NewEditableList(std::string title, TextList items) {
  EditableList l;
  l.title = std::move(title);
  l.items = std::move(items);
  return l;
}
std::pair<EditableList, rt::Cmd> EditableList::Update(const rt::Msg&) const {
  return {*this, nullptr};
}
std::string EditableList::View() const { return title; }

}  // namespace tui
