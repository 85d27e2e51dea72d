// The editable list and its text input under arbitrary key sequences and pastes: the
// list's invariants hold after every step.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "runtime/utf8.h"
#include "tui/list.h"

namespace {

const char* const namedKeys[] = {
    "a",          "x",        "j",         "k",         "enter",
    "esc",        "delete",   "backspace", "up",        "down",
    "left",       "right",    "home",      "end",       "ctrl+a",
    "ctrl+e",     "ctrl+k",   "ctrl+u",    "ctrl+w",    "ctrl+d",
    "ctrl+h",     "alt+b",    "alt+f",     "alt+d",     "alt+backspace",
    "alt+delete", "alt+left", "alt+right", " ",         "é",
    "漢",         "\t",       "",          "alt+enter", "A",
    "X"};
constexpr size_t namedCount = sizeof(namedKeys) / sizeof(namedKeys[0]);
constexpr uint8_t pasteByte = 0xFF;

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
    if (data[i] == pasteByte && i + 1 < size) {
      // A paste of the next bytes as they are, line breaks and all; its length is the
      // byte after this one.
      const size_t length = std::min<size_t>(data[i + 1] % 64, size - i - 2);
      std::string text(reinterpret_cast<const char*>(data + i + 2), length);
      list = list.Update(rt::PasteEvent{std::move(text), (data[i + 1] & 0x80) != 0}).first;
      i += 1 + length;
    } else {
      std::string key;
      if (data[i] < namedCount) {
        key = namedKeys[data[i]];
      } else {
        key = std::string(1, static_cast<char>(0x20 + data[i] % 0x5F));
      }
      list = list.Update(rt::KeyEvent{rt::Key::Parse(key).value()}).first;
    }

    const int64_t n = list.items ? static_cast<int64_t>(list.items->size()) : 0;
    if (list.cursor < 0 || list.cursor > std::max<int64_t>(0, n - 1)) std::abort();
    if (list.mode == tui::listEditing && list.cursor >= n) std::abort();
    if (list.input.Focused() != list.IsEditing()) std::abort();
    const std::string value = list.input.Value();
    if (codePoints(value) > 200) std::abort();
    if (list.input.Position() < 0 || static_cast<size_t>(list.input.Position()) > codePoints(value))
      std::abort();
    // Items come only from confirmed input: never blank, never longer than it keeps.
    for (size_t j = 0; j < static_cast<size_t>(n); ++j) {
      const std::string item((*list.items)[j]);
      if (item.empty() || codePoints(item) > 200) std::abort();
    }
    (void)list.View();
  }
  return 0;
}
