#include "tui/editor.h"

#include <algorithm>
#include <span>
#include <utility>

#include "runtime/fit.h"
#include "runtime/text.h"
#include "runtime/width.h"
#include "tui/editor_edits.h"
#include "tui/keymap.h"
#include "tui/search.h"
#include "tui/styles.h"

namespace tui {
namespace {

// The hint line's keys: the Editor's own, then the top level's shown on it, as many as fit
// in cols cells (0: all).
std::string hintLine(int cols) {
  std::vector<std::string> hints;
  rt::AppendHintPieces(hints, editorBindings, shownAlways);
  rt::AppendHintPieces(hints, globalBindings, shownOnEditor);
  return rt::FitPieces(hints, "  ", "  ", cols);
}

// The lists of sub-tab tab (Commands' for a tab there is not), in index order: the rows of
// the table that it shows, which follow one another; Editor is EditorModel or its const.
template <class Editor>
auto listsOf(Editor& e, editorTab tab) {
  if (tab < tabCommands || tab > tabEnv) tab = tabCommands;
  const auto first = static_cast<size_t>(ListNumber(tab, 0));
  return std::span(e.lists).subspan(first, static_cast<size_t>(ListsOn(tab)));
}

// The lists of the sub-tab shown.
template <class Editor>
auto listsOf(Editor& e) {
  return listsOf(e, e.subTab);
}

// The current list's index, kept inside the sub-tab's lists.
size_t currentIndex(const EditorModel& e) {
  const auto count = static_cast<std::int64_t>(listsOf(e).size());
  return static_cast<size_t>(std::clamp<std::int64_t>(e.listIdx, 0, count - 1));
}

// Moves the cursor to the next (or previous) item holding the last query, or says there is
// none.
void searchAgain(EditorModel& e, bool forward) {
  if (e.search.query.empty()) return;
  EditableList& l = e.lists[static_cast<size_t>(ListNumber(e.subTab, e.listIdx))];
  const std::optional<std::int64_t> found = FindItem(l.items, l.cursor, e.search.query, forward);
  if (found) {
    l.cursor = *found;
  } else {
    e.note = "No item matches " + e.search.query;
  }
}

// A key while the query is typed: "enter" searches, "esc" gives up, the rest is text.
rt::Cmd updateSearch(EditorModel& e, const rt::Msg& msg) {
  const auto* key = rt::MsgAs<rt::KeyEvent>(msg);
  const std::optional<SearchKey> action =
      key != nullptr ? rt::ActionOf(searchBindings, key->key) : std::nullopt;
  if (action) {
    e.search.typing = false;
    e.search.input.Blur();
    if (action == searchFind && !e.search.input.Value().empty()) {
      e.search.query = e.search.input.Value();
      searchAgain(e, true);
    }
    return nullptr;
  }
  return e.search.input.UpdateInPlace(msg);
}

// The notice of a file that could not be read, wrapped to maxCols (0: one line).
std::vector<std::string> noticeLines(const EditorModel& e, int maxCols) {
  const std::string text =
      "  The profile could not be read: " + rt::ShowControls(e.unreadable, false) +
      ". Saves are refused until it can be read.";
  return rt::WrapAtSpaces(text, maxCols, 2);
}

rt::Cmd startSearch(EditorModel& e) {
  e.search.typing = true;
  e.search.input.SetValue("");
  e.search.input.Focus();
  return rt::BlinkCmd();
}

// A Set Vars item is kept only if it sets a variable: the file has no place for another.
bool refusedAsVariable(const EditorModel& e, const rt::KeyEvent* key) {
  const EditableList& l = e.currentList();
  if (key == nullptr || ListNumber(e.subTab, e.listIdx) != rowSetVars ||
      rt::ActionOf(inputBindings, key->key) != inputConfirm) {
    return false;
  }
  const std::string value = rt::TrimSpace(l.input.Value());
  return !value.empty() && !SetsAVariable(value);  // a blank text adds nothing
}

// The mark of a Set Vars item that a save does not write (one from a draft, say).
std::string_view setVarsWarning(std::string_view item) {
  return item.find('=') == std::string_view::npos ? "  (no \"=\": not written)" : "";
}

rt::Cmd update(EditorModel& e, const rt::Msg& msg) {
  const auto* key = rt::MsgAs<rt::KeyEvent>(msg);
  if (key != nullptr) e.note.clear();
  if (e.search.typing) return updateSearch(e, msg);
  if (e.currentList().IsEditing()) {
    if (refusedAsVariable(e, key)) {
      e.note = setVarsForm;  // the input stays open to be mended
      return nullptr;
    }
    return UpdateCurrentListRecorded(e, msg);
  }
  if (key == nullptr) return nullptr;

  // A key that no binding has goes to the list too, which ignores it.
  const std::optional<EditorKey> action = rt::ActionOf(editorBindings, key->key);
  if (!action) return UpdateCurrentListRecorded(e, msg);
  switch (*action) {
    case editCommandsTab:
    case editFilesystemTab:
    case editNetworkTab:
    case editEnvironmentTab:
      e.subTab = static_cast<editorTab>(*action - editCommandsTab);
      e.listIdx = 0;
      return nullptr;
    case editBlock:
      if (e.subTab == tabNetwork) ToggleBlockRecorded(e);
      return nullptr;
    case editPreviousList:
      if (e.listIdx > 0) --e.listIdx;
      return nullptr;
    case editNextList:
      if (e.listIdx < e.listCount() - 1) ++e.listIdx;
      return nullptr;
    case editUndo:
      UndoStep(e);
      return nullptr;
    case editRedo:
      RedoStep(e);
      return nullptr;
    case editRestoreDraft:
      if (e.draft) ApplyContentRecorded(e, *std::exchange(e.draft, std::nullopt));
      return nullptr;
    case editDiscardDraft:
      e.draft.reset();  // the model removes its file
      return nullptr;
    case editSearch:
      return startSearch(e);
    case editFindNext:
    case editFindPrevious:
      searchAgain(e, *action == editFindNext);
      return nullptr;
    case editPageDown:
    case editPageUp:
    case editFirst:
    case editLast:
      MoveCursor(e, *action);
      return nullptr;
    case editDown:
    case editUp:
    case editAdd:
    case editRemove:
    case editEdit:
    case editChanges:
      break;
  }
  // The list's own keys; "d" is the model's, and reaches no editor.
  return UpdateCurrentListRecorded(e, msg);
}

}  // namespace

EditorModel NewEditorModel(const pf::Profile& profile) {
  EditorModel e;
  e.search.input.SetPrompt("/");
  for (size_t i = 0; i < editorLists.size(); ++i) {
    const EditorList& row = editorLists[i];
    const pf::ProfileMember& m = *row.member;
    e.lists[i] = NewEditableList(
        row.title, m.kind == pf::memberList ? m.list(profile) : keyValueStrings(m.map(profile)));
  }
  e.lists[rowSetVars].itemWarning = setVarsWarning;
  e.netBlock = profile.Network.Block;
  return e;
}

rt::Cmd EditorModel::UpdateInPlace(const rt::Msg& msg) {
  return update(*this, msg);
}

NoteKind NoteKindOf(int row) {
  // By the lists' rows in editorLists.
  static constexpr std::array<NoteKind, editorListCount> kinds = {
      noteCommand, noteCommand, notePath,   notePath,    notePath,
      notePath,    noteHost,    noteSetVar, noteVarName,
  };
  return row >= 0 && row < editorListCount ? kinds[static_cast<size_t>(row)] : noteNone;
}

rt::Cmd EditorModel::NotesCmd() {
  const int row = ListNumber(subTab, listIdx);
  if (notesPending || notesAskedAt[static_cast<size_t>(row)] == history.changes) return nullptr;
  notesPending = true;
  notesAskedAt[static_cast<size_t>(row)] = history.changes;
  const std::uint64_t version = history.changes;
  // A failure to compute them leaves the notes drawn as they were.
  return rt::OnThrowCmd(
      ItemNotesCmd(row, version, NoteKindOf(row), lists[static_cast<size_t>(row)].items,
                   CurrentNoteContext(), std::exchange(retiredNotes, {})),
      [row, version](const rt::Error&) {
        return rt::Msg(ItemNotesMsg{row, version, nullptr});
      });
}

void EditorModel::TakeNotes(const ItemNotesMsg& msg) {
  notesPending = false;
  if (msg.notes && msg.row >= 0 && msg.row < editorListCount) {
    std::shared_ptr<const ItemNotes>& notes = lists[static_cast<size_t>(msg.row)].notes;
    if (notes) retiredNotes.push_back(std::move(notes));
    notes = msg.notes;
  }
}

namespace {

// The sub-tab line: each sub-tab's number and name, the one shown highlighted. Where the
// screen is too narrow for every name only the shown one keeps its name; where it is too
// narrow for that the numbers stand alone, at last with less room around them.
std::string subTabLine(editorTab shown, int maxCols) {
  enum { allNames, shownName, noNames, tightNumbers };
  std::string line;
  for (int names = allNames; names <= tightNumbers; ++names) {
    line = "  ";
    for (size_t i = 0; i < editorTabNames.size(); ++i) {
      const bool current = static_cast<editorTab>(i) == shown;
      const bool named = names == allNames || (names == shownName && current);
      rt::Style style = current ? activeTabStyle : tabStyle;
      if (names == tightNumbers) style = style.Padding(0, 1, 0, 1);
      line +=
          style.Render(std::to_string(i + 1) + (named ? " " + std::string(editorTabNames[i]) : ""));
      line += " ";
    }
    if (maxCols <= 0 || rt::CellWidth(line) <= maxCols) break;
  }
  return line;
}

// The rows the list takes in the full layout at the least: its frame, its title and five
// lines, room for three items between two "more" lines. A view that leaves a longer list
// fewer is short: the blank lines around the list and the hint line give way to it.
constexpr int fullListRows = 8;

// The lines a view of maxRows rows (0: unbounded) has above and below the list.
struct AroundList {
  int above = 0, below = 0;
  bool full = true;
};

AroundList aroundList(const EditorModel& e, int maxRows) {
  // Above: the sub-tab line and a blank line (and the notice of a file not read); below: a
  // blank line and the help line, and on Network the block line and a blank. The width is
  // not known here: the notice is counted as the widest screen draws it.
  const int notice = e.NoticeLines(e.viewCols);
  const bool network = e.subTab == tabNetwork;
  const AroundList full{2 + notice, network ? 4 : 2, true};
  const int room = maxRows - full.above - full.below;
  // The list's own lines: the frame's two edges and the title, then its items (or the
  // "(empty)" line), or the text being typed and its hint.
  const EditableList& list = e.currentList();
  const std::int64_t items = list.items ? static_cast<std::int64_t>(list.items->size()) : 0;
  const std::int64_t lines = 3 + (list.IsEditing() ? 2 : std::max<std::int64_t>(items, 1));
  if (maxRows <= 0 || lines <= room || room >= fullListRows) return full;
  return {1 + notice, network ? 1 : 0, false};
}

}  // namespace

std::string EditorModel::View(int maxRows, int maxCols) const {
  const AroundList around = aroundList(*this, maxRows);
  std::string top = subTabLine(subTab, maxCols);
  top += around.full ? "\n\n" : "\n";
  if (!unreadable.empty()) {
    for (const std::string& line : noticeLines(*this, maxCols))
      top += errorStyle.Render(line) + "\n";
    top += "\n";
  }

  // No hint line: until the lists are there, their keys wait.
  if (reading) return top + "  Reading the profile...";

  std::string bottom;
  if (subTab == tabNetwork) {
    bottom += around.full ? "\n\n  Block: " : "\n  Block: ";
    bottom += netBlock ? "yes" : "no";
    bottom += "  (" + rt::KeysOf(editorBindings, editBlock) + " to toggle)";
  }
  if (around.full) bottom += "\n\n" + helpStyle.Render(hintLine(maxCols));

  const EditableList& list = currentList();
  std::string title = list.title;
  if (listCount() >= 2) {
    const size_t idx = currentIndex(*this);
    title = listTitles()[idx] + " (" + std::to_string(idx + 1) + "/" + std::to_string(listCount()) +
            ")";
  }
  return top + list.ViewAs(title, ListRows(maxRows), maxCols) + bottom;
}

int EditorModel::NoticeLines(int maxCols) const {
  return unreadable.empty() ? 0 : static_cast<int>(noticeLines(*this, maxCols).size()) + 1;
}

int EditorModel::FocusLine(int maxRows, int maxCols) const {
  // The sub-tab line, a blank line unless the screen is short, and the notice above the
  // list; then its frame and title.
  return (aroundList(*this, maxRows).full ? 2 : 1) + NoticeLines(maxCols) + 2;
}

int EditorModel::ListRows(int maxRows) const {
  if (maxRows <= 0) return 0;
  // The list gets the rows that the lines above and below it leave.
  const AroundList around = aroundList(*this, maxRows);
  return std::max(1, maxRows - around.above - around.below);
}

std::optional<std::string> EditorModel::BottomLine() const {
  if (search.typing) return "  " + search.input.View(viewCols > 2 ? viewCols - 2 : 0);
  // Wrapped at spaces to the screen, so that a long note keeps its end.
  if (!note.empty()) return successStyle.Render(rt::ShownWrapped(note, viewCols, viewRows, "  "));
  return std::nullopt;
}

EditorContent EditorModel::Content() const {
  EditorContent c;
  for (size_t i = 0; i < lists.size(); ++i)
    c.lists[i] = lists[i].items;
  c.netBlock = netBlock;
  return c;
}

void EditorModel::SetContent(EditorContent content) {
  notesAskedAt.fill(std::nullopt);  // new items: their notes are asked for again
  for (size_t i = 0; i < lists.size(); ++i) {
    EditableList& l = lists[i];
    l.items = std::move(content.lists[i]);
    const std::int64_t n = l.items ? static_cast<std::int64_t>(l.items->size()) : 0;
    l.cursor = std::clamp<std::int64_t>(l.cursor, 0, std::max<std::int64_t>(0, n - 1));
  }
  netBlock = content.netBlock;
}

void EditorModel::SyncToProfile(pf::Profile& profile) const {
  for (size_t i = 0; i < editorLists.size(); ++i) {
    const EditorList& row = editorLists[i];
    const pf::TextList& items = lists[i].Items();
    if (row.member->kind == pf::memberList) {
      row.member->list(profile) = items;
    } else {
      row.member->map(profile) = parseKeyValueStrings(items);
    }
  }
  profile.Network.Block = netBlock;
}

const EditableList& EditorModel::currentList() const {
  return listsOf(*this)[currentIndex(*this)];
}

EditorModel EditorModel::withList(std::int64_t idx, EditableList list) const& {
  EditorModel next = *this;
  std::move(next).withList(idx, std::move(list));
  return next;
}

EditorModel&& EditorModel::withList(std::int64_t idx, EditableList list) && {
  const auto lists = listsOf(*this);
  if (subTab == tabNetwork) idx = 0;
  if (idx >= 0 && idx < static_cast<std::int64_t>(lists.size())) {
    lists[static_cast<size_t>(idx)] = std::move(list);
  }
  return std::move(*this);
}

std::int64_t EditorModel::listCount() const {
  return static_cast<std::int64_t>(listsOf(*this).size());
}

std::vector<std::string> EditorModel::listTitles() const {
  const auto tab = static_cast<editorTab>(std::clamp<std::int64_t>(subTab, tabCommands, tabEnv));
  std::vector<std::string> titles;
  for (const EditorList& row : editorLists) {
    if (row.tab == tab) titles.emplace_back(row.shortTitle);
  }
  return titles;
}

pf::TextList keyValueStrings(const pf::TextMap& map) {
  if (!map || map->empty()) return std::nullopt;
  std::vector<std::string> items;
  items.reserve(map->size());
  for (const auto& [name, value] : *map)
    items.push_back(name + "=" + value);
  return items;
}

bool SetsAVariable(std::string_view item) {
  const size_t eq = item.find('=');
  return eq != std::string_view::npos && eq > 0;
}

std::map<std::string, std::string> parseKeyValueStrings(const pf::TextList& items) {
  std::map<std::string, std::string> vars;
  if (!items) return vars;
  for (std::string_view item : *items) {
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    vars[std::string(item.substr(0, eq))] = item.substr(eq + 1);
  }
  return vars;
}

}  // namespace tui
