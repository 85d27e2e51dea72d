#include "runtime/internal/keys.h"

#include <algorithm>
#include <array>
#include <optional>

#include "runtime/utf8.h"

namespace rt {
namespace {

constexpr char esc = '\x1b';

// Parameter and intermediate bytes allowed in one sequence before it counts as garbage.
// The longest key sequence known here ("ESC [ 2 4 ; 1 6 ~") has six.
constexpr size_t maxSequenceBody = 16;

// Bytes allowed between "ESC [ <" and the end of an SGR mouse report: "64;65535;65535".
constexpr size_t maxMouseReportBody = 20;

// The marker that ends a bracketed paste.
constexpr std::string_view pasteEnd = "\x1b[201~";

// One decoding step: a key and the bytes it took, bytes that are no key at all (dropped),
// the marker that starts a paste, or "the bytes so far may be the start of a longer key"
// (needMore).
struct Step {
  bool needMore = false;
  size_t length = 0;
  Key key;
  bool dropped = false;
  bool pasteStart = false;
  bool enhancementReport = false;  // the terminal's answer to the keyboard enhancement query
};

Step waitForMore() {
  return Step{true, 0, {}};
}
Step keyOf(size_t length, Key key) {
  return Step{false, length, key};
}
// A report from the terminal (a mouse event, a paste marker) of length bytes: no key.
Step droppedOf(size_t length) {
  return Step{false, length, {}, true};
}
Step pasteStartOf(size_t length) {
  return Step{false, length, {}, false, true};
}
Step enhancementReportOf(size_t length) {
  return Step{false, length, {}, true, false, true};
}

bool isParameter(unsigned char c) {
  return c >= 0x30 && c <= 0x3F;
}
bool isIntermediate(unsigned char c) {
  return c >= 0x20 && c <= 0x2F;
}
bool isFinal(unsigned char c) {
  return c >= 0x40 && c <= 0x7E;
}

// key with alt held; the unnamed key stays unnamed.
Key withAlt(Key key) {
  if (key.code != KeyCode::none) key.mods |= modAlt;
  return key;
}

// The modifiers of an xterm modifier parameter (1 + shift 1, alt 2, ctrl 4); nullopt for
// values that include Meta or Super, which get no name.
std::optional<std::uint8_t> modifiersOf(int m) {
  if (m == 0) m = 1;
  if (m < 1 || m > 8) return std::nullopt;
  const int bits = m - 1;
  std::uint8_t mods = 0;
  if (bits & 2) mods |= modAlt;
  if (bits & 4) mods |= modCtrl;
  if (bits & 1) mods |= modShift;
  return mods;
}

// The function key fn.
Key functionKey(int n) {
  return Key{KeyCode::function, static_cast<char32_t>(n), 0};
}

Key controlKey(unsigned char c) {
  switch (c) {
    case 0:
      return "ctrl+@";
    case 8:
      return "ctrl+h";
    case 9:
      return "tab";
    case 13:
      return "enter";
    case 27:
      return "esc";
    case 28:
      return "ctrl+\\";
    case 29:
      return "ctrl+]";
    case 30:
      return "ctrl+^";
    case 31:
      return "ctrl+_";
    case 127:
      return "backspace";
    default:
      return Key{KeyCode::character, static_cast<char32_t>('a' + c - 1), modCtrl};
  }
}

// "ESC [ n ~" keys.
Key tildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return "home";
    case 2:
      return "insert";
    case 3:
      return "delete";
    case 4:
    case 8:
      return "end";
    case 5:
      return "pgup";
    case 6:
      return "pgdown";
    default:
      break;
  }
  // Function keys, with the gaps the VT220 layout leaves between the groups.
  static constexpr std::array<int, 20> codes = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21,
                                                23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
  for (size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] == n) return functionKey(static_cast<int>(i) + 1);
  }
  return {};
}

// Keys whose sequence ends in a letter: CSI "A" or SS3 "A" and the like.
Key letterKey(char final) {
  switch (final) {
    case 'A':
      return "up";
    case 'B':
      return "down";
    case 'C':
      return "right";
    case 'D':
      return "left";
    case 'H':
      return "home";
    case 'F':
      return "end";
    case 'P':
      return "f1";
    case 'Q':
      return "f2";
    case 'R':
      return "f3";
    case 'S':
      return "f4";
    default:
      return {};
  }
}

// The numeric fields of a parameter string split at ';': 0 for an empty field, nullopt
// when a field is not a plain number (private markers, sub-parameters, huge values).
std::optional<std::vector<int>> parseFields(std::string_view params) {
  std::vector<int> fields{0};
  for (char c : params) {
    if (c == ';') {
      fields.push_back(0);
    } else if (c >= '0' && c <= '9') {
      fields.back() = fields.back() * 10 + (c - '0');
      if (fields.back() > 9999) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return fields;
}

// key, with alt when mods holds it.
Key withAltIf(Key key, std::uint8_t mods) {
  return (mods & modAlt) != 0 ? withAlt(key) : key;
}

// The key a legacy terminal sends for ctrl with the ASCII character c, as one control byte
// ("ctrl+i" is "tab", "ctrl+[" is "esc", "ctrl+space" is "ctrl+@"); none where it sends
// none.
std::optional<Key> legacyControl(char32_t c) {
  if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
  if (c >= '@' && c <= '_') return controlKey(static_cast<unsigned char>(c - '@'));
  if (c == ' ' || c == '2') return controlKey(0);
  if (c >= '3' && c <= '7') return controlKey(static_cast<unsigned char>(c - '3' + 27));
  if (c == '8' || c == '?') return controlKey(127);
  return std::nullopt;
}

// A key in the "CSI u" form of the progressive keyboard enhancement: the key's code point,
// then its modifiers (1 + shift 1, alt 2, ctrl 4, ...), each field perhaps followed by
// sub-fields after ':' (alternate keys, event types, the text) that are not needed here.
// Named as the same key pressed on a legacy terminal reads, so that every binding holds
// whichever way the terminal sends it: "CSI 27 u" is "esc", "CSI 97;5 u" is "ctrl+a",
// "CSI 113;3 u" is "alt+q".
Key csiUKey(std::string_view params) {
  std::vector<int> fields;
  for (size_t at = 0; at <= params.size();) {
    size_t end = params.find(';', at);
    if (end == std::string_view::npos) end = params.size();
    const std::string_view field = params.substr(at, end - at);
    const auto main = parseFields(field.substr(0, field.find(':')));
    if (!main || main->size() != 1) return {};
    fields.push_back((*main)[0]);
    at = end + 1;
  }
  if (fields.size() > 3) return {};
  const auto code = static_cast<char32_t>(fields[0]);
  // The lock modifiers (Caps Lock 64, Num Lock 128) change no key's name.
  int modifiers = fields.size() > 1 ? fields[1] : 1;
  if (modifiers > 0) modifiers = ((modifiers - 1) & ~0xC0) + 1;
  const auto held = modifiersOf(modifiers);
  if (!held) return {};
  std::uint8_t mods = *held;
  Key key;
  // Escape, Enter, Tab and Backspace keep only what a legacy terminal sends of their
  // modifiers: Alt, Shift with Tab, and Ctrl with Backspace, which sends ctrl+h.
  switch (code) {
    case 27:
      return Key{KeyCode::esc, 0, static_cast<std::uint8_t>(mods & modAlt)};
    case 13:
      return Key{KeyCode::enter, 0, static_cast<std::uint8_t>(mods & modAlt)};
    case 9:
      return Key{KeyCode::tab, 0, static_cast<std::uint8_t>(mods & (modAlt | modShift))};
    case 127:
    case 8:
      if ((mods & modCtrl) != 0) return withAltIf(controlKey(8), mods);
      return Key{KeyCode::backspace, 0, static_cast<std::uint8_t>(mods & modAlt)};
    default:
      // The private-use codes stand for keys with no character (keypad, media, lone
      // modifiers), which get no name; so do control characters and surrogates.
      if (code < 0x20 || (code >= 0x7F && code <= 0x9F) || (code >= 0xD800 && code <= 0xDFFF) ||
          (code >= 0xE000 && code <= 0xF8FF) || code > 0x10FFFF) {
        return {};
      }
      if ((mods & modCtrl) != 0 && code < 0x80) {
        if (const std::optional<Key> control = legacyControl(code))
          return withAltIf(*control, mods);
      }
      key = Key{KeyCode::character, code, 0};
      // Shift with an ASCII letter is its capital, as typed; with anything else it stays
      // a modifier.
      if ((mods & modShift) != 0 && code >= 'a' && code <= 'z') {
        key.ch = code - ('a' - 'A');
        mods &= static_cast<std::uint8_t>(~modShift);
      }
      break;
  }
  key.mods |= mods;
  return key;
}

Key csiKey(std::string_view params, std::string_view intermediates, char final) {
  if (!intermediates.empty()) return {};
  if (final == 'u') return csiUKey(params);
  const auto fields = parseFields(params);
  if (!fields || fields->size() > 2) return {};
  const int first = (*fields)[0];
  const int mods = fields->size() > 1 ? (*fields)[1] : 1;

  Key key;
  if (final == '~') {
    key = tildeKey(first);
  } else if (final == 'Z') {
    if (first > 1) return {};
    // Shift is implied; a modifier parameter adds the others.
    const int bits = (mods == 0 ? 0 : mods - 1) | 1;
    const auto held = modifiersOf(bits + 1);
    return held ? Key{KeyCode::tab, 0, *held} : Key{};
  } else {
    if (first > 1) return {};  // "ESC [ 2 A" moves a cursor; it is no key
    key = letterKey(final);
  }
  if (key.code == KeyCode::none) return {};
  const auto held = modifiersOf(mods);
  if (!held) return {};
  key.mods = *held;
  return key;
}

Step decodeKey(std::string_view b, bool atEnd);

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// A mouse report in its X10 form (ESC [ M and three bytes of button and position, any
// byte values) or its SGR form (ESC [ < n;n;n and M or m), whole or still arriving; none
// when b (which starts with ESC [ and one more byte) is neither.
std::optional<Step> mouseReport(std::string_view b, bool atEnd) {
  if (b[2] == 'M') {
    if (b.size() >= 6) return droppedOf(6);
    return atEnd ? droppedOf(b.size()) : waitForMore();
  }
  if (b[2] != '<') return std::nullopt;
  for (size_t j = 3; j < b.size() && j - 3 <= maxMouseReportBody; ++j) {
    if (b[j] == 'M' || b[j] == 'm') return droppedOf(j + 1);
    if (!isDigit(b[j]) && b[j] != ';') return std::nullopt;
  }
  if (b.size() - 3 > maxMouseReportBody) return std::nullopt;
  return atEnd ? droppedOf(b.size()) : waitForMore();
}

// The other reports a terminal sends with a CSI sequence: a urxvt mouse report (three
// numbers and M) and the markers around a bracketed paste (200 ~ and 201 ~); none for a
// key.
std::optional<Step> csiReport(std::string_view params, std::string_view intermediates, char final,
                              size_t length) {
  if (!intermediates.empty()) return std::nullopt;
  if (final == 'u' && params.starts_with('?') && parseFields(params.substr(1))) {
    return enhancementReportOf(length);
  }
  const auto fields = parseFields(params);
  if (!fields) return std::nullopt;
  if (final == 'M' && fields->size() == 3) return droppedOf(length);
  if (final != '~' || fields->size() != 1) return std::nullopt;
  if ((*fields)[0] == 200) return pasteStartOf(length);
  if ((*fields)[0] == 201) return droppedOf(length);  // an end with no paste before it
  return std::nullopt;
}

// ESC [ ...: a CSI sequence, or the Linux console's ESC [ [ A..E for F1..F5.
Step decodeCsi(std::string_view b, bool atEnd) {
  if (b.size() == 2) return atEnd ? keyOf(2, "alt+[") : waitForMore();
  if (std::optional<Step> report = mouseReport(b, atEnd)) return *report;
  if (b[2] == '[') {
    if (b.size() == 3) return atEnd ? keyOf(3, "") : waitForMore();
    const char c = b[3];
    if (c >= 'A' && c <= 'E') return keyOf(4, functionKey(c - 'A' + 1));
    if (isFinal(static_cast<unsigned char>(c))) return keyOf(4, "");
    return keyOf(3, "");
  }
  size_t paramEnd = 2;  // parameters run from 2 to paramEnd, intermediates after them
  for (size_t j = 2; j < b.size(); ++j) {
    const auto c = static_cast<unsigned char>(b[j]);
    if (isFinal(c)) {
      const std::string_view params = b.substr(2, paramEnd - 2);
      const std::string_view intermediates = b.substr(paramEnd, j - paramEnd);
      if (std::optional<Step> report =
              csiReport(params, intermediates, static_cast<char>(c), j + 1)) {
        return *report;
      }
      return keyOf(j + 1, csiKey(params, intermediates, static_cast<char>(c)));
    }
    // Give up on an over-long or broken sequence; the byte at j starts the next key.
    if (j - 2 >= maxSequenceBody) return keyOf(j, "");
    if (isParameter(c) && paramEnd == j) {
      paramEnd = j + 1;
    } else if (!isIntermediate(c)) {
      return keyOf(j, j == 2 ? Key("alt+[") : Key());
    }
  }
  if (!atEnd) return waitForMore();
  return keyOf(b.size(), b.size() == 2 ? Key("alt+[") : Key());
}

// ESC O X: the application-mode arrows, Home, End and F1..F4.
Step decodeSs3(std::string_view b, bool atEnd) {
  if (b.size() == 2) return atEnd ? keyOf(2, "alt+O") : waitForMore();
  const auto c = static_cast<unsigned char>(b[2]);
  if (!isFinal(c)) return keyOf(2, "alt+O");
  return keyOf(3, letterKey(static_cast<char>(c)));
}

Step decodeEscape(std::string_view b, bool atEnd) {
  if (b.size() == 1) return atEnd ? keyOf(1, "esc") : waitForMore();
  switch (b[1]) {
    case '[':
      return decodeCsi(b, atEnd);
    case 'O':
      return decodeSs3(b, atEnd);
    case esc: {
      // ESC ESC: Alt with Escape, or Alt in front of a sequence ("ESC ESC [ C").
      if (b.size() == 2) return atEnd ? keyOf(2, "alt+esc") : waitForMore();
      if (b[2] != '[' && b[2] != 'O') return keyOf(2, "alt+esc");
      const Step inner = decodeEscape(b.substr(1), atEnd);
      if (inner.needMore) return inner;
      // Escape, then a report or a paste of its own.
      if (inner.dropped || inner.pasteStart) return keyOf(1, "esc");
      return keyOf(inner.length + 1, withAlt(inner.key));
    }
    default: {
      const Step inner = decodeKey(b.substr(1), atEnd);
      if (inner.needMore) return inner;
      return keyOf(inner.length + 1, withAlt(inner.key));
    }
  }
}

// The first key in b (never empty).
Step decodeKey(std::string_view b, bool atEnd) {
  const auto c = static_cast<unsigned char>(b[0]);
  if (c == esc) return decodeEscape(b, atEnd);
  if (c < 0x20 || c == 0x7F) return keyOf(1, controlKey(c));
  if (c < 0x80) return keyOf(1, Key{KeyCode::character, c, 0});
  const Utf8Char ch = DecodeUtf8(b);
  if (ch.status == utf8Invalid) return keyOf(1, "");
  if (ch.status == utf8Incomplete) return atEnd ? keyOf(b.size(), "") : waitForMore();
  if (ch.cp <= 0x9F) return keyOf(ch.length, "");  // C1 controls
  return keyOf(ch.length, Key{KeyCode::character, ch.cp, 0});
}

// How many bytes at the end of text may be the start of the paste's end marker, to be
// held until the next read tells.
size_t markerStartAtEnd(std::string_view text) {
  for (size_t n = std::min(text.size(), pasteEnd.size() - 1); n > 0; --n) {
    if (pasteEnd.starts_with(text.substr(text.size() - n))) return n;
  }
  return 0;
}

}  // namespace

std::vector<InputEvent> KeyDecoder::Feed(std::string_view bytes) {
  pending.append(bytes);
  return drain(false);
}

std::vector<InputEvent> KeyDecoder::Flush() {
  return drain(true);
}

void KeyDecoder::keepPasted(std::string_view text) {
  const size_t room = pasteLimit - paste->text.size();
  if (text.size() > room) {
    text = text.substr(0, room);
    paste->cut = true;
  }
  paste->text.append(text);
}

std::vector<InputEvent> KeyDecoder::drain(bool atEnd) {
  std::vector<InputEvent> events;
  const std::string_view bytes = pending;
  size_t at = 0;
  while (at < bytes.size()) {
    if (paste) {
      const size_t end = bytes.find(pasteEnd, at);
      if (end == std::string_view::npos) {
        const size_t held = atEnd ? 0 : markerStartAtEnd(bytes.substr(at));
        keepPasted(bytes.substr(at, bytes.size() - at - held));
        at = bytes.size() - held;
        break;
      }
      keepPasted(bytes.substr(at, end - at));
      at = end + pasteEnd.size();
      events.emplace_back(std::move(*paste));
      paste.reset();
      continue;
    }
    Step step = decodeKey(bytes.substr(at), atEnd);
    if (step.needMore) break;
    if (step.pasteStart) {
      paste.emplace();
    } else if (step.enhancementReport) {
      enhancementAnswered = true;
    } else if (!step.dropped) {
      events.emplace_back(KeyEvent{step.key});
    }
    at += step.length;
  }
  pending.erase(0, at);
  if (atEnd && paste) {
    events.emplace_back(std::move(*paste));
    paste.reset();
  }
  return events;
}

}  // namespace rt
