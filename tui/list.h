// An editable, titled list of texts: browse, add, edit, remove.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "profile/profile.h"
#include "runtime/message.h"
#include "runtime/textinput.h"
#include "runtime/update.h"
#include "tui/notes.h"

namespace tui {

/// What keys currently do in a list.
enum listMode : std::int64_t {
  listBrowse = 0,
  listAdding = 1,
  listEditing = 2,
};

/// One titled list with its own text input.
struct EditableList : rt::InPlaceModel<EditableList> {
  std::string title;
  pf::TextList items;
  std::int64_t cursor = 0;
  listMode mode = listBrowse;
  rt::TextInput input;
  /// The warning drawn after an item that the list cannot keep as it is ("" for none); no
  /// warnings when null.
  std::string_view (*itemWarning)(std::string_view item) = nullptr;
  /// The notes drawn dim beside its items, by item text; none when null. They are only
  /// drawn: no item and no save depends on them.
  std::shared_ptr<const ItemNotes> notes;

  /// Handles one Msg, applied to this list itself; returns at most one Command. Update
  /// (from InPlaceModel) is the same step as a value.
  rt::Cmd UpdateInPlace(const rt::Msg& msg);
  /// The framed list. maxLines > 0 bounds the lines a browsing list may take: when the
  /// whole list does not fit, a window of items around the cursor is shown with
  /// "  ↑ N more" / "  ↓ N more" lines; maxCols > 0 is the screen's width, which the frame
  /// keeps to: items are cut with the mark of text left out, and the text being typed
  /// scrolls sideways; 0 means unbounded.
  std::string View(int maxLines = 0, int maxCols = 0) const {
    return ViewAs(title, maxLines, maxCols);
  }
  /// View with another title shown in place of title (the list itself is not copied).
  std::string ViewAs(std::string_view shownTitle, int maxLines = 0, int maxCols = 0) const;
  /// How many items a browsing view bounded to maxLines shows at once around the cursor
  /// (all of them when maxLines is 0 or they fit), at least 1.
  std::int64_t PageSize(int maxLines) const;
  /// True while the list takes input (adding or editing).
  bool IsEditing() const { return mode != listBrowse; }
  /// The items as they stand.
  const pf::TextList& Items() const { return items; }
};

/// True when a pasted text holds a line break: pasted into a list's input, it adds an item
/// for each line that is not blank (the first completes the text being typed), and the
/// list goes back to browsing.
bool PastesLines(const rt::PasteEvent& paste);

/// A browsing list with the given title and items (absent stays absent).
EditableList NewEditableList(std::string title, pf::TextList items);

/// The items [first, last) that a bounded browsing view shows.
struct ItemWindow {
  std::int64_t first = 0;
  std::int64_t last = 0;
};

/// The window for count items with the cursor at cursor, given lines rows for the items
/// and the "more" lines together (at least 1). Paged, so that it depends on the cursor
/// alone and stands still while the cursor walks within it: the first page holds lines-1
/// items and a "↓" line, middle pages lines-2 items between a "↑" and a "↓" line, and the
/// last page the final lines-1 items under a "↑" line, so the frame keeps one height.
/// With fewer than 3 lines the window is the cursor's item alone.
ItemWindow WindowFor(std::int64_t count, std::int64_t cursor, std::int64_t lines);

}  // namespace tui
