#include "tui/search.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/text.h"
#include "runtime/utf8.h"

namespace tui {
namespace {

char lowerASCII(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isLetter(char c) {
  return c >= 'a' && c <= 'z';
}

// Sixteen bytes at a time. An item is read a block at a time: which of its bytes could
// start the needle, and whether any of them is not ASCII, in a few vector operations per
// block (the compiler's vector types: SSE2 on x86-64, NEON on ARM, words elsewhere).
typedef signed char Block __attribute__((vector_size(16)));
constexpr size_t blockSize = sizeof(Block);

Block loadBlock(const char* at) {
  Block b;
  std::memcpy(&b, at, blockSize);
  return b;
}

Block fill(char c) {
  return Block{} + static_cast<signed char>(c);
}

// One bit for each lane of b whose high bit is set, the first lane the lowest bit.
unsigned highLanes(Block b) {
#if defined(__SSE2__)
  return static_cast<unsigned>(_mm_movemask_epi8(std::bit_cast<__m128i>(b)));
#else
  unsigned lanes = 0;
  for (size_t i = 0; i < blockSize; ++i)
    lanes |= (static_cast<unsigned char>(b[i]) >> 7) << i;
  return lanes;
#endif
}

// What the lanes of a block are compared with to find an ASCII character in either case:
// setting the case bit of a letter makes its two cases one.
struct LaneTest {
  Block caseBit;
  Block c;
};

LaneTest laneTestFor(char c) {
  return {fill(isLetter(c) ? 0x20 : 0), fill(c)};
}

// The lanes of w that fold to the character of t.
Block lanesLike(Block w, const LaneTest& t) {
  return (w | t.caseBit) == t.c;
}

// Appends text folded: each character by Unicode full case folding, bytes that are no
// UTF-8 as they are.
void appendFolded(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const rt::Utf8Char ch = rt::DecodeUtf8(text.substr(i));
    if (ch.status != rt::utf8Valid) {
      out += text[i++];
      continue;
    }
    i += ch.length;
    if (ch.cp < 0x80) {
      out += lowerASCII(static_cast<char>(ch.cp));
      continue;
    }
    for (const char32_t folded : rt::CaseFolding(ch.cp))
      rt::AppendUtf8(out, folded);
  }
}

// The characters beyond ASCII whose case folding holds ASCII characters ("\u00df" folds to
// "ss", the Kelvin sign to "k"). Through any other, the ASCII bytes of a text folded are
// those of the text itself, lowered.
constexpr char32_t foldingIntoASCII[] = {
    0x00DF, 0x0130, 0x0149, 0x017F, 0x01F0, 0x1E96, 0x1E97, 0x1E98, 0x1E99, 0x1E9A,
    0x1E9E, 0x212A, 0xFB00, 0xFB01, 0xFB02, 0xFB03, 0xFB04, 0xFB05, 0xFB06,
};

// True when text holds one of foldingIntoASCII.
bool foldsIntoASCII(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const rt::Utf8Char ch = rt::DecodeUtf8(text.substr(i));
    i += ch.length;
    if (ch.status == rt::utf8Valid &&
        std::binary_search(std::begin(foldingIntoASCII), std::end(foldingIntoASCII), ch.cp))
      return true;
  }
  return false;
}

// The needle, folded, with what it takes to look for it.
class Needle {
 public:
  explicit Needle(std::string_view needle)
      : folded(FoldCase(needle)),
        ascii(std::all_of(folded.begin(), folded.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 0x80; })),
        firstByte(laneTestFor(folded[0])),
        secondByte(laneTestFor(folded.size() > 1 ? folded[1] : 0)) {}

  // Calls found(i) for each element i of items from first to first + count - 1 whose text,
  // folded, contains the needle, in order, while it returns true; count elements that
  // RunFrom says stand in one block of bytes.
  template <class Found>
  void InRun(const pf::TextList& items, size_t first, size_t count, Found found) {
    const char* const start = items[first].data();
    const std::string_view last = items[first + count - 1];
    const std::string_view run(start, static_cast<size_t>(last.data() + last.size() - start));
    // Where each byte of interest falls: the element it is in, followed along the run.
    size_t at = first;
    size_t settled = SIZE_MAX;  // an element whose answer is known
    size_t looked = SIZE_MAX;   // an element whose characters beyond ASCII were looked at
    auto visit = [&](size_t pos, bool high) {
      const char* const p = start + pos;
      if (items[at].data() + items[at].size() <= p) {
        // The first element after at that ends past p: they stand in order, so halving
        // finds it without reading every one between.
        size_t low = at + 1, up = first + count;
        while (low < up) {
          const size_t mid = low + (up - low) / 2;
          const std::string_view item = items[mid];
          if (item.data() + item.size() <= p) {
            low = mid + 1;
          } else {
            up = mid;
          }
        }
        if (low == first + count) return false;
        at = low;
      }
      const std::string_view item = items[at];
      if (p < item.data() || at == settled) return true;  // between elements, or done
      bool hit = false;
      if (high) {
        if (at == looked) return true;
        looked = at;
        // Unless folding adds ASCII characters, the element's ASCII bytes decide, and the
        // scan goes on through them.
        if (ascii && !foldsIntoASCII(item)) return true;
        settled = at;
        hit = foldedIn(item);
      } else {
        hit = matchesAt(item, static_cast<size_t>(p - item.data()));
      }
      if (!hit) return true;
      settled = at;
      return found(at);
    };
    scan(run, visit);
  }

 private:
  // Calls visit(pos, high) for each position of text, in order, where the needle may
  // start (high false) or a byte that is not ASCII stands (high true), while it returns
  // true. A match among ASCII bytes is a match of the text folded: an ASCII character
  // folds to its lower case, and ASCII bytes stay together through folding. Where there
  // are other bytes, the element around them is folded whole.
  template <class Visit>
  void scan(std::string_view text, Visit& visit) const {
    // Each block is read with the block one byte on beside it, for the needle's second
    // byte: the last blockSize + 1 bytes go through a copy with zeros after them. Most
    // stretches of four blocks hold nothing of interest: they are passed over with one
    // test.
    constexpr size_t stretch = 4 * blockSize;
    const LaneTest one = firstByte,
                   two = folded.size() > 1 ? secondByte : LaneTest{fill(0), fill(0)};
    const Block anyByte = fill(folded.size() > 1 ? 0 : -1);  // no second byte to test
    const Block useStarts = fill(ascii ? -1 : 0);
    size_t at = 0;
    for (; at + stretch + 1 <= text.size(); at += stretch) {
      const char* const p = text.data() + at;
      Block seen{};
      for (size_t k = 0; k < stretch; k += blockSize) {
        const Block w = loadBlock(p + k);
        seen |= (w < 0) |
                (lanesLike(w, one) & (lanesLike(loadBlock(p + k + 1), two) | anyByte) & useStarts);
      }
      if (highLanes(seen) == 0) continue;
      for (size_t k = 0; k < stretch; k += blockSize) {
        if (!visitBlock(p + k, at + k, 0, blockSize, visit)) return;
      }
    }
    for (; at + blockSize + 1 <= text.size(); at += blockSize) {
      if (!visitBlock(text.data() + at, at, 0, blockSize, visit)) return;
    }
    if (at == text.size()) return;
    if (text.size() <= blockSize) {
      char padded[2 * blockSize] = {};
      std::memcpy(padded, text.data(), text.size());
      visitBlock(padded, 0, 0, text.size(), visit);
      return;
    }
    // The rest through one more block that ends a byte before the end, its lanes already
    // seen left out, and the last byte on its own.
    const size_t last = text.size() - blockSize - 1;
    if (!visitBlock(text.data() + last, last, at - last, blockSize, visit)) return;
    const char end = text.back();
    if (static_cast<unsigned char>(end) >= 0x80) {
      visit(text.size() - 1, true);
    } else if (ascii && folded.size() == 1 && lowerASCII(end) == folded[0]) {
      visit(text.size() - 1, false);
    }
  }

  // Calls visit for the lanes of interest of the block at p, which stands at pos in the
  // text, while it returns true; only the lanes from seen up to valid count.
  template <class Visit>
  bool visitBlock(const char* p, size_t pos, size_t seen, size_t valid, Visit& visit) const {
    const Block w = loadBlock(p);
    const unsigned high = highLanes(w);
    unsigned starts = 0;
    if (ascii) {
      Block like = lanesLike(w, firstByte);
      if (folded.size() > 1) like &= lanesLike(loadBlock(p + 1), secondByte);
      starts = highLanes(like);
    }
    unsigned lanes = (starts | high) & ((1u << valid) - 1) & ~((1u << seen) - 1);
    for (; lanes != 0; lanes &= lanes - 1) {
      const auto lane = static_cast<unsigned>(std::countr_zero(lanes));
      if (!visit(pos + lane, ((high >> lane) & 1) != 0)) return false;
    }
    return true;
  }

  bool foldedIn(std::string_view item) {
    scratch.clear();
    appendFolded(scratch, item);
    return scratch.find(folded) != std::string::npos;
  }

  // True when the needle, all ASCII, stands at start in item, letter case aside.
  bool matchesAt(std::string_view item, size_t start) const {
    if (start + folded.size() > item.size()) return false;
    for (size_t k = 0; k < folded.size(); ++k) {
      if (lowerASCII(item[start + k]) != folded[k]) return false;
    }
    return true;
  }

  std::string folded;
  bool ascii;                      // the needle, folded, is ASCII alone
  LaneTest firstByte, secondByte;  // its first two bytes, when it is
  std::string scratch;             // an item folded, kept between items so as not to allocate again
};

}  // namespace

std::string FoldCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendFolded(out, text);
  return out;
}

std::optional<std::int64_t> FindItem(const pf::TextList& items, std::int64_t from,
                                     std::string_view needle, bool forward) {
  if (!items || items->empty() || needle.empty()) return std::nullopt;
  Needle n(needle);
  const size_t count = items->size();
  const auto after =
      static_cast<size_t>(std::clamp<std::int64_t>(from, 0, static_cast<std::int64_t>(count) - 1));
  // The elements in two stretches, read in order: forward, those after from and then from
  // the start to from itself; backward, from the start to before from (the last match
  // counts) and then from from on (again the last), from itself reached last either way.
  std::optional<size_t> hit;
  auto search = [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end;) {
      const size_t run = items->RunFrom(i, end);
      n.InRun(*items, i, run, [&](size_t found) {
        hit = found;
        return !forward;
      });
      if (forward && hit) return;
      i += run;
    }
  };
  if (forward) {
    search(after + 1, count);
    if (!hit) search(0, after + 1);
  } else {
    search(0, after);
    if (!hit) {
      // from itself comes last: only a match after it, or else from itself, counts.
      search(after, count);
    }
  }
  if (!hit) return std::nullopt;
  return static_cast<std::int64_t>(*hit);
}

}  // namespace tui
