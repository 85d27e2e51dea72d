// The key decoder must give the same keys and pastes however the bytes are split across
// reads, and hold nothing back after Flush.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/internal/keys.h"

namespace {

// A key as its text; a paste as a marker byte that no key text holds, its text, and
// whether it was cut.
std::vector<std::string> texts(const std::vector<rt::InputEvent>& events) {
  std::vector<std::string> out;
  for (const auto& event : events) {
    if (const auto* key = std::get_if<rt::KeyEvent>(&event)) {
      // Every key the decoder gives reads back from its name as the same key.
      if (rt::Key::Parse(key->key.Name()) != key->key) std::abort();
      out.push_back(key->key.Name());
    } else {
      const auto& paste = std::get<rt::PasteEvent>(event);
      out.push_back(std::string(1, '\x01') + (paste.cut ? "cut:" : "whole:") + paste.text);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte seeds the split points; the rest is the input.
  unsigned seed = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  rt::KeyDecoder whole;
  std::vector<std::string> expected = texts(whole.Feed(bytes));
  for (auto& t : texts(whole.Flush()))
    expected.push_back(t);

  rt::KeyDecoder split;
  std::vector<std::string> got;
  size_t i = 0;
  while (i < bytes.size()) {
    seed = seed * 1103515245u + 12345u;
    const size_t n = 1 + (seed >> 16) % 7;
    for (auto& t : texts(split.Feed(bytes.substr(i, n))))
      got.push_back(t);
    i += n;
  }
  for (auto& t : texts(split.Flush()))
    got.push_back(t);
  if (got != expected) std::abort();
  if (split.Pending()) std::abort();
  return 0;
}
