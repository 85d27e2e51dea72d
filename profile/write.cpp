// The profile's file form: fixed member order, two-space indentation, every member
// written. Strings keep their UTF-8 as it is, but "<", ">", "&", U+2028 and U+2029 are
// escaped too, so that the text is also safe inside HTML and JavaScript.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "profile/internal/encode.h"
#include "profile/internal/sections.h"  // which asserts that a section's rows stand together
#include "profile/profile.h"
#include "runtime/utf8.h"

namespace pf {
namespace {

// Bytes the copy loop stops at: the ones escaped, and the start of every non-ASCII
// sequence, which is checked for well-formedness and for the two separators.
constexpr std::array<bool, 256> stopBytes = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c)
    t[c] = true;
  for (int c = 0x80; c < 0x100; ++c)
    t[c] = true;
  t['"'] = t['\\'] = t['<'] = t['>'] = t['&'] = true;
  return t;
}();

constexpr uint64_t eachByte(unsigned char c) {
  return 0x0101010101010101ull * c;
}

// Nonzero when one of the eight bytes of w is zero (the usual test: exact as to whether
// there is one, though not as to which).
constexpr uint64_t zeroByte(uint64_t w) {
  return (w - eachByte(1)) & ~w & eachByte(0x80);
}

// Nonzero when one of the eight bytes of w is a stop byte, the same bytes as stopBytes:
// eight bytes are looked at in a few operations instead of eight look-ups.
constexpr uint64_t stopByte(uint64_t w) {
  const uint64_t high = w & eachByte(0x80);                             // 0x80 and above
  const uint64_t control = (w - eachByte(0x20)) & ~w & eachByte(0x80);  // below 0x20
  // '"' (0x22) and '&' (0x26) differ only in bit 2, '<' (0x3c) and '>' (0x3e) in bit 1.
  const uint64_t quoteOrAmp = zeroByte((w | eachByte(0x04)) ^ eachByte('&'));
  const uint64_t angle = zeroByte((w | eachByte(0x02)) ^ eachByte('>'));
  const uint64_t backslash = zeroByte(w ^ eachByte('\\'));
  return high | control | quoteOrAmp | angle | backslash;
}

// The word test and the table agree on every byte, in every place of the word.
static_assert([] {
  for (int c = 0; c < 256; ++c) {
    for (int at = 0; at < 8; ++at) {
      const uint64_t w =
          (eachByte('a') & ~(uint64_t{0xFF} << (8 * at))) | (uint64_t(c) << (8 * at));
      if ((stopByte(w) != 0) != stopBytes[c]) return false;
    }
  }
  return true;
}());

void appendEscaped(std::string& out, unsigned char c) {
  static constexpr char hex[] = "0123456789abcdef";
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 0xF];
  }
}

// The place of the first stop byte of s at or after i, or s.size() when there is none.
size_t nextStop(std::string_view s, size_t i) {
  const size_t n = s.size();
#if defined(__SSE2__)
  // Sixteen bytes at a time; a signed compare finds the controls and the bytes from 0x80 up
  // at once, and the pairs the word test folds are folded the same way.
  if (n >= 16) {
    const __m128i below = _mm_set1_epi8(0x20);
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i bit2 = _mm_set1_epi8(0x04), amp = _mm_set1_epi8('&');
    const __m128i bit1 = _mm_set1_epi8(0x02), angle = _mm_set1_epi8('>');
    auto stops = [&](size_t at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + at));
      const __m128i m =
          _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, below), _mm_cmpeq_epi8(v, backslash)),
                       _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, bit2), amp),
                                    _mm_cmpeq_epi8(_mm_or_si128(v, bit1), angle)));
      return static_cast<unsigned>(_mm_movemask_epi8(m));
    };
    for (; i + 16 <= n; i += 16) {
      if (const unsigned m = stops(i)) return i + static_cast<size_t>(__builtin_ctz(m));
    }
    if (i == n) return n;
    // The last few with the text's last sixteen bytes, of which those before i are dropped.
    const unsigned m = stops(n - 16) >> (16 - (n - i));
    return m == 0 ? n : i + static_cast<size_t>(__builtin_ctz(m));
  }
#endif
  // Plain bytes are passed over eight at a time, the last few with the text's last eight
  // bytes.
  uint64_t w;
  for (; i + 8 <= n; i += 8) {
    std::memcpy(&w, s.data() + i, 8);
    if (stopByte(w) != 0) break;
  }
  if (i + 8 > n && n >= 8) {
    std::memcpy(&w, s.data() + n - 8, 8);
    if (stopByte(w) == 0) return n;
  }
  while (i < n && !stopBytes[static_cast<unsigned char>(s[i])])
    ++i;
  return i;
}

// A text's JSON form without its quotes.
void appendStringBody(std::string& out, std::string_view s) {
  size_t plainFrom = 0;
  for (size_t i = nextStop(s, 0); i < s.size(); i = nextStop(s, i)) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t next = i + 1;
    std::string_view escape;
    if (c < 0x80) {
      out.append(s.data() + plainFrom, i - plainFrom);
      appendEscaped(out, c);
      plainFrom = i = next;
      continue;
    }
    const rt::Utf8Char ch = rt::DecodeUtf8(s.substr(i));
    if (ch.status != rt::utf8Valid) {
      escape = "\\ufffd";  // one for each byte that is not part of well-formed UTF-8
    } else if (ch.length == 3 && c == 0xE2 && s[i + 1] == '\x80' &&
               (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
      escape = s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      next = i + 3;
    } else {
      i += ch.length;
      continue;
    }
    out.append(s.data() + plainFrom, i - plainFrom);
    out += escape;
    plainFrom = i = next;
  }
  out.append(s.data() + plainFrom, s.size() - plainFrom);
}

// Whether appendStringBody writes s as it stands.
bool encodesAsItIs(std::string_view s) {
  for (size_t i = nextStop(s, 0); i < s.size(); i = nextStop(s, i)) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return false;
    const rt::Utf8Char ch = rt::DecodeUtf8(s.substr(i));
    if (ch.status != rt::utf8Valid) return false;
    if (ch.length == 3 && c == 0xE2 && s[i + 1] == '\x80' &&
        (s[i + 2] == '\xA8' || s[i + 2] == '\xA9'))
      return false;
    i += ch.length;
  }
  return true;
}

void appendString(std::string& out, std::string_view s) {
  out += '"';
  appendStringBody(out, s);
  out += '"';
}

// How many elements ahead the texts of a list are asked for.
constexpr size_t prefetchAhead = 8;

// The lines of the document around and between its members.
class DocumentWriter {
 public:
  explicit DocumentWriter(std::string& out) : out(out) {}

  // What comes before member m's value: the document's and its section's openings where
  // it is the first of them, and its key.
  void Head(size_t m) {
    if (m == 0) out += "{\n";
    if (firstOfSection(m)) openMember(2, profileMembers[m].section) += "{\n";
    openMember(4, profileMembers[m].key);
  }

  // Elements [from, to) of member m's value (see elementsOf), its separators included.
  void Elements(const Profile& p, size_t m, size_t from, size_t to) {
    const ProfileMember& member = profileMembers[m];
    if (member.kind != memberList || !member.list(p) || member.list(p)->empty()) {
      member.Visit(p, [&](const auto& value) { whole(value); });
      return;
    }
    const auto& items = *member.list(p);
    if (from == 0) out += "[\n";
    for (size_t i = from; i < to; ++i) {
      // A changed list's texts each have a block of their own, which the processor does not
      // see coming: it is asked for a few elements ahead.
      if (i + prefetchAhead < to) __builtin_prefetch(items[i + prefetchAhead].data());
      // As openMember and endMember would put them, in fewer appends: this is the bulk.
      out.append("      \"", 7);
      appendStringBody(out, items[i]);
      if (i + 1 == items.size()) {
        out.append("\"\n", 2);
      } else {
        out.append("\",\n", 3);
      }
    }
    if (to == items.size()) out += "    ]";
  }

  // What comes after member m's value: its separator, and its section's and the
  // document's closings where it is the last of them.
  void Tail(size_t m) {
    endMember(lastOfSection(m));
    if (!lastOfSection(m)) return;
    out += "  }";
    endMember(m + 1 == profileMembers.size());
    if (m + 1 == profileMembers.size()) out += '}';  // no final line feed
  }

 private:
  static bool firstOfSection(size_t m) {
    return m == 0 || profileMembers[m].section != profileMembers[m - 1].section;
  }
  static bool lastOfSection(size_t m) {
    return m + 1 == profileMembers.size() ||
           profileMembers[m].section != profileMembers[m + 1].section;
  }

  void whole(const std::string& value) { appendString(out, value); }
  void whole(bool value) { out += value ? "true" : "false"; }
  void whole(const TextList& value) { out += value ? "[]" : "null"; }  // no elements
  void whole(const TextMap& value) {
    if (!value) {
      out += "null";
    } else if (value->empty()) {
      out += "{}";
    } else {
      out += "{\n";
      size_t left = value->size();
      for (const auto& [name, text] : *value) {  // std::map: ascending by key bytes
        appendString(openMember(6, name), text);
        endMember(--left == 0);
      }
      out += "    }";
    }
  }

  std::string& openMember(size_t indent, std::string_view key) {
    out.append(indent, ' ');
    appendString(out, key);
    out += ": ";
    return out;
  }
  void endMember(bool last) { out += last ? "\n" : ",\n"; }

  std::string& out;
};

// The number of places in member m: the elements of a list that has some, else one for
// the whole value.
size_t elementsOf(const Profile& p, size_t m) {
  const ProfileMember& member = profileMembers[m];
  if (member.kind == memberList && member.list(p))
    return std::max<size_t>(member.list(p)->size(), 1);
  return 1;
}

// About what member m's value takes in the file, escapes not counted, without its elements
// when it is a list.
size_t wholeSize(const Profile& p, size_t m) {
  const ProfileMember& member = profileMembers[m];
  size_t size = 64;
  if (member.kind == memberText) size += member.text(p).size();
  if (member.kind == memberMap && member.map(p)) {
    for (const auto& [name, text] : *member.map(p))
      size += name.size() + text.size() + 16;
  }
  return size;
}

// What stands between two elements of a list in the document, from the end of one text to
// the start of the next: as DocumentWriter::Elements writes it.
constexpr std::string_view elementGap = "\",\n      \"";

// The shortest run of a packed list that is handed over as a view rather than copied into
// the buffer.
constexpr size_t shortestView = size_t{8} << 10;

// The document handed over in parts, as StreamProfile says.
class DocumentStream {
 public:
  DocumentStream(std::string& buffer, size_t flushAt,
                 const std::function<bool(std::string_view)>& write)
      : buffer(buffer), flushAt(std::max<size_t>(flushAt, 1)), write(write), w(buffer) {}

  // Member m, whole.
  bool Member(const Profile& p, size_t m) {
    w.Head(m);
    const size_t count = elementsOf(p, m);
    const TextList* list =
        profileMembers[m].kind == memberList ? &profileMembers[m].list(p) : nullptr;
    const std::string_view shared = list != nullptr ? list->SharedBytes() : std::string_view();
    for (size_t i = 0; i < count;) {
      const size_t run = shared.empty() ? i : runEnd(*list, shared, i);
      if (run > i) {
        if (!copy(*list, shared, i, run)) return false;
        i = run;
        continue;
      }
      w.Elements(p, m, i, i + 1);  // an element the file does not hold as it is written
      if (!handOverFull()) return false;
      ++i;
    }
    w.Tail(m);
    return handOverFull();
  }

  // What the buffer still holds.
  bool Finish() { return handOver(); }

 private:
  // Where text lies in shared, or npos when it is not there.
  static size_t offsetIn(std::string_view shared, std::string_view text) {
    const auto at =
        reinterpret_cast<uintptr_t>(text.data()) - reinterpret_cast<uintptr_t>(shared.data());
    return at <= shared.size() && text.size() <= shared.size() - at ? at : std::string_view::npos;
  }

  // The end of the run of elements from `from` that shared holds as the encoding writes
  // them, one after the other; from itself when it holds no such element there. A run goes
  // on across elements kept elsewhere (those decoding changed, or edited) where shared
  // holds their encoding between its neighbours, as a file in the program's own layout
  // does; it ends at an element of shared.
  size_t runEnd(const TextList& list, std::string_view shared, size_t from) {
    size_t end = from;
    size_t last = std::string_view::npos;  // where the text before end ends in shared
    while (end < list.size()) {
      const std::string_view text = list[end];
      const size_t at = offsetIn(shared, text);
      if (at != std::string_view::npos && encodesAsItIs(text) &&
          (end == from || (at == last + elementGap.size() &&
                           shared.substr(last, elementGap.size()) == elementGap))) {
        last = at + text.size();
        ++end;
        continue;
      }
      if (end == from) break;
      // The elements up to the next one of shared, encoded, must be what stands before it.
      scratch.assign(elementGap);
      size_t next = end;
      for (; next < list.size() && offsetIn(shared, list[next]) == std::string_view::npos; ++next) {
        appendStringBody(scratch, list[next]);
        scratch += elementGap;
      }
      if (next == end || next == list.size()) break;
      const size_t nextAt = offsetIn(shared, list[next]);
      if (nextAt < last || shared.substr(last, nextAt - last) != scratch ||
          !encodesAsItIs(list[next]))
        break;
      last = nextAt + list[next].size();
      end = next + 1;
    }
    return end;
  }

  // The bytes of elements [from, to) in shared, from the first text's start to the last
  // one's end.
  static std::string_view spanOf(const TextList& list, std::string_view shared, size_t from,
                                 size_t to) {
    const size_t at = offsetIn(shared, list[from]);
    return shared.substr(at, offsetIn(shared, list[to - 1]) + list[to - 1].size() - at);
  }

  // Elements [from, to), a run as runEnd finds them: the brackets and the quotes around the
  // run from the buffer, the texts and what is between them as they stand in shared. A long
  // run is handed over as a view; a short one is copied into the buffer, as a write of its
  // own would cost more than the copy.
  bool copy(const TextList& list, std::string_view shared, size_t from, size_t to) {
    if (from == 0) buffer += "[\n";
    buffer.append("      \"", 7);
    const std::string_view run = spanOf(list, shared, from, to);
    if (run.size() < shortestView) {
      buffer += run;
    } else if (!handOver() || !write(run)) {
      return false;
    }
    buffer += to == list.size() ? "\"\n    ]" : "\",\n";
    return handOverFull();
  }

  bool handOverFull() { return buffer.size() < flushAt || handOver(); }
  bool handOver() {
    if (buffer.empty()) return true;
    if (!write(buffer)) return false;
    buffer.clear();
    return true;
  }

  std::string& buffer;
  const size_t flushAt;
  const std::function<bool(std::string_view)>& write;
  DocumentWriter w;
  std::string scratch;  // the encoding of elements kept apart from shared, to compare
};

}  // namespace

bool StreamProfile(const Profile& p, std::string& buffer, size_t flushAt,
                   const std::function<bool(std::string_view)>& write) {
  buffer.clear();
  DocumentStream stream(buffer, flushAt, write);
  for (size_t m = 0; m < profileMembers.size(); ++m) {
    if (!stream.Member(p, m)) return false;
  }
  return stream.Finish();
}

bool EncodesAs(const Profile& p, std::string_view bytes) {
  constexpr size_t flushAt = size_t{64} << 10;
  std::string buffer;
  buffer.reserve(flushAt + flushAt / 4);
  size_t at = 0;  // how much of bytes the parts handed over so far matched
  const bool same = StreamProfile(p, buffer, flushAt, [&](std::string_view part) {
    if (part.size() > bytes.size() - at) return false;
    // A view of bytes at the very place it would be compared with is the same.
    if (part.data() != bytes.data() + at && part != bytes.substr(at, part.size())) return false;
    at += part.size();
    return true;
  });
  return same && at == bytes.size();
}

bool MostlyPacked(const Profile& p) {
  size_t packed = 0, all = 0;
  for (const ProfileMember& member : profileMembers) {
    if (member.kind != memberList) continue;
    const TextList& list = member.list(p);
    all += list.size();
    if (!list.SharedBytes().empty()) packed += list.size();
  }
  return all > 0 && packed * 2 >= all;
}

size_t EncodedSizeHint(const Profile& p) {
  size_t size = 1024;
  for (size_t m = 0; m < profileMembers.size(); ++m) {
    size += wholeSize(p, m);
    const ProfileMember& member = profileMembers[m];
    if (member.kind != memberList || !member.list(p)) continue;
    for (const auto& item : *member.list(p))
      size += item.size() + 10;
  }
  return size;
}

std::vector<DocumentPlace> PlanPieces(const Profile& p, size_t pieceSize) {
  pieceSize = std::max<size_t>(pieceSize, 1);
  std::vector<DocumentPlace> cuts{{0, 0}};
  size_t size = 0;  // of the piece being planned
  for (size_t m = 0; m < profileMembers.size(); ++m) {
    const ProfileMember& member = profileMembers[m];
    size += wholeSize(p, m);
    if (member.kind != memberList || !member.list(p) || member.list(p)->empty()) {
      if (size >= pieceSize) {
        cuts.push_back({m + 1, 0});
        size = 0;
      }
      continue;
    }
    // The elements' size is judged from a few of them, spread over the list, so that a
    // plan costs next to nothing.
    const auto& items = *member.list(p);
    constexpr size_t samples = 32;
    const size_t step = std::max<size_t>(items.size() / samples, 1);
    size_t seen = 0, bytes = 0;
    for (size_t i = 0; i < items.size(); i += step, ++seen)
      bytes += items[i].size() + 10;
    const size_t each = std::max<size_t>(bytes / seen, 1);
    for (size_t at = 0; at < items.size();) {
      const size_t fit = (pieceSize - std::min(size, pieceSize - 1) + each - 1) / each;
      if (items.size() - at < fit) {
        size += (items.size() - at) * each;
        break;
      }
      at += fit;
      cuts.push_back(at == items.size() ? DocumentPlace{m + 1, 0} : DocumentPlace{m, at});
      size = 0;
    }
  }
  const DocumentPlace end{profileMembers.size(), 0};
  if (cuts.back() != end) cuts.push_back(end);
  return cuts;
}

void EncodeProfilePart(const Profile& p, DocumentPlace from, DocumentPlace to, std::string& out) {
  DocumentWriter w(out);
  for (size_t m = from.member; m < profileMembers.size() && m <= to.member; ++m) {
    const size_t first = m == from.member ? from.item : 0;
    const size_t end = m == to.member ? to.item : elementsOf(p, m);
    if (first >= end) continue;
    if (first == 0) w.Head(m);
    w.Elements(p, m, first, end);
    if (end == elementsOf(p, m)) w.Tail(m);
  }
}

std::string EncodeProfile(const Profile& p) {
  std::string out;
  out.reserve(EncodedSizeHint(p));
  EncodeProfilePart(p, {0, 0}, {profileMembers.size(), 0}, out);
  return out;
}

std::string EncodeProfile(const Profile& p, size_t threads) {
  // Below a few megabytes a thread costs more than it saves.
  constexpr size_t worthAThread = size_t{2} << 20;
  const size_t hint = EncodedSizeHint(p);
  threads = std::clamp<size_t>(hint / worthAThread, 1, std::max<size_t>(threads, 1));
  if (threads == 1) return EncodeProfile(p);
  const std::vector<DocumentPlace> cuts = PlanPieces(p, hint / threads + 1);
  std::vector<std::string> parts(cuts.size() - 1);
  std::vector<std::exception_ptr> failed(parts.size());
  std::vector<std::thread> helpers;
  const auto make = [&](size_t k) {
    try {
      parts[k].reserve(hint / threads + hint / threads / 4);
      EncodeProfilePart(p, cuts[k], cuts[k + 1], parts[k]);
    } catch (...) {
      failed[k] = std::current_exception();
    }
  };
  size_t k = 1;  // the first part is made here, the others by helpers while there are some
  try {
    for (; k < parts.size(); ++k)
      helpers.emplace_back(make, k);
  } catch (const std::system_error&) {
    // no more threads: the rest is made here
  }
  make(0);
  for (size_t rest = k; rest < parts.size(); ++rest)
    make(rest);
  for (std::thread& t : helpers)
    t.join();
  for (const std::exception_ptr& e : failed) {
    if (e) std::rethrow_exception(e);
  }
  size_t size = 0;
  for (const std::string& part : parts)
    size += part.size();
  std::string out;
  out.reserve(size);
  for (const std::string& part : parts)
    out += part;
  return out;
}

}  // namespace pf
