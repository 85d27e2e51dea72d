// A list of texts whose copies share their elements until one of them is changed.
#pragma once

#include <atomic>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace pf {

/// Absent, present and empty, or present with elements, read like an optional vector.
/// Copies share the elements and copy them only when one of the copies is changed (copy on
/// write), so handing a list to the editor, to the profile or to a save copies no text.
/// Copies may be held by different threads: elements that another copy can see are never
/// changed, and copying or dropping one copy needs no lock against the others.
class TextList {
 public:
  using Items = std::vector<std::string>;

  /// Absent.
  TextList() noexcept = default;
  /// Absent.
  TextList(std::nullopt_t) noexcept {}  // NOLINT: stands for an absent list, as nullopt does
  /// Present with these elements.
  TextList(Items items);  // NOLINT: a list is made from its elements
  /// Present with these elements.
  TextList(std::initializer_list<std::string> items) : TextList(Items(items)) {}
  TextList(const TextList& other) noexcept;
  TextList(TextList&& other) noexcept : node(other.node) { other.node = nullptr; }
  TextList& operator=(const TextList& other) noexcept;
  TextList& operator=(TextList&& other) noexcept;
  ~TextList();

  /// True when present.
  explicit operator bool() const { return node != nullptr; }
  /// The elements; none when absent.
  const Items& operator*() const;
  const Items* operator->() const { return &**this; }

  /// The elements to change, made present (and empty) when absent, and copied first when
  /// another list shares them. Valid until this list is next copied, assigned or dropped.
  Items& Edit();

  /// Same presence and the same elements.
  bool operator==(const TextList& other) const;
  bool operator==(std::nullopt_t) const { return node == nullptr; }
  /// True when both are present and share their elements (nothing was copied).
  bool SharesWith(const TextList& other) const { return node != nullptr && node == other.node; }

 private:
  struct Node {
    explicit Node(Items items) : items(std::move(items)) {}
    std::atomic<long> holders{1};
    Items items;
  };
  static void drop(Node* node) noexcept;

  Node* node = nullptr;
};

}  // namespace pf
