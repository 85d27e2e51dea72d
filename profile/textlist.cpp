#include "profile/textlist.h"

namespace pf {

// Why no lock is needed: a Node's elements change only through Edit, and only while its
// holder count, read with acquire, is 1. That count is the calling list's own, so no other
// list can share the node meanwhile (a new sharer can only come from a copy of a holder).
// Every other list that held the node finished with it before its drop decremented the
// count with release, and the acquire read of the count it left synchronizes with that, so
// their reads of the elements happen before the change.

TextList::TextList(Items items) : node(new Node(std::move(items))) {}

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

const TextList::Items& TextList::operator*() const {
  static const Items none;
  return node != nullptr ? node->items : none;
}

TextList::Items& TextList::Edit() {
  if (node == nullptr) {
    node = new Node({});
  } else if (node->holders.load(std::memory_order_acquire) != 1) {
    Node* own = new Node(node->items);
    drop(node);
    node = own;
  }
  return node->items;
}

bool TextList::operator==(const TextList& other) const {
  if (node == other.node) return true;
  if (node == nullptr || other.node == nullptr) return false;
  return node->items == other.node->items;
}

}  // namespace pf
