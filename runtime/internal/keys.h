// Decoding terminal input bytes into keys (runtime/key). Pure: no I/O, no clock.
//
// Keys, by their names:
//   - a printable character is itself, one code point per key ("q", "é", "中"); " " is
//     space;
//   - control bytes: "enter" (13, a raw terminal's Enter), "tab" (9), "backspace" (127),
//     "ctrl+h" (8), "esc" (a lone 27), "ctrl+@" (0, also sent by Ctrl+Space);
//     "ctrl+a" to "ctrl+z" for the rest of 1 to 26 (10 is "ctrl+j");
//     "ctrl+\\", "ctrl+]", "ctrl+^" and "ctrl+_" for 28 to 31;
//   - named keys: "up", "down", "right", "left", "home", "end", "insert", "delete",
//     "pgup", "pgdown", "shift+tab", and "f1" to "f20";
//   - modifiers come first, in the fixed order "alt+", "ctrl+", "shift+"
//     ("alt+ctrl+shift+up"); an Escape before a key adds "alt+" ("alt+q", "alt+enter",
//     and "alt+right" for ESC ESC [ C);
//   - "" for a key with no name: a well-formed sequence this table does not know, a
//     truncated or malformed sequence, a byte that is not valid UTF-8 (one key per byte;
//     a character still unfinished at Flush is one key), a C1 control character, and
//     modifier sets that include Meta or Super.
// A malformed sequence ends at the first byte that cannot continue it; that byte starts
// the next key, so nothing typed after it is lost.
// Reports a terminal sends that are no keys are dropped whole: mouse reports (X10 "ESC [ M"
// and three bytes, SGR "ESC [ <" n;n;n "M" or "m", urxvt "ESC [" n;n;n "M") and an end of
// paste marker ("ESC [ 201 ~") with no paste before it.
// A bracketed paste ("ESC [ 200 ~", its text, "ESC [ 201 ~") is one PasteEvent and never
// keys, however its bytes are split across reads; of its text the first pasteLimit bytes
// are kept and the rest is read and dropped. A paste whose end marker does not come ends
// at Flush, as it stands.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/message.h"

namespace rt {

/// How long a lone Escape (or an unfinished sequence) is held back waiting for more bytes
/// before it is delivered as it stands.
// A terminal writes a whole sequence at once, so locally its bytes arrive in one read; over
// ssh or a multiplexer they may be split by a few milliseconds. 40 ms joins those splits
// with room to spare and still feels immediate when Escape is pressed alone.
inline constexpr std::chrono::milliseconds escapeWait{40};

/// How long a paste whose end marker has not come yet is waited on after its last byte
/// before it is delivered as it stands.
// A terminal writes a paste as fast as the line takes it, so a pause this long means its
// end is lost; keys typed meanwhile are part of that paste, never commands.
inline constexpr std::chrono::milliseconds pasteWait{1000};

/// The most bytes of one paste that are kept; the rest is read and dropped. 1 MiB holds
/// some 50,000 lines of domain names, and keeps a flood of pasted text from growing the
/// program without bound.
inline constexpr size_t pasteLimit = size_t{1} << 20;

/// What the terminal sent: a key, or a whole bracketed paste.
using InputEvent = std::variant<KeyEvent, PasteEvent>;

/// Turns bytes into KeyEvents and PasteEvents. Keeps an unfinished sequence (or UTF-8
/// character, or paste) between calls; the caller calls Flush when escapeWait (pasteWait
/// inside a paste) passes with no new bytes.
class KeyDecoder {
 public:
  /// Feeds bytes as read; returns every key and paste that is complete, in order.
  std::vector<InputEvent> Feed(std::string_view bytes);
  /// True when bytes are held back waiting for more.
  bool Pending() const { return !pending.empty() || paste.has_value(); }
  /// True while a paste has begun and its end marker has not come.
  bool InPaste() const { return paste.has_value(); }
  /// Delivers what is held back as it stands (a lone Escape reads "esc", an unfinished
  /// paste is a PasteEvent of what came).
  std::vector<InputEvent> Flush();

 private:
  /// Decodes the held bytes; with atEnd an unfinished tail is delivered as it stands.
  std::vector<InputEvent> drain(bool atEnd);
  /// Keeps what of text the paste still has room for.
  void keepPasted(std::string_view text);

  std::string pending;
  std::optional<PasteEvent> paste;  // the paste being read, until its end marker
};

}  // namespace rt
