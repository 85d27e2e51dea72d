// A single-line text input: prompt, placeholder, character limit, blinking cursor,
// editing keys and paste from the system clipboard.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "runtime/message.h"

namespace rt {

/// The Msg that asks a focused TextInput to start blinking its cursor.
struct BlinkStartMsg {};

/// A Command that at once yields BlinkStartMsg.
Cmd BlinkCmd();

/// A text input value. Keys reach it only while it has focus.
class TextInput {
 public:
  /// A text input with the defaults: prompt "> ", no placeholder, no limit, no focus.
  TextInput();

  void SetPrompt(std::string prompt);
  void SetPlaceholder(std::string placeholder);
  /// The most code points the text may hold; 0 for no limit.
  void SetCharLimit(int limit);

  /// Sets the text (filtered and cut to the limit); see the cursor rule in the source.
  void SetValue(std::string_view text);
  /// The text as UTF-8.
  std::string Value() const;
  /// The cursor's position in code points, 0 to the text's length.
  int Position() const;

  /// Gives focus: the cursor shows and keys are taken.
  void Focus();
  /// Takes focus away: the cursor hides and keys are ignored.
  void Blur();
  bool Focused() const;

  /// Handles a key, a paste result or a blink Msg; returns the new value and its Command.
  std::pair<TextInput, Cmd> Update(const Msg& msg) const;
  /// The prompt, the text (or placeholder) and the cursor as one line.
  std::string View() const;

 private:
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
