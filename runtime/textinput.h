// A single-line text input: prompt, placeholder, character limit, blinking cursor,
// editing keys, bracketed paste and paste from the system clipboard.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/bindings.h"
#include "runtime/message.h"
#include "runtime/update.h"

namespace rt {

/// What an editing key does to a TextInput; every other key types its character, if any.
enum TextInputKey {
  inputRight,
  inputLeft,
  inputWordRight,
  inputWordLeft,
  inputDeleteWordBack,
  inputDeleteWord,
  inputDeleteToEnd,
  inputDeleteToStart,
  inputBackspace,
  inputDelete,
  inputHome,
  inputEnd,
  inputPasteClipboard,
};

/// The editing keys of a TextInput.
inline constexpr std::array<Binding<TextInputKey>, 13> textInputBindings = {{
    // clang-format off
    {{"right", "ctrl+f"}, inputRight, "move the cursor right"},
    {{"left", "ctrl+b"}, inputLeft, "move the cursor left"},
    {{"alt+right", "alt+f"}, inputWordRight, "move to the end of the word"},
    {{"alt+left", "alt+b"}, inputWordLeft, "move to the start of the word"},
    {{"alt+backspace", "ctrl+w"}, inputDeleteWordBack, "delete the word before the cursor"},
    {{"alt+delete", "alt+d"}, inputDeleteWord, "delete the word after the cursor"},
    {{"ctrl+k"}, inputDeleteToEnd, "delete to the end"},
    {{"ctrl+u"}, inputDeleteToStart, "delete to the start"},
    {{"backspace", "ctrl+h"}, inputBackspace, "delete the character before the cursor"},
    {{"delete", "ctrl+d"}, inputDelete, "delete the character under the cursor"},
    {{"home", "ctrl+a"}, inputHome, "go to the start"},
    {{"end", "ctrl+e"}, inputEnd, "go to the end"},
    {{"ctrl+v"}, inputPasteClipboard, "paste the clipboard"},
    // clang-format on
}};

/// How long the cursor stays shown, and then hidden, in each phase of its blinking.
inline constexpr std::chrono::milliseconds blinkInterval{530};

/// The Msg that asks a focused TextInput to start blinking its cursor.
struct BlinkStartMsg {};

/// A Command that at once yields BlinkStartMsg (a Tick: the loop delivers it itself).
Cmd BlinkCmd();

/// A blink timer's Msg: flips the cursor of the TextInput with this id while tag still
/// names its current blink cycle; any other TextInput, or a later cycle, ignores it.
/// Its Command is a Tick of blinkInterval, so the loop keeps it as a deadline, no thread.
struct BlinkMsg {
  int id = 0;
  int tag = 0;
};

/// A clipboard read's Msg for the TextInput with this id: the clipboard's text, or none
/// when it could not be read.
struct PasteMsg {
  int id = 0;
  std::optional<std::string> text;
};

/// What a paste Command runs: reads the clipboard (ReadClipboard) and yields a PasteMsg
/// for the TextInput with this id.
struct PasteReader {
  int id = 0;
  Msg operator()() const;
};

/// A text input value. Keys reach it only while it has focus. Each TextInput made by the
/// constructor has an id of its own; its copies share it.
class TextInput : public InPlaceModel<TextInput> {
 public:
  /// A text input with the defaults: prompt "> ", no placeholder, no limit, no focus.
  TextInput();

  /// The text drawn, unstyled, in front of the input.
  void SetPrompt(std::string prompt);
  /// The text shown, dimmed, while the input is empty.
  void SetPlaceholder(std::string placeholder);
  /// The most code points the text may hold; 0 (or less) for no limit. A longer text is cut.
  void SetCharLimit(int limit);

  /// Sets the text, filtered and cut to the limit. The cursor goes to the end of the new
  /// text when the old text was empty with the cursor at 0, or when the cursor would lie
  /// beyond the new end; otherwise it keeps its position.
  void SetValue(std::string_view text);
  /// The text as UTF-8.
  std::string Value() const;
  /// The cursor's position in code points, 0 to the text's length.
  int Position() const;
  /// Puts the cursor after the last character.
  void CursorEnd() { pos = length(); }

  /// Gives focus: the cursor shows and keys are taken.
  void Focus();
  /// Takes focus away: the cursor hides and keys are ignored.
  void Blur();
  bool Focused() const;

  /// Handles a key, a clipboard read (PasteMsg), a bracketed paste (PasteEvent: its text
  /// inserted at the cursor as ctrl+v inserts the clipboard's) or a blink Msg, applied to
  /// this value itself; returns the Command. Update (from InPlaceModel) is the same step as
  /// a value.
  Cmd UpdateInPlace(const Msg& msg);
  /// The prompt, the text (or placeholder) and the cursor as one line, of at most width
  /// cells when width > 0: a text too long for it shows a window around the cursor, which
  /// moves sideways by half its width when the cursor leaves it, with the mark of text left
  /// out (Ellipsis) on each side that is cut.
  std::string View(int width = 0) const;

 private:
  /// Applies one key to this value; true when it changed the text or moved the cursor.
  bool applyKey(const Key& key);
  /// Inserts filtered code points at the cursor, as many as the limit leaves room for.
  void insert(std::u32string chars);
  /// Removes the code points [from, to) and leaves the cursor at from.
  void erase(int from, int to);
  /// Where a word move to the right or left from p stops.
  int wordEnd(int p) const;
  int wordStart(int p) const;
  int length() const { return static_cast<int>(text.size()); }
  /// Shows the cursor and begins a new blink cycle; returns its first timer.
  Cmd restartBlink();

  std::u32string text;
  int pos = 0;
  int limit = 0;
  std::string prompt = "> ";
  std::string placeholder;
  bool focused = false;
  bool cursorShown = false;
  int id = 0;
  int blinkTag = 0;
};

}  // namespace rt
