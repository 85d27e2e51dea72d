// The Editor tab: four sub-tabs, nine lists and the network block switch.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "profile/profile.h"
#include "runtime/message.h"
#include "runtime/textinput.h"
#include "runtime/update.h"
#include "tui/editor_lists.h"
#include "tui/list.h"
#include "tui/notes.h"
#include "tui/undo.h"

namespace tui {

/// The search of the current list: the query being typed on the bottom line ("/") and
/// the last one searched for, which "n" and "N" repeat.
struct ListSearch {
  bool typing = false;
  rt::TextInput input;
  std::string query;
};

/// The state of the Editor tab.
struct EditorModel : rt::InPlaceModel<EditorModel> {
  editorTab subTab = tabCommands;
  /// The nine lists, by their rows in editorLists.
  std::array<EditableList, editorListCount> lists;
  bool netBlock = false;
  std::int64_t listIdx = 0;
  /// The changes that "u" undoes and "ctrl+r" redoes.
  UndoHistory history;
  /// The rows the tab's body has on screen (0: unknown): the page of "pgdown" and "pgup".
  int viewRows = 0;
  /// The columns of the screen (0: unknown), to which the notice above the lists and the
  /// bottom line are fitted.
  int viewCols = 0;
  ListSearch search;
  /// Said on the bottom line until the next key reaches the editor ("No item matches ...").
  std::string note;
  /// Lists kept from a session that ended without saving, which "R" restores and "D"
  /// discards; none once either is done.
  std::optional<EditorContent> draft;
  /// Why the profile file could not be read, while saves are refused for it; "" when it
  /// was read. Shown above the lists, so empty lists are not taken for the file's.
  std::string unreadable;
  /// The profile is still being read: the tab says so instead of showing empty lists.
  bool reading = false;
  /// The change count (history.changes) at which each list's notes were last asked for;
  /// none before the first ask, and once the lists are replaced.
  std::array<std::optional<std::uint64_t>, editorListCount> notesAskedAt;
  /// Notes are being computed: the next are asked for once they are in.
  bool notesPending = false;
  /// Notes that newer ones replaced: the next notes Command takes them along, so that a
  /// list's worth of them is freed on its worker instead of under a key.
  std::vector<std::shared_ptr<const ItemNotes>> retiredNotes;

  /// Handles one Msg, applied to this editor itself; returns at most one Command. Update
  /// (from InPlaceModel) is the same step as a value.
  rt::Cmd UpdateInPlace(const rt::Msg& msg);
  /// The tab's text. maxRows > 0 bounds the lines it may take (long lists are windowed
  /// around the cursor; where that leaves the list few rows, the blank lines and the hint
  /// line give way), maxCols > 0 is the screen's width, to which the lines are fitted; 0
  /// means unbounded, the plain form.
  std::string View(int maxRows = 0, int maxCols = 0) const;
  /// Writes the lists and the block switch into profile; leaves everything else alone.
  void SyncToProfile(pf::Profile& profile) const;
  /// True while keys are text: the current list is adding or editing, or a search query
  /// is being typed.
  bool TakingText() const { return search.typing || currentList().IsEditing(); }
  /// What the editor puts on the screen's bottom line instead of the usual one: the
  /// search query being typed, or the note; none otherwise.
  std::optional<std::string> BottomLine() const;
  /// The Command that computes the notes of the list shown, unless they were asked for
  /// since its content last moved or others are being computed; none then.
  rt::Cmd NotesCmd();
  /// Takes the notes of a list in: its items are drawn with them from now on.
  void TakeNotes(const ItemNotesMsg& msg);
  /// The lists and the block switch.
  EditorContent Content() const;
  /// Replaces the lists' items and the block switch; cursors are kept inside their lists.
  void SetContent(EditorContent content);
  /// The rows the current list is given in a view of maxRows (0: unbounded).
  int ListRows(int maxRows) const;
  /// The lines above the lists that tell why the file could not be read, the blank line
  /// after them included, in a view maxCols wide (0: unbounded); 0 when it was read.
  int NoticeLines(int maxCols) const;
  /// The line of the view of maxRows by maxCols (0: unbounded) that a screen too short for
  /// the list's window must still show, counted from 0: the one under the list's title,
  /// which in a window of one row holds the cursor's item or the text being typed.
  int FocusLine(int maxRows, int maxCols) const;

  /// The list at listIdx on the sub-tab shown (its one list on Network).
  const EditableList& currentList() const;
  /// The editor with list stored at idx on the sub-tab shown (its one list on Network,
  /// whatever idx); an idx outside the sub-tab's lists changes nothing.
  EditorModel withList(std::int64_t idx, EditableList list) const&;
  /// The same, stored in this editor itself, which comes back as an rvalue: no list is
  /// copied, and Update stores through it without moving the other lists.
  EditorModel&& withList(std::int64_t idx, EditableList list) &&;
  /// How many lists the sub-tab shown has.
  std::int64_t listCount() const;
  /// The short titles of the sub-tab shown, in index order.
  std::vector<std::string> listTitles() const;
};

/// What the items of the list numbered row are looked at as, for their notes.
NoteKind NoteKindOf(int row);

/// The editor built from a profile, on the Commands sub-tab, first list.
EditorModel NewEditorModel(const pf::Profile& profile);

/// "name=value" for each entry, sorted by name; absent when the map is absent or empty.
pf::TextList keyValueStrings(const pf::TextMap& map);

/// True when a Set Vars item sets a variable: a name, then "=" and the value.
bool SetsAVariable(std::string_view item);

/// What the bottom line says when a Set Vars text is confirmed that sets no variable.
inline constexpr const char* setVarsForm = "A variable to set is written NAME=value";

/// A present map from the items that hold "="; split at the first "=", later names win.
std::map<std::string, std::string> parseKeyValueStrings(const pf::TextList& items);

}  // namespace tui
