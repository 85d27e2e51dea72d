#include "profile/textlist.h"

#include <algorithm>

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
  n.ownInUse = n.own.size();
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
    n.ownInUse = 0;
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
  if (node->packed) {
    size_t adding = 0;
    for (const std::string& text : texts)
      adding += text.size();
    // Offsets are 32 bits: a list whose own texts would pass that is unpacked instead.
    if (uint64_t{node->sharedSize} + node->own.size() + adding <= UINT32_MAX) {
      splicePacked(at, count, std::move(texts), alone);
      return;
    }
  }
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

void TextList::splicePacked(size_t at, size_t count, Items texts, bool alone) {
  Node* n = node;
  if (!alone) {
    // A node of this list's own, reading the same bytes, with a copy of its own texts and
    // its spans built in one pass below.
    n = new Node;
    n->packed = true;
    n->bytes = node->bytes;
    n->shared = node->shared;
    n->sharedSize = node->sharedSize;
    n->own = node->own;
    n->ownInUse = node->ownInUse;
  }
  const std::vector<Span>& old = node->spans;
  for (size_t i = at; i < at + count; ++i) {
    if (old[i].at >= n->sharedSize) n->ownInUse -= old[i].length;
  }
  std::vector<Span> added;
  added.reserve(texts.size());
  for (const std::string& text : texts) {
    added.push_back(
        {static_cast<uint32_t>(n->sharedSize + n->own.size()), static_cast<uint32_t>(text.size())});
    n->own += text;
    n->ownInUse += text.size();
  }
  const auto from = static_cast<std::ptrdiff_t>(at);
  const auto to = static_cast<std::ptrdiff_t>(at + count);
  if (alone) {
    std::vector<Span>& spans = n->spans;
    const size_t kept = std::min(count, added.size());
    std::copy(added.begin(), added.begin() + static_cast<std::ptrdiff_t>(kept),
              spans.begin() + from);
    if (count > kept) {
      spans.erase(spans.begin() + from + static_cast<std::ptrdiff_t>(kept), spans.begin() + to);
    } else {
      spans.insert(spans.begin() + to, added.begin() + static_cast<std::ptrdiff_t>(kept),
                   added.end());
    }
  } else {
    n->spans.reserve(old.size() - count + added.size());
    n->spans.insert(n->spans.end(), old.begin(), old.begin() + from);
    n->spans.insert(n->spans.end(), added.begin(), added.end());
    n->spans.insert(n->spans.end(), old.begin() + to, old.end());
    drop(node);
    node = n;
  }
  // Texts changed again and again would leave own ever longer: once most of it is texts
  // no span points at, the rest are copied together.
  if (n->own.size() > (size_t{1} << 20) && n->own.size() > 2 * n->ownInUse) {
    std::string own;
    own.reserve(n->ownInUse);
    for (Span& span : n->spans) {
      if (span.at < n->sharedSize) continue;
      const size_t was = span.at - n->sharedSize;
      span.at = static_cast<uint32_t>(n->sharedSize + own.size());
      own.append(n->own, was, span.length);
    }
    n->own = std::move(own);
    n->ownInUse = n->own.size();
  }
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
