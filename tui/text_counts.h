// A count per text in one flat table, for the comparisons of whole lists that the changes
// view makes: a list of many thousand items is hashed into one block of slots, with no node
// per item to allocate and free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tui {

/// A hash of text's bytes, as the table spreads them.
std::uint64_t TextHash(std::string_view text);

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
  /// Add(list[i], n) for each i in [from, to): list is any sequence of texts read by index.
  /// The slots of the next few texts are fetched while one is added, as a table of many
  /// thousand texts is mostly out of the processor's caches.
  template <class List>
  void AddEach(const List& list, size_t from, size_t to, std::int64_t n = 1) {
    AddEach(list, from, to, n, [](size_t, std::int64_t) {});
  }
  /// AddEach, calling f(i, the count before) after each.
  template <class List, class F>
  void AddEach(const List& list, size_t from, size_t to, std::int64_t n, F f) {
    Ahead ahead(*this, list, from, to);
    for (size_t i = from; i < to; ++i)
      f(i, addHashed(list[i], ahead.Next(i), n));
  }
  /// f(i, count) for each i in [from, to), count that of list[i] (0 when not held), the
  /// slots fetched ahead as AddEach does; f may change the count through the pointer, which
  /// is null for a text not held.
  template <class List, class F>
  void FindEach(const List& list, size_t from, size_t to, F f) {
    Ahead ahead(*this, list, from, to);
    for (size_t i = from; i < to; ++i)
      f(i, findHashed(list[i], ahead.Next(i)));
  }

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

  // The hashes of a list's texts a few places ahead of the one being looked up, their
  // slots asked for as each is hashed.
  template <class List>
  class Ahead {
   public:
    Ahead(const TextCounts& table, const List& list, size_t from, size_t to)
        : table(table), list(list), to(to) {
      for (size_t i = from; i < to && i < from + distance; ++i)
        fetch(i);
    }
    // The hash of list[i], the one after the last fetched fetched in its place.
    std::uint64_t Next(size_t i) {
      const std::uint64_t hash = hashes[i % distance];
      if (i + distance < to) fetch(i + distance);
      return hash;
    }

   private:
    static constexpr size_t distance = 8;
    void fetch(size_t i) {
      const std::uint64_t hash = TextHash(list[i]);
      hashes[i % distance] = hash;
      __builtin_prefetch(&table.slots[hash & (table.slots.size() - 1)]);
    }
    const TextCounts& table;
    const List& list;
    const size_t to;
    std::uint64_t hashes[distance] = {};
  };

  // The slot that holds text, or the free one where it would go.
  size_t slotOf(std::string_view text, std::uint64_t hash) const;
  std::int64_t addHashed(std::string_view text, std::uint64_t hash, std::int64_t n);
  std::int64_t* findHashed(std::string_view text, std::uint64_t hash);
  void grow();

  std::vector<Entry> entries;
  std::vector<Slot> slots;  // a power of two of them, at most half of them taken
};

}  // namespace tui
