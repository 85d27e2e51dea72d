#include "runtime/textinput.h"

namespace rt {

// Placeholders until the widget lands.
Cmd BlinkCmd() {
  return [] { return Msg(BlinkStartMsg{}); };
}
TextInput::TextInput() = default;
void TextInput::SetPrompt(std::string p) { prompt = std::move(p); }
void TextInput::SetPlaceholder(std::string p) { placeholder = std::move(p); }
void TextInput::SetCharLimit(int l) { limit = l; }
void TextInput::SetValue(std::string_view) {}
std::string TextInput::Value() const { return {}; }
int TextInput::Position() const { return pos; }
void TextInput::Focus() { focused = true; }
void TextInput::Blur() { focused = false; }
bool TextInput::Focused() const { return focused; }
std::pair<TextInput, Cmd> TextInput::Update(const Msg&) const { return {*this, nullptr}; }
std::string TextInput::View() const { return prompt; }

}  // namespace rt
