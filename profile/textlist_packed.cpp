// A packed list's chunks: building them from a list read from bytes, changing them, and
// reading runs of elements across them.
#include <algorithm>

#include "profile/textlist.h"

namespace pf {

// A chunk whose own texts pass this, and are more than half texts no span points at, keeps
// only those its spans read.
constexpr size_t compactOwnFrom = size_t{4} << 10;

struct TextList::Chunks {
  // Appends the count spans at spans to chunk, with copies of their texts that count in
  // own (spans past sharedSize count from own).
  static void Append(Chunk& chunk, const Span* spans, size_t count, const char* own,
                     uint32_t sharedSize) {
    size_t ownBytes = 0;
    for (size_t i = 0; i < count; ++i) {
      if (spans[i].at >= sharedSize) ownBytes += spans[i].length;
    }
    chunk.spans.reserve(chunk.spans.size() + count);
    chunk.own.reserve(chunk.own.size() + ownBytes);
    for (size_t i = 0; i < count; ++i) {
      Span span = spans[i];
      if (span.at >= sharedSize) {
        const size_t was = span.at - sharedSize;
        span.at = static_cast<uint32_t>(sharedSize + chunk.own.size());
        chunk.own.append(own + was, span.length);
      }
      chunk.spans.push_back(span);
    }
    chunk.ownInUse += ownBytes;
  }

  // The elements from..to of chunk, in a chunk of their own.
  static Chunk* Gathered(const Chunk& chunk, size_t from, size_t to, uint32_t sharedSize) {
    auto* gathered = new Chunk;
    Append(*gathered, chunk.spans.data() + from, to - from, chunk.own.data(), sharedSize);
    return gathered;
  }

  // A node of a list's own with the same elements as packed node n, sharing n's chunks.
  static Node* CopyOf(const Node& n) {
    auto* copy = new Node;
    copy->packed = true;
    copy->bytes = n.bytes;
    copy->shared = n.shared;
    copy->sharedSize = n.sharedSize;
    copy->chunks = n.chunks;
    for (const ChunkAt& c : copy->chunks) {
      if (c.chunk != nullptr) c.chunk->holders.fetch_add(1, std::memory_order_relaxed);
    }
    copy->chunkOfPage = n.chunkOfPage;
    return copy;
  }

  // Chunk c of n, copied first when another node holds it too.
  static Chunk& Owned(Node& n, size_t c) {
    Chunk* chunk = n.chunks[c].chunk;
    if (chunk->holders.load(std::memory_order_acquire) == 1) return *chunk;
    Chunk* copy = Gathered(*chunk, 0, chunk->spans.size(), n.sharedSize);
    dropChunk(chunk);
    n.chunks[c].chunk = copy;
    return *copy;
  }

  // Texts changed again and again would leave own ever longer: once most of it is texts no
  // span points at, the rest are copied together.
  static void CompactIfStale(Chunk& chunk, uint32_t sharedSize) {
    if (chunk.own.size() <= compactOwnFrom || chunk.own.size() <= 2 * chunk.ownInUse) return;
    std::string own;
    own.reserve(chunk.ownInUse);
    for (Span& span : chunk.spans) {
      if (span.at < sharedSize) continue;
      const size_t was = span.at - sharedSize;
      span.at = static_cast<uint32_t>(sharedSize + own.size());
      own.append(chunk.own, was, span.length);
    }
    chunk.own = std::move(own);
    chunk.ownInUse = chunk.own.size();
  }

  // Cuts chunk c of n, which holds more than chunkCapacity elements, into chunks of about
  // the same size that hold at most that.
  static void Split(Node& n, size_t c) {
    Chunk* whole = n.chunks[c].chunk;
    const size_t count = whole->spans.size();
    const size_t pieces = (count + chunkCapacity - 1) / chunkCapacity;
    std::vector<ChunkAt> cut;
    cut.reserve(pieces);
    size_t from = 0;
    for (size_t p = 0; p < pieces; ++p) {
      const size_t to = from + count / pieces + (p < count % pieces ? 1 : 0);
      cut.push_back({0, Gathered(*whole, from, to, n.sharedSize)});
      from = to;
    }
    dropChunk(whole);
    n.chunks[c] = cut[0];
    n.chunks.insert(n.chunks.begin() + static_cast<std::ptrdiff_t>(c) + 1, cut.begin() + 1,
                    cut.end());
  }

  // Joins chunk c of n, which holds fewer than a quarter of chunkCapacity, with a neighbour
  // while the two fit in one, so that no two neighbours hold so few; the chunk it ends in.
  static size_t Merge(Node& n, size_t c) {
    auto sizeOf = [&n](size_t k) { return n.chunks[k].chunk->spans.size(); };
    while (sizeOf(c) < chunkCapacity / 4) {
      const size_t chunkCount = n.chunks.size() - 1;
      const bool withNext = c + 1 < chunkCount && sizeOf(c) + sizeOf(c + 1) <= chunkCapacity;
      const bool withPrevious = !withNext && c > 0 && sizeOf(c - 1) + sizeOf(c) <= chunkCapacity;
      if (!withNext && !withPrevious) break;
      const size_t left = withNext ? c : c - 1;
      const Chunk& a = *n.chunks[left].chunk;
      const Chunk& b = *n.chunks[left + 1].chunk;
      auto* joined = new Chunk;
      joined->spans.reserve(a.spans.size() + b.spans.size());
      Append(*joined, a.spans.data(), a.spans.size(), a.own.data(), n.sharedSize);
      Append(*joined, b.spans.data(), b.spans.size(), b.own.data(), n.sharedSize);
      dropChunk(n.chunks[left].chunk);
      dropChunk(n.chunks[left + 1].chunk);
      n.chunks[left].chunk = joined;
      n.chunks.erase(n.chunks.begin() + static_cast<std::ptrdiff_t>(left) + 1);
      c = left;
    }
    return c;
  }

  // Sets where each chunk of n from c on starts, and the chunk of each page from there.
  static void Reindex(Node& n, size_t c) {
    size_t first = c == 0 ? 0 : n.chunks[c - 1].first + n.chunks[c - 1].chunk->spans.size();
    for (size_t k = c; k < n.chunks.size(); ++k) {
      n.chunks[k].first = first;
      if (n.chunks[k].chunk != nullptr) first += n.chunks[k].chunk->spans.size();
    }
    // Pages that start before chunk c are held where they were.
    const size_t pages = (first + chunkCapacity - 1) >> chunkShift;
    n.chunkOfPage.resize(pages);
    size_t k = c;
    for (size_t p = (n.chunks[c].first + chunkCapacity - 1) >> chunkShift; p < pages; ++p) {
      while (n.chunks[k + 1].first <= p << chunkShift)
        ++k;
      n.chunkOfPage[p] = static_cast<uint32_t>(k);
    }
  }
};

TextList TextList::Packed(std::shared_ptr<const char[]> bytes, size_t size, std::vector<Span> spans,
                          std::string own) {
  TextList list;
  list.node = new Node;
  Node& n = *list.node;
  n.packed = true;
  n.shared = bytes.get();
  n.sharedSize = static_cast<uint32_t>(size);
  n.bytes = std::move(bytes);
  n.chunks.reserve((spans.size() + chunkCapacity - 1) / chunkCapacity + 1);
  for (size_t from = 0; from < spans.size(); from += chunkCapacity) {
    const size_t count = std::min(chunkCapacity, spans.size() - from);
    auto* chunk = new Chunk;
    Chunks::Append(*chunk, spans.data() + from, count, own.data(), n.sharedSize);
    n.chunks.push_back({0, chunk});
  }
  n.chunks.push_back({0, nullptr});
  Chunks::Reindex(n, 0);
  return list;
}

TextList::Node::~Node() {
  for (const ChunkAt& c : chunks)
    dropChunk(c.chunk);
}

void TextList::dropChunk(Chunk* chunk) noexcept {
  if (chunk != nullptr && chunk->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete chunk;
}

void TextList::unpack(Node& n) noexcept {
  n.packed = false;
  n.bytes.reset();
  n.shared = nullptr;
  n.sharedSize = 0;
  for (const ChunkAt& c : n.chunks)
    dropChunk(c.chunk);
  n.chunks = {};
  n.chunkOfPage = {};
}

bool TextList::splicePacked(size_t at, size_t count, Items& texts, bool alone) {
  const size_t chunkCount = node->chunks.size() - 1;
  // The chunk the change falls in: the one that holds element at, or the last one for an
  // element put at the end.
  const size_t c = at < size() ? chunkOf(at) : chunkCount - std::min<size_t>(chunkCount, 1);
  size_t adding = 0;
  for (const std::string& text : texts)
    adding += text.size();
  const size_t ownNow = chunkCount == 0 ? 0 : node->chunks[c].chunk->own.size();
  if (uint64_t{node->sharedSize} + ownNow + adding > UINT32_MAX) return false;

  if (!alone) {
    // A node of this list's own, sharing every chunk with the one it leaves.
    Node* copy = Chunks::CopyOf(*node);
    drop(node);
    node = copy;
  }
  Node& n = *node;
  if (chunkCount == 0) n.chunks.insert(n.chunks.begin(), ChunkAt{0, new Chunk});
  Chunk& chunk = Chunks::Owned(n, c);
  const size_t local = at - n.chunks[c].first;
  for (size_t i = local; i < local + count; ++i) {
    if (chunk.spans[i].at >= n.sharedSize) chunk.ownInUse -= chunk.spans[i].length;
  }
  std::vector<Span> added;
  added.reserve(texts.size());
  for (const std::string& text : texts) {
    added.push_back({static_cast<uint32_t>(n.sharedSize + chunk.own.size()),
                     static_cast<uint32_t>(text.size())});
    chunk.own += text;
    chunk.ownInUse += text.size();
  }
  std::vector<Span>& spans = chunk.spans;
  const auto from = static_cast<std::ptrdiff_t>(local);
  const auto to = static_cast<std::ptrdiff_t>(local + count);
  const size_t kept = std::min(count, added.size());
  std::copy(added.begin(), added.begin() + static_cast<std::ptrdiff_t>(kept), spans.begin() + from);
  if (count > kept) {
    spans.erase(spans.begin() + from + static_cast<std::ptrdiff_t>(kept), spans.begin() + to);
  } else if (added.size() > kept) {
    // A chunk grows to its capacity at once rather than in steps.
    if (spans.size() + added.size() - kept > spans.capacity() &&
        spans.size() + added.size() - kept <= chunkCapacity)
      spans.reserve(chunkCapacity);
    spans.insert(spans.begin() + to, added.begin() + static_cast<std::ptrdiff_t>(kept),
                 added.end());
  }
  Chunks::CompactIfStale(chunk, n.sharedSize);

  size_t changedFrom = c;
  if (spans.size() > chunkCapacity) {
    Chunks::Split(n, c);
  } else if (spans.empty()) {
    dropChunk(&chunk);
    n.chunks.erase(n.chunks.begin() + static_cast<std::ptrdiff_t>(c));
  } else if (spans.size() < chunkCapacity / 4) {
    changedFrom = Chunks::Merge(n, c);
  }
  Chunks::Reindex(n, changedFrom);
  return true;
}

size_t TextList::RunFrom(size_t first, size_t end) const {
  if (!node->packed) return 1;
  size_t c = chunkOf(first);
  const Span* spans = node->chunks[c].chunk->spans.data();
  size_t local = first - node->chunks[c].first;
  // The shared bytes and each chunk's own texts are blocks apart: a run stays in one of them.
  const bool inShared = spans[local].at < node->sharedSize;
  uint64_t reached = uint64_t{spans[local].at} + spans[local].length;
  size_t i = first + 1;
  for (; i < end; ++i) {
    if (i == node->chunks[c + 1].first) {
      if (!inShared) break;
      ++c;
      spans = node->chunks[c].chunk->spans.data();
      local = 0;
    } else {
      ++local;
    }
    const Span span = spans[local];
    if (span.at < reached || (span.at < node->sharedSize) != inShared) break;
    reached = uint64_t{span.at} + span.length;
  }
  return i - first;
}

}  // namespace pf
