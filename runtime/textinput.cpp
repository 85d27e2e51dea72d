#include "runtime/textinput.h"

#include <algorithm>
#include <atomic>

#include "runtime/internal/clipboard.h"
#include "runtime/style.h"
#include "runtime/text.h"
#include "runtime/utf8.h"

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
  const std::optional<textInputKey> action = ActionOf(textInputBindings, key);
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

std::string TextInput::View() const {
  const bool shown = focused && cursorShown;
  const Style cursorStyle = Style().Reverse();
  std::string out = prompt;
  if (text.empty() && !placeholder.empty()) {
    const Style dim = Style().Foreground(Color::Palette(placeholderColor));
    if (!shown) return out + dim.Render(placeholder);
    const size_t n = DecodeUtf8(placeholder).length;
    out += cursorStyle.Render(std::string_view(placeholder).substr(0, n));
    if (n < placeholder.size()) out += dim.Render(std::string_view(placeholder).substr(n));
    return out;
  }
  // The text holds no controls (the filter took them out), but it may hold invisible
  // format characters, which are drawn as their code points as everywhere else.
  auto shownPart = [](std::u32string_view part) { return ShowControls(toUtf8(part), false); };
  const auto at = static_cast<size_t>(pos);
  const std::u32string_view all = text;
  const std::string under = at < text.size() ? shownPart(all.substr(at, 1)) : " ";
  out += shownPart(all.substr(0, at));
  out += shown ? cursorStyle.Render(under) : under;
  if (at < text.size()) out += shownPart(all.substr(at + 1));
  return out;
}

}  // namespace rt
