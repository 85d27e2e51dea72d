#include "runtime/textinput.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "runtime/elide.h"
#include "runtime/internal/clipboard.h"
#include "runtime/style.h"
#include "runtime/text.h"
#include "runtime/utf8.h"
#include "runtime/width.h"

namespace rt {
namespace {

std::atomic<int> nextId{1};

constexpr int placeholderColor = 240;

std::string toUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t cp : text)
    AppendUtf8(out, cp);
  return out;
}

// Every text that enters the input passes here: line breaks and tabs become a space;
// the replacement character (which also stands for invalid bytes) and controls are dropped.
// It stops once most code points are taken (0: no limit), so a text far longer than the
// input keeps costs no more than the part that fits.
std::u32string filtered(std::string_view utf8, int most = 0) {
  const size_t room = most > 0 ? static_cast<size_t>(most) : std::u32string::npos;
  std::u32string out;
  out.reserve(std::min(utf8.size(), room));
  while (!utf8.empty() && out.size() < room) {
    const Utf8Char ch = DecodeUtf8(utf8);
    const char32_t cp = ch.cp;  // U+FFFD for a broken byte, dropped below
    utf8.remove_prefix(ch.length);
    if (cp == U'\r' || cp == U'\n' || cp == U'\t') {
      out += U' ';
    } else if (cp != 0xFFFD && cp >= 0x20 && !(cp >= 0x7F && cp <= 0x9F)) {
      out += cp;
    }
  }
  return out;
}

// The characters a key types: its character, with or without alt; nothing for a named key
// or one with another modifier.
std::u32string typedBy(const Key& key) {
  if (key.code != KeyCode::character || (key.mods & ~modAlt) != 0) return {};
  std::string text;
  AppendUtf8(text, key.ch);
  return filtered(text);
}

}  // namespace

Cmd BlinkCmd() {
  return TickCmd(std::chrono::milliseconds(0), BlinkStartMsg{});
}

Msg PasteReader::operator()() const {
  return PasteMsg{id, ReadClipboard()};
}

TextInput::TextInput() : id(nextId.fetch_add(1)) {}

void TextInput::SetPrompt(std::string p) {
  prompt = std::move(p);
}

void TextInput::SetPlaceholder(std::string p) {
  placeholder = std::move(p);
}

void TextInput::SetCharLimit(int l) {
  limit = std::max(l, 0);
  if (limit > 0 && length() > limit) {
    text.resize(static_cast<size_t>(limit));
    pos = std::min(pos, limit);
  }
}

void TextInput::SetValue(std::string_view value) {
  const bool wasEmptyAtStart = text.empty() && pos == 0;
  text = filtered(value, limit);
  if (wasEmptyAtStart || pos > length()) pos = length();
}

std::string TextInput::Value() const {
  return toUtf8(text);
}

int TextInput::Position() const {
  return pos;
}

void TextInput::Focus() {
  focused = true;
  cursorShown = true;
  ++blinkTag;  // a timer still on its way from an earlier focus is stale now
}

void TextInput::Blur() {
  focused = false;
  cursorShown = false;
  ++blinkTag;
}

bool TextInput::Focused() const {
  return focused;
}

Cmd TextInput::UpdateInPlace(const Msg& msg) {
  if (!focused) return nullptr;
  if (MsgAs<BlinkStartMsg>(msg) != nullptr) return restartBlink();
  if (const auto* blink = MsgAs<BlinkMsg>(msg)) {
    if (blink->id != id || blink->tag != blinkTag) return nullptr;
    cursorShown = !cursorShown;
    return TickCmd(blinkInterval, BlinkMsg{id, blinkTag});
  }
  const std::string* pasted = nullptr;
  if (const auto* paste = MsgAs<PasteMsg>(msg)) {
    if (paste->id != id || !paste->text) return nullptr;
    pasted = &*paste->text;
  } else if (const auto* paste = MsgAs<PasteEvent>(msg)) {
    pasted = &paste->text;
  }
  if (pasted != nullptr) {
    if (limit > 0 && length() >= limit) return nullptr;  // nothing fits
    const int before = pos;
    insert(filtered(*pasted, limit > 0 ? limit - length() : 0));
    if (pos == before) return nullptr;  // nothing fitted
    return restartBlink();
  }
  if (const auto* key = MsgAs<KeyEvent>(msg)) {
    if (ActionOf(textInputBindings, key->key) == inputPasteClipboard) return PasteReader{id};
    if (!applyKey(key->key)) return nullptr;
    return restartBlink();
  }
  return nullptr;
}

bool TextInput::applyKey(const Key& key) {
  // Every edit changes the length and every move the position, so these two tell a key
  // that did something from one that did not.
  const size_t oldLength = text.size();
  const int oldPos = pos;
  const std::optional<TextInputKey> action = ActionOf(textInputBindings, key);
  if (!action) {
    insert(typedBy(key));
    return pos != oldPos || text.size() != oldLength;
  }
  switch (*action) {
    case inputRight:
      pos = std::min(pos + 1, length());
      break;
    case inputLeft:
      pos = std::max(pos - 1, 0);
      break;
    case inputWordRight:
      pos = wordEnd(pos);
      break;
    case inputWordLeft:
      pos = wordStart(pos);
      break;
    case inputDeleteWordBack:
      erase(wordStart(pos), pos);
      break;
    case inputDeleteWord:
      erase(pos, wordEnd(pos));
      break;
    case inputDeleteToEnd:
      erase(pos, length());
      break;
    case inputDeleteToStart:
      erase(0, pos);
      break;
    case inputBackspace:
      erase(std::max(pos - 1, 0), pos);
      break;
    case inputDelete:
      erase(pos, std::min(pos + 1, length()));
      break;
    case inputHome:
      pos = 0;
      break;
    case inputEnd:
      pos = length();
      break;
    case inputPasteClipboard:
      break;  // UpdateInPlace starts the clipboard's read
  }
  return pos != oldPos || text.size() != oldLength;
}

void TextInput::insert(std::u32string chars) {
  if (limit > 0) chars.resize(std::min(chars.size(), static_cast<size_t>(limit - length())));
  text.insert(static_cast<size_t>(pos), chars);
  pos += static_cast<int>(chars.size());
}

void TextInput::erase(int from, int to) {
  text.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
  pos = from;
}

int TextInput::wordEnd(int p) const {
  while (p < length() && IsUnicodeSpace(text[static_cast<size_t>(p)]))
    ++p;
  while (p < length() && !IsUnicodeSpace(text[static_cast<size_t>(p)]))
    ++p;
  return p;
}

int TextInput::wordStart(int p) const {
  while (p > 0 && IsUnicodeSpace(text[static_cast<size_t>(p - 1)]))
    --p;
  while (p > 0 && !IsUnicodeSpace(text[static_cast<size_t>(p - 1)]))
    --p;
  return p;
}

Cmd TextInput::restartBlink() {
  cursorShown = true;
  ++blinkTag;
  return TickCmd(blinkInterval, BlinkMsg{id, blinkTag});
}

namespace {

// One character of the text as drawn: invisible format characters as their code points,
// as everywhere else (the filter took the controls out).
std::string shownChar(char32_t cp) {
  std::string utf8;
  AppendUtf8(utf8, cp);
  return cp >= 0x20 && cp < 0x7F ? utf8 : ShowControls(utf8, false);
}

// The cells each character of the text takes as drawn. Printable ASCII is counted as it
// stands, so that a long text (a pasted search) costs a view little beyond its length.
std::vector<int> charCells(std::u32string_view text) {
  std::vector<int> cells(text.size(), 1);
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t cp = text[i];
    if (cp >= 0x20 && cp < 0x7F) continue;
    const std::string shown = shownChar(cp);
    std::string utf8;
    AppendUtf8(utf8, cp);
    if (shown != utf8) {
      cells[i] = CellWidth(shown);
    } else {
      cells[i] = CodePointWidth(cp);
      if (cells[i] == 1 && i + 1 < text.size() && text[i + 1] == 0xFE0F) cells[i] = 2;
    }
  }
  return cells;
}

// The characters [first, last) that a window of room cells starting at first holds, with
// the mark on each side that is cut and, where it reaches the end, the cell of a cursor
// after the last character; at least one character.
size_t windowEnd(const std::vector<int>& cells, size_t first, int room, int markCells) {
  int used = first > 0 ? markCells : 0;
  size_t last = first;
  while (last < cells.size()) {
    const int after = last + 1 < cells.size() ? markCells : 1;
    if (used + cells[last] + after > room) break;
    used += cells[last];
    ++last;
  }
  return std::max(last, std::min(first + 1, cells.size()));
}

}  // namespace

std::string TextInput::View(int width) const {
  const bool shown = focused && cursorShown;
  const Style cursorStyle = Style().Reverse();
  std::string out = prompt;
  const int room = width > 0 ? std::max(width - CellWidth(prompt), 1) : 0;
  if (text.empty() && !placeholder.empty()) {
    const std::string shownPlaceholder = room > 0 ? ElideEnd(placeholder, room) : placeholder;
    const std::string_view hint = shownPlaceholder;
    const Style dim = Style().Foreground(Color::Palette(placeholderColor));
    if (!shown) return out + dim.Render(hint);
    const size_t n = DecodeUtf8(hint).length;
    out += cursorStyle.Render(hint.substr(0, n));
    if (n < hint.size()) out += dim.Render(hint.substr(n));
    return out;
  }
  // The text holds no controls (the filter took them out), but it may hold invisible
  // format characters, which are drawn as their code points as everywhere else.
  const auto at = static_cast<size_t>(pos);
  size_t first = 0, last = text.size();
  if (room > 0) {
    const std::vector<int> cells = charCells(text);
    int total = at == cells.size() ? 1 : 0;  // the cursor after the last character
    for (const int c : cells)
      total += c;
    if (total > room) {
      // Windows from the start, each half a window on from the one before, up to the first
      // that holds the cursor: so the window stands still while the cursor moves inside it.
      const int markCells = CellWidth(Ellipsis());
      for (;;) {
        last = windowEnd(cells, first, room, markCells);
        if (at < last || last == cells.size()) break;
        // Half a window on, at the start of a character: a mark of no width (an accent,
        // a variation selector) stays with the one before it.
        size_t next = first + std::max<size_t>(1, (last - first) / 2);
        while (next > first + 1 && next < cells.size() && cells[next] == 0)
          --next;
        while (next < cells.size() && cells[next] == 0)
          ++next;
        first = next;
      }
    }
  }
  if (first > 0) out += Ellipsis();
  std::string run;  // the characters before and after the cursor's, drawn as they stand
  for (size_t i = first; i < last; ++i) {
    if (i != at) {
      run += shownChar(text[i]);
      continue;
    }
    out += run;
    run.clear();
    const std::string under = shownChar(text[i]);
    out += shown ? cursorStyle.Render(under) : under;
  }
  out += run;
  if (at == text.size()) out += shown ? cursorStyle.Render(" ") : " ";
  if (last < text.size()) out += Ellipsis();
  return out;
}

}  // namespace rt
