#include "profile/textlist.h"

#include <algorithm>

namespace pf {

// Why no lock is needed: a Node's elements change only through Edit and the changes below,
// and only while its holder count, read with acquire, is 1. That count is the calling list's own,
// so no other list can share the node meanwhile (a new sharer can only come from a copy of a
// holder). Every other list that held the node finished with it before its drop decremented the
// count with release, and the acquire read of the count it left synchronizes with that, so
// their reads of the elements happen before the change. A packed node's chunks are counted
// the same way by the nodes whose tables hold them: a chunk is changed only by a node that
// is alone and finds itself the chunk's one holder, read with acquire. The bytes that packed
// lists share, and the spans and texts a packed list was read with, are never changed at
// all: each node holds them through a shared_ptr of its own, whose count is atomic, and the
// last node to let go frees them.

TextList::TextList(Items items) : node(new Node) {
  node->items = std::move(items);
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
    unpack(*node);  // nobody else sees this node
  } else {
    drop(node);
    node = new Node;
  }
  node->items = std::move(items);
  return node->items;
}

void TextList::Insert(size_t at, std::string text) {
  Items texts;
  texts.push_back(std::move(text));
  splice(at, 0, std::move(texts));
}

void TextList::InsertAll(size_t at, Items texts) {
  splice(at, 0, std::move(texts));
}

void TextList::Erase(size_t at) {
  splice(at, 1, {});
}

void TextList::Set(size_t at, std::string text) {
  Items texts;
  texts.push_back(std::move(text));
  splice(at, 1, std::move(texts));
}

void TextList::splice(size_t at, size_t count, Items texts) {
  if (node == nullptr) node = new Node;
  const bool alone = node->holders.load(std::memory_order_acquire) == 1;
  // Offsets are 32 bits: a list whose own texts would pass that is unpacked instead.
  if (node->packed && splicePacked(at, count, texts, alone)) return;
  if (alone || node->packed) {
    Items& items = Edit();
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(at),
                items.begin() + static_cast<std::ptrdiff_t>(at + count));
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(at),
                 std::make_move_iterator(texts.begin()), std::make_move_iterator(texts.end()));
    return;
  }
  // Shared: the new elements are built in one pass, never a copy and then a move.
  const Items& old = node->items;
  Items items;
  items.reserve(old.size() - count + texts.size());
  items.insert(items.end(), old.begin(), old.begin() + static_cast<std::ptrdiff_t>(at));
  items.insert(items.end(), std::make_move_iterator(texts.begin()),
               std::make_move_iterator(texts.end()));
  items.insert(items.end(), old.begin() + static_cast<std::ptrdiff_t>(at + count), old.end());
  drop(node);
  node = new Node;
  node->items = std::move(items);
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
