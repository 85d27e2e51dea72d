#include "tui/list.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/fit.h"
#include "runtime/text.h"
#include "runtime/width.h"
#include "tui/keymap.h"
#include "tui/styles.h"

namespace tui {
namespace {

constexpr const char* placeholderText = "enter value...";
constexpr int charLimit = 200;

std::int64_t itemCount(const pf::TextList& items) {
  return items ? static_cast<std::int64_t>(items->size()) : 0;
}

rt::Cmd updateBrowse(EditableList& l, const rt::KeyEvent& key) {
  const std::int64_t n = itemCount(l.items);
  const std::optional<EditorKey> action = rt::ActionOf(editorBindings, key.key);
  if (action == editAdd) {
    l.mode = listAdding;
    l.input.SetValue("");
    l.input.Focus();
    return rt::BlinkCmd();
  }
  if (action == editEdit) {
    if (n == 0) return nullptr;
    l.mode = listEditing;
    l.input.SetValue((*l.items)[static_cast<size_t>(l.cursor)]);
    l.input.CursorEnd();  // wherever the previous input left it
    l.input.Focus();
    return rt::BlinkCmd();
  }
  if (action == editRemove) {
    if (n > 0) {
      l.items.Erase(static_cast<size_t>(l.cursor));
      l.cursor = std::max<std::int64_t>(0, std::min(l.cursor, n - 2));
    }
  } else if (action == editDown) {
    if (l.cursor < n - 1) ++l.cursor;
  } else if (action == editUp) {
    if (l.cursor > 0) --l.cursor;
  }
  return nullptr;
}

// The lines of a pasted text, split at "\r\n", "\r" and "\n". Of a paste that was cut the
// last line is unfinished, and is left out.
std::vector<std::string_view> pastedLines(const rt::PasteEvent& paste) {
  std::vector<std::string_view> lines;
  std::string_view rest = paste.text;
  for (size_t at = rest.find_first_of("\r\n"); at != std::string_view::npos;
       at = rest.find_first_of("\r\n")) {
    lines.push_back(rest.substr(0, at));
    const size_t breakLength = rest.substr(at, 2) == "\r\n" ? 2 : 1;
    rest.remove_prefix(at + breakLength);
  }
  if (!paste.cut) lines.push_back(rest);
  return lines;
}

// A paste of lines: the first completes the text being typed, as enter would, and each
// further line that is not blank becomes an item of its own after it, as if typed into the
// input (its filter and limit) and confirmed.
void pasteLines(EditableList& l, const rt::PasteEvent& paste) {
  const std::vector<std::string_view> lines = pastedLines(paste);
  std::vector<std::string> added;
  if (!lines.empty()) (void)l.input.UpdateInPlace(rt::PasteEvent{std::string(lines[0])});
  std::string first = rt::TrimSpace(l.input.Value());
  for (size_t i = 1; i < lines.size(); ++i) {
    l.input.SetValue(lines[i]);
    if (std::string item = rt::TrimSpace(l.input.Value()); !item.empty()) {
      added.push_back(std::move(item));
    }
  }
  if (first.empty() && added.empty()) {
    // Nothing to keep: the list stays as it is, even an absent one.
  } else if (l.mode == listAdding) {
    if (!first.empty()) added.insert(added.begin(), std::move(first));
    l.items.InsertAll(l.items->size(), std::move(added));
    l.cursor = itemCount(l.items) - 1;
  } else {
    const auto count = static_cast<std::int64_t>(added.size());
    if (!first.empty()) l.items.Set(static_cast<size_t>(l.cursor), std::move(first));
    if (count > 0) l.items.InsertAll(static_cast<size_t>(l.cursor) + 1, std::move(added));
    l.cursor += count;
  }
  l.mode = listBrowse;
  l.input.SetValue("");
  l.input.Blur();
}

rt::Cmd updateInput(EditableList& l, const rt::Msg& msg) {
  if (const auto* paste = rt::MsgAs<rt::PasteEvent>(msg); paste != nullptr && PastesLines(*paste)) {
    pasteLines(l, *paste);
    return nullptr;
  }
  const auto* key = rt::MsgAs<rt::KeyEvent>(msg);
  const std::optional<InputKey> action =
      key != nullptr ? rt::ActionOf(inputBindings, key->key) : std::nullopt;
  if (action == inputConfirm) {
    std::string value = rt::TrimSpace(l.input.Value());
    if (!value.empty()) {
      if (l.mode == listAdding) {
        l.items.Insert(l.items->size(), std::move(value));
        l.cursor = itemCount(l.items) - 1;
      } else {
        l.items.Set(static_cast<size_t>(l.cursor), std::move(value));
      }
    }
    l.mode = listBrowse;
    l.input.Blur();
    return nullptr;
  }
  if (action == inputCancel) {
    l.mode = listBrowse;
    l.input.Blur();
    return nullptr;
  }
  return l.input.UpdateInPlace(msg);
}

void stripTrailingLineFeeds(std::string& text) {
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
}

// The cells a line inside the frame may take on a screen of maxCols cells (0: no bound),
// after the frame's edges and padding and the two cells of the cursor's mark.
int innerCols(int maxCols) {
  if (maxCols <= 0) return 0;
  const int frameCols = rt::CellWidth(rt::FirstLines(boxStyle.Render(""), 1));
  return std::max(1, maxCols - frameCols - 2);
}

std::string moreLine(std::string_view arrow, std::int64_t hidden) {
  return helpStyle.Render("  " + std::string(arrow) + " " + std::to_string(hidden) + " more");
}

// The note of item, dim and two spaces after what the line shows in usedCols cells; only
// when the whole row, frame and marker included, keeps room for it within maxCols (0: no
// bound), for a note gives way before any part of the item does.
std::string noteBeside(const ItemNotes* notes, std::string_view item, int usedCols, int maxCols) {
  if (notes == nullptr || notes->empty()) return "";
  const auto found = notes->find(std::string(item));
  if (found == notes->end()) return "";
  const std::string text = "  " + std::string(found->second);
  // The frame's "│ " and " │", and the cursor's marker "> " (or its two spaces).
  constexpr int rowCols = 6;
  if (maxCols > 0 && rowCols + usedCols + rt::CellWidth(text) > maxCols) return "";
  return detailStyle.Render(text);
}

}  // namespace

bool PastesLines(const rt::PasteEvent& paste) {
  return paste.text.find_first_of("\r\n") != std::string::npos;
}

EditableList NewEditableList(std::string title, pf::TextList items) {
  EditableList l;
  l.title = std::move(title);
  l.items = std::move(items);
  l.input.SetPlaceholder(placeholderText);
  l.input.SetCharLimit(charLimit);
  return l;
}

rt::Cmd EditableList::UpdateInPlace(const rt::Msg& msg) {
  if (IsEditing()) return updateInput(*this, msg);
  if (const auto* key = rt::MsgAs<rt::KeyEvent>(msg)) return updateBrowse(*this, *key);
  return nullptr;
}

ItemWindow WindowFor(std::int64_t count, std::int64_t cursor, std::int64_t lines) {
  cursor = std::clamp<std::int64_t>(cursor, 0, std::max<std::int64_t>(0, count - 1));
  if (count <= lines) return {0, count};
  if (lines < 3) return {cursor, cursor + 1};
  const std::int64_t firstPage = lines - 1;
  if (cursor < firstPage) return {0, firstPage};
  const std::int64_t middlePage = lines - 2;
  const std::int64_t start = firstPage + (cursor - firstPage) / middlePage * middlePage;
  // A page that would run to the end becomes the last page, aligned to the end.
  if (start + lines - 1 >= count) return {count - (lines - 1), count};
  return {start, start + middlePage};
}

std::int64_t EditableList::PageSize(int maxLines) const {
  const std::int64_t n = itemCount(items);
  const int frame = rt::CountLines(boxStyle.Render("")) - 1;
  if (maxLines <= 0 || frame + 1 + n <= maxLines) return std::max<std::int64_t>(n, 1);
  const ItemWindow window = WindowFor(n, cursor, std::max(1, maxLines - frame - 1));
  return std::max<std::int64_t>(window.last - window.first, 1);
}

std::string EditableList::ViewAs(std::string_view shownTitle, int maxLines, int maxCols) const {
  std::string body(shownTitle);
  if (mode != listBrowse) {
    body += mode == listAdding ? " (adding)\n" : " (editing)\n";
    body += "> " + input.View(innerCols(maxCols)) + "\n";
    std::string hints;
    rt::AppendHints(hints, inputBindings, ~0U, std::string(rt::Glyph(" · ", " - ")).c_str());
    body += helpStyle.Render("  " + hints);
    stripTrailingLineFeeds(body);
    return activeBoxStyle.Render(body);
  }
  body += '\n';
  const std::int64_t n = itemCount(items);
  if (n == 0) {
    body += helpStyle.Render("  (empty)");
    return boxStyle.Render(body);
  }

  ItemWindow window{0, n};
  bool above = false, below = false;
  const int frame = rt::CountLines(boxStyle.Render("")) - 1;  // the frame's top and bottom edges
  if (maxLines > 0 && frame + 1 + n > maxLines) {
    const std::int64_t lines = std::max(1, maxLines - frame - 1);
    window = WindowFor(n, cursor, lines);
    above = window.first > 0;
    below = window.last < n;
    // Below three lines not every "more" line fits beside the cursor's item.
    std::int64_t used = window.last - window.first + above + below;
    if (used > lines && above) {
      above = false;
      --used;
    }
    if (used > lines && below) below = false;
  }

  if (above) body += moreLine(rt::Glyph("↑", "^"), window.first) + "\n";
  const std::string marker = cursorStyle.Render("> ");
  for (std::int64_t i = window.first; i < window.last; ++i) {
    const std::string_view item = (*items)[static_cast<size_t>(i)];
    const std::string_view warning = itemWarning != nullptr ? itemWarning(item) : "";
    body += i == cursor ? marker : "  ";
    // The warning stays on screen: the item gives up its cells first.
    const int warningCols = rt::CellWidth(warning);
    const std::string shown =
        rt::ShownText(item, maxCols > 0 ? std::max(1, innerCols(maxCols) - warningCols) : 0);
    body += shown;
    if (!warning.empty()) body += errorStyle.Render(std::string(warning));
    body += noteBeside(notes.get(), item, rt::CellWidth(shown) + warningCols, maxCols);
    body += '\n';
  }
  if (below) body += moreLine(rt::Glyph("↓", "v"), n - window.last) + "\n";
  stripTrailingLineFeeds(body);
  return boxStyle.Render(body);
}

}  // namespace tui
