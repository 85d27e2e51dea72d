#include "profile/textlist.h"

namespace pf {

// Why no lock is needed: a Node's elements change only through Edit, and only while its
// holder count, read with acquire, is 1. That count is the calling list's own, so no other
// list can share the node meanwhile (a new sharer can only come from a copy of a holder).
// Every other list that held the node finished with it before its drop decremented the
// count with release, and the acquire read of the count it left synchronizes with that, so
// their reads of the elements happen before the change. The bytes that packed lists share
// are never changed at all: each node holds them through a shared_ptr of its own, whose
// count is atomic, and the last node to let go frees them.

TextList::TextList(Items items) : node(new Node) {
  node->items = std::move(items);
}

TextList TextList::Packed(std::shared_ptr<const char[]> bytes, size_t size, std::vector<Span> spans,
                          std::string own) {
  TextList list;
  list.node = new Node;
  Node& n = *list.node;
  n.packed = true;
  n.shared = bytes.get();
  n.sharedSize = static_cast<uint32_t>(size);
  n.bytes = std::move(bytes);
  n.spans = std::move(spans);
  n.own = std::move(own);
  return list;
}

TextList::TextList(const TextList& other) noexcept : node(other.node) {
  if (node != nullptr) node->holders.fetch_add(1, std::memory_order_relaxed);
}

TextList& TextList::operator=(const TextList& other) noexcept {
  if (other.node != nullptr) other.node->holders.fetch_add(1, std::memory_order_relaxed);
  drop(node);
  node = other.node;
  return *this;
}

TextList& TextList::operator=(TextList&& other) noexcept {
  if (this != &other) {
    drop(node);
    node = other.node;
    other.node = nullptr;
  }
  return *this;
}

TextList::~TextList() {
  drop(node);
}

void TextList::drop(Node* node) noexcept {
  if (node != nullptr && node->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete node;
}

TextList::Items& TextList::Edit() {
  if (node == nullptr) {
    node = new Node;
    return node->items;
  }
  const bool alone = node->holders.load(std::memory_order_acquire) == 1;
  if (alone && !node->packed) return node->items;
  Items items;
  items.reserve(size());
  for (std::string_view text : *this)
    items.emplace_back(text);
  if (alone) {
    // Nobody else sees this node: it drops its packed form (and its hold on the bytes).
    Node& n = *node;
    n.packed = false;
    n.bytes.reset();
    n.shared = nullptr;
    n.sharedSize = 0;
    n.spans = {};
    n.own = {};
  } else {
    drop(node);
    node = new Node;
  }
  node->items = std::move(items);
  return node->items;
}

size_t TextList::RunFrom(size_t first, size_t end) const {
  if (!node->packed) return 1;
  const std::vector<Span>& spans = node->spans;
  // The shared bytes and the list's own texts are two blocks: a run stays in one of them.
  const bool inShared = spans[first].at < node->sharedSize;
  uint64_t reached = uint64_t{spans[first].at} + spans[first].length;
  size_t i = first + 1;
  for (; i < end; ++i) {
    const Span span = spans[i];
    if (span.at < reached || (span.at < node->sharedSize) != inShared) break;
    reached = uint64_t{span.at} + span.length;
  }
  return i - first;
}

bool TextList::operator==(const TextList& other) const {
  if (node == other.node) return true;
  if (node == nullptr || other.node == nullptr || size() != other.size()) return false;
  for (size_t i = 0; i < size(); ++i) {
    if ((*this)[i] != other[i]) return false;
  }
  return true;
}

bool TextList::operator==(const Items& items) const {
  if (node == nullptr || size() != items.size()) return false;
  for (size_t i = 0; i < size(); ++i) {
    if ((*this)[i] != items[i]) return false;
  }
  return true;
}

}  // namespace pf
