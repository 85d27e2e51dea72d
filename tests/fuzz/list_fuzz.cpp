// The editable list and its text input under arbitrary key sequences: the list's
// invariants hold after every step.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "runtime/utf8.h"
#include "tui/list.h"

namespace {

const char* const namedKeys[] = {
    "a", "x", "j", "k", "enter", "esc", "delete", "backspace", "up", "down", "left", "right",
    "home", "end", "ctrl+a", "ctrl+e", "ctrl+k", "ctrl+u", "ctrl+w", "ctrl+d", "ctrl+h",
    "alt+b", "alt+f", "alt+d", "alt+backspace", "alt+delete", "alt+left", "alt+right", " ",
    "é", "漢", "\t", "", "alt+enter", "A", "X"};
constexpr size_t namedCount = sizeof(namedKeys) / sizeof(namedKeys[0]);

size_t codePoints(const std::string& s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += rt::DecodeUtf8(std::string_view(s).substr(i)).length)
    ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tui::EditableList list = tui::NewEditableList("T", std::nullopt);
  for (size_t i = 0; i < size; ++i) {
    std::string key;
    if (data[i] < namedCount) {
      key = namedKeys[data[i]];
    } else {
      key = std::string(1, static_cast<char>(0x20 + data[i] % 0x5F));
    }
    list = list.Update(rt::KeyEvent{key}).first;

    const int64_t n = list.items ? static_cast<int64_t>(list.items->size()) : 0;
    if (list.cursor < 0 || list.cursor > std::max<int64_t>(0, n - 1)) std::abort();
    if (list.mode == tui::listEditing && list.cursor >= n) std::abort();
    if (list.input.Focused() != list.IsEditing()) std::abort();
    const std::string value = list.input.Value();
    if (codePoints(value) > 200) std::abort();
    if (list.input.Position() < 0 || static_cast<size_t>(list.input.Position()) > codePoints(value))
      std::abort();
    (void)list.View();
  }
  return 0;
}
