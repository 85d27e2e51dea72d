#include "runtime/keys.h"

namespace rt {

// Placeholder until the decoder lands: one key per byte.
std::vector<KeyEvent> KeyDecoder::Feed(std::string_view bytes) {
  std::vector<KeyEvent> keys;
  for (char c : bytes) keys.push_back(KeyEvent{std::string(1, c)});
  return keys;
}

std::vector<KeyEvent> KeyDecoder::Flush() {
  pending.clear();
  return {};
}

}  // namespace rt
