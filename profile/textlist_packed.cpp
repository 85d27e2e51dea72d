// A packed list: made from what was read, cut into stretches at its first change, changed a
// chunk at a time, and read in runs of elements.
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
    const size_t from = chunk.spans.size();
    chunk.spans.insert(chunk.spans.end(), spans, spans + count);
    for (auto it = chunk.spans.begin() + static_cast<std::ptrdiff_t>(from); it != chunk.spans.end();
         ++it) {
      if (it->at < sharedSize) continue;
      const size_t was = it->at - sharedSize;
      it->at = static_cast<uint32_t>(sharedSize + chunk.own.size());
      chunk.own.append(own + was, it->length);
      chunk.ownInUse += it->length;
    }
  }

  // Stretch k of n as it stands now (the table is brought up to date only by Reindex).
  static ChunkAt Current(const Node& n, size_t k) {
    ChunkAt at = n.chunks[k];
    if (at.chunk != nullptr) {
      at.spans = at.chunk->spans.data();
      at.count = at.chunk->spans.size();
      at.own = at.chunk->own.data();
    }
    return at;
  }

  // Appends the elements of stretch k of n to chunk.
  static void AppendStretch(Chunk& chunk, const Node& n, size_t k) {
    const ChunkAt at = Current(n, k);
    Append(chunk, at.spans, at.count, at.own, n.sharedSize);
  }

  // Lets go of what stretch k of n holds, which the caller replaces.
  static void Release(Node& n, size_t k) {
    if (n.chunks[k].chunk != nullptr) {
      dropChunk(n.chunks[k].chunk);
    } else {
      --n.stretchesAsRead;
    }
    n.chunks[k].chunk = nullptr;
  }

  // Lets go of what n was read with once no stretch reads it.
  static void ForgetAsReadIfUnread(Node& n) {
    if (n.stretchesAsRead != 0 || !n.chunked) return;
    n.asRead.reset();
    n.readSpans = nullptr;
    n.readOwn = nullptr;
  }

  // Cuts a node that was not changed since it was read into stretches of chunkCapacity
  // elements, each reading what it was read with.
  static void Cut(Node& n) {
    n.chunked = true;
    n.chunks.reserve((n.packedSize + chunkCapacity - 1) / chunkCapacity + 1);
    for (size_t first = 0; first < n.packedSize; first += chunkCapacity) {
      const size_t count = std::min(chunkCapacity, n.packedSize - first);
      n.chunks.push_back({first, count, n.readSpans + first, n.readOwn, nullptr});
    }
    n.stretchesAsRead = n.chunks.size();
    n.chunks.push_back({n.packedSize, 0, nullptr, nullptr, nullptr});
    // Stretch p holds page p.
    n.chunkOfPage.resize(n.chunks.size() - 1);
    for (size_t p = 0; p < n.chunkOfPage.size(); ++p)
      n.chunkOfPage[p] = static_cast<uint32_t>(p);
  }

  // A node of a list's own with the same elements as packed node n, sharing what n holds.
  static Node* CopyOf(const Node& n) {
    auto* copy = new Node;
    copy->packed = true;
    copy->bytes = n.bytes;
    copy->shared = n.shared;
    copy->sharedSize = n.sharedSize;
    copy->packedSize = n.packedSize;
    copy->asRead = n.asRead;
    copy->readSpans = n.readSpans;
    copy->readOwn = n.readOwn;
    copy->chunked = n.chunked;
    copy->chunks = n.chunks;
    for (const ChunkAt& at : copy->chunks) {
      if (at.chunk != nullptr) at.chunk->holders.fetch_add(1, std::memory_order_relaxed);
    }
    copy->chunkOfPage = n.chunkOfPage;
    copy->stretchesAsRead = n.stretchesAsRead;
    return copy;
  }

  // The chunk of stretch k of n, made first when the stretch reads what n was read with,
  // or copied when another node holds it too.
  static Chunk& Owned(Node& n, size_t k) {
    Chunk* chunk = n.chunks[k].chunk;
    if (chunk != nullptr && chunk->holders.load(std::memory_order_acquire) == 1) return *chunk;
    auto* made = new Chunk;
    AppendStretch(*made, n, k);
    Release(n, k);
    n.chunks[k].chunk = made;
    ForgetAsReadIfUnread(n);
    return *made;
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

  // Cuts the chunk of stretch k of n, which holds more than chunkCapacity elements, into
  // chunks of about the same size that hold at most that.
  static void Split(Node& n, size_t k) {
    const Chunk& whole = *n.chunks[k].chunk;
    const size_t count = whole.spans.size();
    const size_t pieces = (count + chunkCapacity - 1) / chunkCapacity;
    std::vector<ChunkAt> cut;
    cut.reserve(pieces);
    size_t from = 0;
    for (size_t p = 0; p < pieces; ++p) {
      const size_t to = from + count / pieces + (p < count % pieces ? 1 : 0);
      auto* piece = new Chunk;
      Append(*piece, whole.spans.data() + from, to - from, whole.own.data(), n.sharedSize);
      cut.push_back({.chunk = piece});
      from = to;
    }
    Release(n, k);
    n.chunks[k] = cut[0];
    n.chunks.insert(n.chunks.begin() + static_cast<std::ptrdiff_t>(k) + 1, cut.begin() + 1,
                    cut.end());
  }

  // Joins stretch k of n, which holds fewer than a quarter of chunkCapacity, with a
  // neighbour while the two fit in one chunk, so that no two neighbours hold so few; the
  // stretch it ends in.
  static size_t Merge(Node& n, size_t k) {
    auto sizeOf = [&n](size_t j) { return Current(n, j).count; };
    while (sizeOf(k) < chunkCapacity / 4) {
      const size_t stretches = n.chunks.size() - 1;
      const bool withNext = k + 1 < stretches && sizeOf(k) + sizeOf(k + 1) <= chunkCapacity;
      const bool withPrevious = !withNext && k > 0 && sizeOf(k - 1) + sizeOf(k) <= chunkCapacity;
      if (!withNext && !withPrevious) break;
      const size_t left = withNext ? k : k - 1;
      auto* joined = new Chunk;
      joined->spans.reserve(sizeOf(left) + sizeOf(left + 1));
      AppendStretch(*joined, n, left);
      AppendStretch(*joined, n, left + 1);
      Release(n, left);
      Release(n, left + 1);
      n.chunks[left].chunk = joined;
      n.chunks.erase(n.chunks.begin() + static_cast<std::ptrdiff_t>(left) + 1);
      k = left;
    }
    ForgetAsReadIfUnread(n);
    return k;
  }

  // Brings the table of n up to date from stretch k on: where each stretch starts and
  // stands, the size, and the stretch of each page from there.
  static void Reindex(Node& n, size_t k) {
    size_t first = k == 0 ? 0 : n.chunks[k - 1].first + n.chunks[k - 1].count;
    for (size_t j = k; j < n.chunks.size(); ++j) {
      ChunkAt& at = n.chunks[j];
      if (j + 1 < n.chunks.size()) at = Current(n, j);
      at.first = first;
      first += at.count;
    }
    n.packedSize = first;
    // Pages that start before stretch k are held where they were.
    const size_t pages = (first + chunkCapacity - 1) >> chunkShift;
    n.chunkOfPage.resize(pages);
    size_t j = k;
    for (size_t p = (n.chunks[k].first + chunkCapacity - 1) >> chunkShift; p < pages; ++p) {
      while (n.chunks[j + 1].first <= p << chunkShift)
        ++j;
      n.chunkOfPage[p] = static_cast<uint32_t>(j);
    }
  }

  // How many of the count spans at span go on the run that reached reached, in the shared
  // bytes or not as inShared says; reached follows them.
  static size_t RunOn(const Span* span, size_t count, uint32_t sharedSize, bool inShared,
                      uint64_t& reached) {
    for (size_t i = 0; i < count; ++i, ++span) {
      if (span->at < reached || (span->at < sharedSize) != inShared) return i;
      reached = uint64_t{span->at} + span->length;
    }
    return count;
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
  n.packedSize = spans.size();
  auto asRead = std::make_shared<AsRead>();
  asRead->spans = std::move(spans);
  asRead->own = std::move(own);
  n.readSpans = asRead->spans.data();
  n.readOwn = asRead->own.data();
  n.asRead = std::move(asRead);
  return list;
}

TextList::Node::~Node() {
  for (const ChunkAt& at : chunks)
    dropChunk(at.chunk);
}

void TextList::dropChunk(Chunk* chunk) noexcept {
  if (chunk != nullptr && chunk->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete chunk;
}

void TextList::unpack(Node& n) noexcept {
  n.packed = false;
  n.bytes.reset();
  n.shared = nullptr;
  n.sharedSize = 0;
  n.packedSize = 0;
  n.asRead.reset();
  n.readSpans = nullptr;
  n.readOwn = nullptr;
  n.chunked = false;
  for (const ChunkAt& at : n.chunks)
    dropChunk(at.chunk);
  n.chunks = {};
  n.chunkOfPage = {};
  n.stretchesAsRead = 0;
}

bool TextList::splicePacked(size_t at, size_t count, Items& texts, bool alone) {
  if (!alone) {
    // A node of this list's own, sharing all the one it leaves holds.
    Node* copy = Chunks::CopyOf(*node);
    drop(node);
    node = copy;
  }
  Node& n = *node;
  if (!n.chunked) Chunks::Cut(n);
  // The stretch the change falls in: the one that holds element at, or the last one for an
  // element put at the end.
  const size_t stretches = n.chunks.size() - 1;
  const size_t k = at < n.packedSize ? chunkOf(at) : stretches - std::min<size_t>(stretches, 1);
  size_t adding = 0;
  for (const std::string& text : texts)
    adding += text.size();
  // At most the own texts of what the chunk is made from.
  const size_t ownNow = stretches == 0                 ? 0
                        : n.chunks[k].chunk != nullptr ? n.chunks[k].chunk->own.size()
                                                       : n.asRead->own.size();
  if (uint64_t{n.sharedSize} + ownNow + adding > UINT32_MAX) return false;

  if (stretches == 0) n.chunks.insert(n.chunks.begin(), ChunkAt{.chunk = new Chunk});
  Chunk& chunk = Chunks::Owned(n, k);
  const size_t local = at - n.chunks[k].first;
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

  size_t changedFrom = k;
  if (spans.size() > chunkCapacity) {
    Chunks::Split(n, k);
  } else if (spans.empty()) {
    Chunks::Release(n, k);
    n.chunks.erase(n.chunks.begin() + static_cast<std::ptrdiff_t>(k));
  } else if (spans.size() < chunkCapacity / 4) {
    changedFrom = Chunks::Merge(n, k);
  }
  Chunks::Reindex(n, changedFrom);
  return true;
}

size_t TextList::RunFrom(size_t first, size_t end) const {
  if (!node->packed) return 1;
  const uint32_t sharedSize = node->sharedSize;
  const Span* span = nullptr;
  size_t k = 0;
  if (node->chunked) {
    k = chunkOf(first);
    span = node->chunks[k].spans + (first - node->chunks[k].first);
  } else {
    span = node->readSpans + first;
  }
  // The shared bytes and each block of own texts are apart: a run stays in one of them.
  const bool inShared = span->at < sharedSize;
  uint64_t reached = uint64_t{span->at} + span->length;
  if (!node->chunked)
    return 1 + Chunks::RunOn(span + 1, end - first - 1, sharedSize, inShared, reached);
  // Stretch by stretch, each read as one array of spans; own texts are a block to a chunk.
  size_t i = first + 1;
  ++span;
  while (i < end) {
    const size_t most = std::min(end, node->chunks[k + 1].first) - i;
    const size_t on = Chunks::RunOn(span, most, sharedSize, inShared, reached);
    i += on;
    if (on < most || i == end || !inShared) break;
    ++k;
    span = node->chunks[k].spans;
  }
  return i - first;
}

}  // namespace pf
