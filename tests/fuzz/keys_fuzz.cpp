// The key decoder must give the same keys however the bytes are split across reads.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "runtime/keys.h"

namespace {

std::vector<std::string> texts(const std::vector<rt::KeyEvent>& keys) {
  std::vector<std::string> out;
  for (const auto& k : keys) out.push_back(k.key);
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
  for (auto& t : texts(whole.Flush())) expected.push_back(t);

  rt::KeyDecoder split;
  std::vector<std::string> got;
  size_t i = 0;
  while (i < bytes.size()) {
    seed = seed * 1103515245u + 12345u;
    const size_t n = 1 + (seed >> 16) % 7;
    for (auto& t : texts(split.Feed(bytes.substr(i, n)))) got.push_back(t);
    i += n;
  }
  for (auto& t : texts(split.Flush())) got.push_back(t);
  if (got != expected) std::abort();
  if (split.Pending()) std::abort();
  return 0;
}
