// A count per text in one flat table, for the comparisons of whole lists that the changes
// view makes: a list of many thousand items is hashed into one block of slots, with no node
// per item to allocate and free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tui {

/// Texts with a count each (which may fall to 0 or below and is still held), fewer than
/// 2^32 of them. The texts are views: what they read must outlive the table.
class TextCounts {
 public:
  /// A table sized for about expected texts; it grows past them.
  explicit TextCounts(size_t expected);

  /// Adds n to the count of text (held from now on, from 0); returns the count before.
  std::int64_t Add(std::string_view text, std::int64_t n = 1);
  /// The count of text, 0 when it is not held.
  std::int64_t CountOf(std::string_view text) const;
  /// The count of text, to read or change in place; null when it is not held.
  std::int64_t* Find(std::string_view text);
  /// How many texts are held.
  size_t Size() const { return entries.size(); }

  /// Calls f(text, count) for each text held, in the order they were first added.
  template <class F>
  void ForEach(F f) const {
    for (const Entry& e : entries)
      f(e.text, e.count);
  }

 private:
  struct Entry {
    std::string_view text;
    std::uint64_t hash = 0;
    std::int64_t count = 0;
  };
  // A slot holds the number of its entry plus one (0: free) and the high half of its hash,
  // which turns most other texts away before their bytes are compared.
  struct Slot {
    std::uint32_t entry = 0;
    std::uint32_t tag = 0;
  };

  // The slot that holds text, or the free one where it would go.
  size_t slotOf(std::string_view text, std::uint64_t hash) const;
  void grow();

  std::vector<Entry> entries;
  std::vector<Slot> slots;  // a power of two of them, at most half of them taken
};

/// A hash of text's bytes, as the table spreads them.
std::uint64_t TextHash(std::string_view text);

}  // namespace tui
