// A list of texts whose copies share their elements until one of them is changed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pf {

/// Absent, present and empty, or present with elements; read like an optional container
/// of texts (`if (list)`, `list->size()`, `(*list)[i]`, `for (std::string_view t : *list)`).
/// Copies share the elements and copy them only when one of the copies is changed (copy on
/// write), so handing a list to the editor, to the profile or to a save copies no text. A
/// packed list keeps its texts in bytes it shares with other lists (those of a profile read
/// from a file: the file's bytes) until it is first changed.
/// Copies may be held by different threads: elements that another copy can see are never
/// changed, and copying or dropping one copy needs no lock against the others. A packed list
/// reads the spans it was made with until its first change, which cuts them into stretches
/// of chunkCapacity that copies share: a change copies at most the table of stretches and
/// the one it falls in, never the whole list.
class TextList {
 public:
  using Items = std::vector<std::string>;

  /// Where one text of a packed list stands: at `at` in the shared bytes, or, when `at` is
  /// past their end, at `at` less their size in the list's own texts.
  struct Span {
    uint32_t at = 0;
    uint32_t length = 0;
  };

  /// The most elements a packed list keeps in one chunk: its copies share their chunks, and
  /// a change copies only the one it falls in (and the table of them).
  static constexpr size_t chunkCapacity = size_t{1} << 10;

  /// Reads the texts in order.
  class Iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;
    Iterator() = default;
    Iterator(const TextList* list, size_t i) : list(list), i(i) {}
    std::string_view operator*() const { return (*list)[i]; }
    std::string_view operator[](difference_type n) const { return (*list)[i + n]; }
    Iterator& operator++() {
      ++i;
      return *this;
    }
    Iterator operator++(int) {
      Iterator was = *this;
      ++i;
      return was;
    }
    Iterator& operator--() {
      --i;
      return *this;
    }
    Iterator operator--(int) {
      Iterator was = *this;
      --i;
      return was;
    }
    Iterator& operator+=(difference_type n) {
      i += n;
      return *this;
    }
    Iterator& operator-=(difference_type n) {
      i -= n;
      return *this;
    }
    friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
    friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
    friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const Iterator& a, const Iterator& b) {
      return static_cast<difference_type>(a.i) - static_cast<difference_type>(b.i);
    }
    bool operator==(const Iterator& other) const { return i == other.i; }
    auto operator<=>(const Iterator& other) const { return i <=> other.i; }

   private:
    const TextList* list = nullptr;
    size_t i = 0;
  };

  /// Absent.
  TextList() noexcept = default;
  /// Absent.
  TextList(std::nullopt_t) noexcept {}  // NOLINT: stands for an absent list, as nullopt does
  /// Present with these elements.
  TextList(Items items);  // NOLINT: a list is made from its elements
  /// Present with these elements.
  TextList(std::initializer_list<std::string> items) : TextList(Items(items)) {}
  /// Present with the texts at spans, each within the size bytes at bytes or, past them,
  /// within own; bytes may be shared by any number of lists and must not change.
  static TextList Packed(std::shared_ptr<const char[]> bytes, size_t size, std::vector<Span> spans,
                         std::string own);
  TextList(const TextList& other) noexcept;
  TextList(TextList&& other) noexcept : node(other.node) { other.node = nullptr; }
  TextList& operator=(const TextList& other) noexcept;
  TextList& operator=(TextList&& other) noexcept;
  ~TextList();

  /// True when present.
  explicit operator bool() const { return node != nullptr; }
  /// The list itself, read as its elements (none when absent).
  const TextList& operator*() const { return *this; }
  const TextList* operator->() const { return this; }

  /// How many elements; 0 when absent.
  size_t size() const {
    if (node == nullptr) return 0;
    return node->packed ? node->packedSize : node->items.size();
  }
  /// True when there are no elements (also when absent).
  bool empty() const { return size() == 0; }
  /// The element at i (i < size()); valid until this list is changed, assigned or dropped.
  std::string_view operator[](size_t i) const {
    if (!node->packed) return node->items[i];
    if (!node->chunked) return textAt(node->readSpans[i], node->readOwn);
    const ChunkAt& c = node->chunks[chunkOf(i)];
    return textAt(c.spans[i - c.first], c.own);
  }
  /// How many elements from first on (before end, first < end <= size()) stand one after
  /// another in one block of bytes, each after the one before it: the bytes from the start
  /// of element first to the end of the last of them may be read as one text, which holds
  /// them in order with whatever stands between them. 1 when the list is not packed.
  size_t RunFrom(size_t first, size_t end) const;
  /// The first element.
  Iterator begin() const { return {this, 0}; }
  /// Past the last element.
  Iterator end() const { return {this, size()}; }

  /// The elements to change, made present (and empty) when absent, and copied first when
  /// another list shares them or they are packed. Valid until this list is next copied,
  /// assigned or dropped.
  Items& Edit();

  // The changes below keep a packed list packed: the texts they put in get storage of
  // their own, every other text stays where it stands. Each copies first what another list
  // shares, and makes an absent list present.

  /// Puts text before element at (at <= size()).
  void Insert(size_t at, std::string text);
  /// Puts texts, in order, before element at (at <= size()).
  void InsertAll(size_t at, Items texts);
  /// Takes element at (at < size()) out.
  void Erase(size_t at);
  /// Makes element at (at < size()) text.
  void Set(size_t at, std::string text);

  /// Same presence and the same elements.
  bool operator==(const TextList& other) const;
  /// Present with these elements.
  bool operator==(const Items& items) const;
  bool operator==(std::nullopt_t) const { return node == nullptr; }
  /// True when both are present and share their elements (nothing was copied).
  bool SharesWith(const TextList& other) const { return node != nullptr && node == other.node; }
  /// True when present and the texts are still where Packed put them.
  bool IsPacked() const { return node != nullptr && node->packed; }
  /// The bytes this packed list shares with others (a loaded profile's: the file's), in
  /// which its texts that decoding left as they stood are found; empty when there are none.
  std::string_view SharedBytes() const {
    if (node == nullptr || !node->packed) return {};
    return {node->shared, node->sharedSize};
  }

 private:
  // A packed list is read first from the spans and own texts Packed was given, which its
  // copies share. Its first change cuts it into chunks of at most chunkCapacity elements:
  // those it has not changed still read what was given, the one it changes is a copy of its
  // own. A chunk is counted by the nodes that hold it as a node is counted by its lists.
  static constexpr size_t chunkShift = 10;
  static_assert(chunkCapacity == size_t{1} << chunkShift);

  // The spans and own texts a packed list was made with.
  struct AsRead {
    std::vector<Span> spans;
    std::string own;
  };
  // Elements that follow one another in a packed list: where each stands, and the texts
  // among them that are stored apart (a span past the shared bytes counts in own).
  struct Chunk {
    std::atomic<long> holders{1};
    std::vector<Span> spans;  // never empty once the chunk is in a node's table
    std::string own;
    size_t ownInUse = 0;  // the bytes of own that spans still point at
  };
  // A stretch of elements in a node's table: the index of the first, how many there are,
  // where their spans and own texts stand, and the chunk that holds them, or none when
  // they are a part of what the node was read with.
  struct ChunkAt {
    size_t first = 0;
    size_t count = 0;
    const Span* spans = nullptr;
    const char* own = nullptr;
    Chunk* chunk = nullptr;
  };
  struct Node {
    std::atomic<long> holders{1};
    bool packed = false;
    Items items;  // the elements, unless packed
    // Packed: the shared bytes (and where they start and how many there are), how many
    // elements, and what it was read with (while some element reads it), with where its
    // spans and own texts start.
    std::shared_ptr<const char[]> bytes;
    const char* shared = nullptr;
    uint32_t sharedSize = 0;
    size_t packedSize = 0;
    std::shared_ptr<const AsRead> asRead;
    const Span* readSpans = nullptr;
    const char* readOwn = nullptr;
    // Chunked, once changed: the stretches in order, closed by one that starts at the size
    // and holds nothing; for each page of chunkCapacity indices the stretch that holds the
    // first of them; and how many stretches read what the node was read with.
    bool chunked = false;
    std::vector<ChunkAt> chunks;
    std::vector<uint32_t> chunkOfPage;
    size_t stretchesAsRead = 0;
    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node();
  };

  // The stretch that holds element i (i < size() of a chunked list). No two neighbours hold
  // fewer than a quarter of chunkCapacity each, so few are stepped over.
  size_t chunkOf(size_t i) const {
    size_t c = node->chunkOfPage[i >> chunkShift];
    while (node->chunks[c + 1].first <= i)
      ++c;
    return c;
  }
  // What changes a packed node's chunks (textlist_packed.cpp).
  struct Chunks;
  // The text at span of a packed list, whose own texts stand at own.
  std::string_view textAt(Span span, const char* own) const {
    if (span.at < node->sharedSize) return {node->shared + span.at, span.length};
    return {own + (span.at - node->sharedSize), span.length};
  }
  static void drop(Node* node) noexcept;
  static void dropChunk(Chunk* chunk) noexcept;
  // Replaces count (0 or 1) elements from at with texts.
  void splice(size_t at, size_t count, Items texts);
  // The same on a packed list, keeping it packed; alone when no other list holds the node.
  // False, with the elements as they were, when the chunk's own texts would pass what a
  // span counts.
  bool splicePacked(size_t at, size_t count, Items& texts, bool alone);
  // Lets go of the packed form of a node no other list holds.
  static void unpack(Node& n) noexcept;

  Node* node = nullptr;
};

}  // namespace pf
