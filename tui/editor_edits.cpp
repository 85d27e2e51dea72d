#include "tui/editor_edits.h"

#include <algorithm>
#include <utility>

namespace tui {
namespace {

std::int64_t itemCount(const EditableList& l) {
  return l.items ? static_cast<std::int64_t>(l.items->size()) : 0;
}

void keepCursorInside(EditableList& l) {
  l.cursor = std::clamp<std::int64_t>(l.cursor, 0, std::max<std::int64_t>(0, itemCount(l) - 1));
}

// Applies step to the editor and returns the step that takes it back. The editor shows the
// place of the change afterwards, the cursor where the step says.
EditStep apply(EditorModel& e, EditStep step) {
  const EditorList& row =
      editorLists[static_cast<size_t>(std::clamp(step.list, 0, editorListCount - 1))];
  e.subTab = row.tab;
  e.listIdx = row.index;
  EditStep back = step;
  if (step.kind == EditStep::stepBlock) {
    e.netBlock = !e.netBlock;
    return back;
  }
  if (step.kind == EditStep::stepContent) {
    back.content = e.Content();
    e.SetContent(std::move(step.content));
    return back;
  }
  EditableList& l = ListByNumber(e, step.list);
  // The step back shows the change it takes back, wherever the cursor went in between.
  back.cursor = step.index;
  const auto size = static_cast<std::int64_t>(l.items ? l.items->size() : 0);
  if (step.index < 0 || step.index > size ||
      (step.index == size && step.kind != EditStep::stepInsert)) {
    return back;  // cannot happen while every change is recorded; then it is left alone
  }
  switch (step.kind) {
    case EditStep::stepInsert:
      back.kind = EditStep::stepRemove;
      back.makeAbsent = !l.items;
      l.items.Insert(static_cast<size_t>(step.index), std::move(step.text));
      break;
    case EditStep::stepRemove:
      back.kind = EditStep::stepInsert;
      back.text = std::string((*l.items)[static_cast<size_t>(step.index)]);
      l.items.Erase(static_cast<size_t>(step.index));
      if (step.makeAbsent && l.items->empty()) l.items = std::nullopt;
      break;
    case EditStep::stepReplace:
      back.text = std::string((*l.items)[static_cast<size_t>(step.index)]);
      l.items.Set(static_cast<size_t>(step.index), std::move(step.text));
      break;
    default:
      break;
  }
  l.cursor = step.cursor;
  keepCursorInside(l);
  return back;
}

// A step recorded at the editor's current place.
EditStep stepHere(const EditorModel& e, EditStep::Kind kind) {
  EditStep step;
  step.kind = kind;
  step.list = ListNumber(e.subTab, e.listIdx);
  return step;
}

// A paste of lines into the list being typed into: however many items it adds, it is one
// change, which one undo takes back whole.
rt::Cmd pasteLinesRecorded(EditorModel& e, int number, const rt::PasteEvent& paste) {
  EditableList& l = ListByNumber(e, number);
  EditStep step = stepHere(e, EditStep::stepContent);
  step.content = e.Content();
  rt::Cmd cmd = l.UpdateInPlace(paste);
  if (!(l.items == step.content.lists[static_cast<size_t>(number)])) {
    e.history.Record(std::move(step));
  }
  if (paste.cut) e.note = "Paste cut at 1 MiB: the lines after it were not added";
  return cmd;
}

}  // namespace

EditableList& ListByNumber(EditorModel& e, int number) {
  const bool inTable = number >= 0 && number < editorListCount;
  return e.lists[static_cast<size_t>(inTable ? number : editorListCount - 1)];
}

const EditableList& ListByNumber(const EditorModel& e, int number) {
  return ListByNumber(const_cast<EditorModel&>(e), number);
}

rt::Cmd UpdateCurrentListRecorded(EditorModel& e, const rt::Msg& msg) {
  const int number = ListNumber(e.subTab, e.listIdx);
  EditableList& l = ListByNumber(e, number);
  if (const auto* paste = rt::MsgAs<rt::PasteEvent>(msg);
      paste != nullptr && l.IsEditing() && PastesLines(*paste)) {
    return pasteLinesRecorded(e, number, *paste);
  }
  const auto* key = rt::MsgAs<rt::KeyEvent>(msg);
  const std::int64_t count = itemCount(l);
  EditStep step = stepHere(e, EditStep::stepInsert);
  step.index = l.cursor;
  step.cursor = l.cursor;

  // Only these keys change items: a removal while browsing, a confirmation while typing.
  const bool removal = key != nullptr && !l.IsEditing() && count > 0 &&
                       rt::ActionOf(editorBindings, key->key) == editRemove;
  const bool confirm =
      key != nullptr && l.IsEditing() && rt::ActionOf(inputBindings, key->key) == inputConfirm;
  const listMode mode = l.mode;
  if (removal || (confirm && mode == listEditing)) {
    step.text = (*l.items)[static_cast<size_t>(l.cursor)];
  }
  const bool wasAbsent = !l.items;

  // The list steps as a value and is stored back through withList, into the place l
  // names; both move, so a key copies no list.
  auto [stepped, cmd] = std::move(l).Update(msg);
  std::move(e).withList(number - ListNumber(e.subTab, 0), std::move(stepped));
  if (removal) {
    e.history.Record(std::move(step));  // undone by putting the item back under the cursor
  } else if (confirm && mode == listAdding && itemCount(l) > count) {
    step.kind = EditStep::stepRemove;
    step.index = count;
    step.makeAbsent = wasAbsent;
    e.history.Record(std::move(step));
  } else if (confirm && mode == listEditing &&
             (*l.items)[static_cast<size_t>(step.index)] != step.text) {
    step.kind = EditStep::stepReplace;
    e.history.Record(std::move(step));
  }
  return std::move(cmd);
}

void ToggleBlockRecorded(EditorModel& e) {
  e.netBlock = !e.netBlock;
  e.history.Record(stepHere(e, EditStep::stepBlock));
}

namespace {

// Takes the last step of from, applies it and keeps its reverse on to.
bool replayStep(EditorModel& e, std::vector<EditStep>& from, std::vector<EditStep>& to) {
  if (from.empty()) return false;
  EditStep step = std::move(from.back());
  from.pop_back();
  to.push_back(apply(e, std::move(step)));
  ++e.history.changes;
  return true;
}

}  // namespace

bool UndoStep(EditorModel& e) {
  return replayStep(e, e.history.undo, e.history.redo);
}

bool RedoStep(EditorModel& e) {
  return replayStep(e, e.history.redo, e.history.undo);
}

void ApplyContentRecorded(EditorModel& e, EditorContent content) {
  EditStep step = stepHere(e, EditStep::stepContent);
  step.content = e.Content();
  e.SetContent(std::move(content));
  e.history.Record(std::move(step));
}

void MoveCursor(EditorModel& e, EditorKey action) {
  EditableList& l = ListByNumber(e, ListNumber(e.subTab, e.listIdx));
  const std::int64_t last = std::max<std::int64_t>(0, itemCount(l) - 1);
  if (action == editFirst) {
    l.cursor = 0;
  } else if (action == editLast) {
    l.cursor = last;
  } else if (action == editPageDown || action == editPageUp) {
    const std::int64_t page = l.PageSize(e.ListRows(e.viewRows));
    l.cursor =
        std::clamp<std::int64_t>(l.cursor + (action == editPageDown ? page : -page), 0, last);
  }
}

}  // namespace tui
