#include "tui/text_counts.h"

#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace tui {
namespace {

constexpr std::uint64_t golden = 0x9E3779B97F4A7C15;
constexpr std::uint64_t other = 0xC2B2AE3D27D4EB4F;

std::uint64_t word(const char* at) {
  std::uint64_t w;
  std::memcpy(&w, at, 8);
  return w;
}

// The last steps of MurmurHash3's 64-bit finalizer: every bit of h moves every bit out.
std::uint64_t mixed(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCD;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53;
  h ^= h >> 33;
  return h;
}

}  // namespace

std::uint64_t TextHash(std::string_view text) {
  const size_t n = text.size();
  // Two lanes, each taking every other word, so that the multiplications of the one do
  // not wait on those of the other.
  std::uint64_t h = (n + 1) * golden;
  std::uint64_t g = (n + 2) * other;
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    h = (h ^ word(text.data() + i)) * golden;
    g = (g ^ word(text.data() + i + 8)) * other;
    h ^= h >> 29;
    g ^= g >> 29;
  }
  if (i < n) {
    // The last bytes: the word or the two that end the text when it is that long (reading
    // some bytes again, which the length already taken in keeps apart), else those bytes
    // alone.
    std::uint64_t last = 0;
    std::uint64_t before = 0;
    if (n >= 8) {
      last = word(text.data() + n - 8);
      if (n - i > 8) before = word(text.data() + i);
    } else {
      std::memcpy(&last, text.data() + i, n - i);
    }
    h = (h ^ last) * golden;
    g = (g ^ before) * other;
  }
  return mixed(h ^ (g ^ (g >> 31)) * golden);
}

TextCounts::TextCounts(size_t expected) {
  entries.reserve(expected);
  slots.resize(std::bit_ceil(expected * 2 + 2));
}

size_t TextCounts::slotOf(std::string_view text, std::uint64_t hash) const {
  const size_t mask = slots.size() - 1;
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& s = slots[at];
    if (s.entry == 0) return at;
    if (s.tag == tag && entries[s.entry - 1].text == text) return at;
  }
}

void TextCounts::grow() {
  std::vector<Slot> more(slots.size() * 2);
  const size_t mask = more.size() - 1;
  for (size_t k = 0; k < entries.size(); ++k) {
    const std::uint64_t hash = entries[k].hash;
    size_t at = hash & mask;
    while (more[at].entry != 0)
      at = (at + 1) & mask;
    more[at] = {static_cast<std::uint32_t>(k + 1), static_cast<std::uint32_t>(hash >> 32)};
  }
  slots = std::move(more);
}

std::int64_t TextCounts::Add(std::string_view text, std::int64_t n) {
  return addHashed(text, TextHash(text), n);
}

std::int64_t TextCounts::addHashed(std::string_view text, std::uint64_t hash, std::int64_t n) {
  size_t at = slotOf(text, hash);
  if (slots[at].entry != 0) {
    std::int64_t& count = entries[slots[at].entry - 1].count;
    const std::int64_t before = count;
    count += n;
    return before;
  }
  if (entries.size() + 1 >= std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("too many texts to count");
  if ((entries.size() + 1) * 2 > slots.size()) {
    grow();
    at = slotOf(text, hash);
  }
  entries.push_back({text, hash, n});
  slots[at] = {static_cast<std::uint32_t>(entries.size()), static_cast<std::uint32_t>(hash >> 32)};
  return 0;
}

std::int64_t TextCounts::CountOf(std::string_view text) const {
  const Slot& s = slots[slotOf(text, TextHash(text))];
  return s.entry == 0 ? 0 : entries[s.entry - 1].count;
}

std::int64_t* TextCounts::Find(std::string_view text) {
  return findHashed(text, TextHash(text));
}

std::int64_t* TextCounts::findHashed(std::string_view text, std::uint64_t hash) {
  const Slot& s = slots[slotOf(text, hash)];
  return s.entry == 0 ? nullptr : &entries[s.entry - 1].count;
}

}  // namespace tui
