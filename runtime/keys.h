// Decoding terminal input bytes into key texts. Pure: no I/O, no clock.
//
// Key texts:
//   - a printable character is itself, one code point per key ("q", "é", "中"); " " is space;
//   - control bytes: "enter" (13; a raw terminal's Enter), "tab" (9), "backspace" (127), "ctrl+h"
//   (8),
//     "esc" (a lone 27), "ctrl+@" (0, also sent by Ctrl+Space), "ctrl+a".."ctrl+z" for the
//     rest of 1..26 (10 is "ctrl+j"), "ctrl+\\" "ctrl+]" "ctrl+^" "ctrl+_" for 28..31;
//   - named keys: "up" "down" "right" "left" "home" "end" "insert" "delete" "pgup" "pgdown"
//     "shift+tab" "f1".."f20";
//   - modifiers come first in the fixed order "alt+", "ctrl+", "shift+" ("alt+ctrl+shift+up");
//     Escape before a key adds "alt+" ("alt+q", "alt+enter", "alt+right" for ESC ESC [ C);
//   - "" for a key with no name: a well-formed sequence this table does not know, a
//     truncated or malformed sequence, a byte that is not valid UTF-8 (one key per byte;
//     a character still unfinished at Flush is one key), a C1 control character, and
//     modifier sets that include Meta or Super.
// A malformed sequence ends at the first byte that cannot continue it; that byte starts
// the next key, so nothing typed after it is lost.
// Reports a terminal sends that are no keys are dropped whole: mouse reports (X10 "ESC [ M"
// and three bytes, SGR "ESC [ <" n;n;n "M" or "m", urxvt "ESC [" n;n;n "M") and the
// markers around a bracketed paste ("ESC [ 200 ~", "ESC [ 201 ~"; the text between them
// is read as keys).
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/message.h"

namespace rt {

/// How long a lone Escape (or an unfinished sequence) is held back waiting for more bytes
/// before it is delivered as it stands.
// A terminal writes a whole sequence at once, so locally its bytes arrive in one read; over
// ssh or a multiplexer they may be split by a few milliseconds. 40 ms joins those splits
// with room to spare and still feels immediate when Escape is pressed alone.
inline constexpr std::chrono::milliseconds escapeWait{40};

/// Turns bytes into KeyEvents. Keeps an unfinished sequence (or UTF-8 character) between
/// calls; the caller calls Flush when escapeWait passes with no new bytes.
class KeyDecoder {
 public:
  /// Feeds bytes as read; returns every key that is complete, in order.
  std::vector<KeyEvent> Feed(std::string_view bytes);
  /// True when bytes are held back waiting for more.
  bool Pending() const { return !pending.empty(); }
  /// Delivers what is held back as it stands (a lone Escape reads "esc").
  std::vector<KeyEvent> Flush();

 private:
  /// Decodes the held bytes; with atEnd an unfinished tail is delivered as it stands.
  std::vector<KeyEvent> drain(bool atEnd);

  std::string pending;
};

}  // namespace rt
