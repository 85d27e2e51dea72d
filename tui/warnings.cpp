#include "tui/warnings.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/sequence.h"
#include "runtime/text.h"
#include "tui/editor.h"
#include "tui/text_counts.h"

namespace tui {
namespace {

// At most this many lines of one kind; then one line counts the rest.
constexpr size_t perKind = 5;

std::string quotedItem(std::string_view item) {
  return "\"" + rt::ShowControls(item, false) + "\"";
}

// The lines of one kind of warning: the first perKind of them are made, the rest only
// counted, so a kind that thousands of items have costs no text for each.
class KindLines {
 public:
  /// Counts one more line, made by make() when it is among the first.
  template <class Make>
  void Add(Make make) {
    if (lines.size() < perKind) lines.push_back(make());
    ++count;
  }
  /// The lines made, then one that counts the rest, onto out.
  void AppendTo(std::vector<std::string>& out) {
    for (std::string& line : lines)
      out.push_back(std::move(line));
    if (count > perKind) {
      out.push_back(std::string(rt::Glyph("…", "...")) + " and " + std::to_string(count - perKind) +
                    " more like it");
    }
  }

 private:
  std::vector<std::string> lines;
  size_t count = 0;
};

const pf::TextList& itemsOf(const EditorContent& c, int list) {
  return c.lists[static_cast<size_t>(list)];
}

bool isSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// True when item starts or ends with a byte that is not ASCII, as Unicode white space
// beyond ASCII does (U+00A0, U+3000): only then is the item trimmed to see.
bool mayEndInWideSpace(std::string_view item) {
  return static_cast<unsigned char>(item.front()) >= 0x80 ||
         static_cast<unsigned char>(item.back()) >= 0x80;
}

// Whether any of the eight bytes of w is a control character: a byte below n leaves its
// high bit set in (w - n) & ~w (a borrow can only mark bytes above one that is truly
// below, so the answer is exact), and a DEL is a zero byte of w ^ 0x7f.
bool controlInWord(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  constexpr std::uint64_t highs = 0x8080808080808080;
  const std::uint64_t del = w ^ (ones * 0x7f);
  return ((((w - ones * 0x20) & ~w) | ((del - ones) & ~del)) & highs) != 0;
}

bool hasControl(std::string_view item) {
  const size_t n = item.size();
#if defined(__SSE2__)
  if (n >= 16) {
    // Sixteen bytes at a time, the last ones in the item's last sixteen (some looked at
    // twice): most items are a few dozen bytes, and a loop over their last bytes one by
    // one would cost as much as the rest.
    const __m128i highestControl = _mm_set1_epi8(0x1f);
    const __m128i del = _mm_set1_epi8(0x7f);
    const auto controlAt = [&](size_t at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(item.data() + at));
      const __m128i below = _mm_cmpeq_epi8(_mm_min_epu8(v, highestControl), v);  // v <= 0x1f
      return _mm_movemask_epi8(_mm_or_si128(below, _mm_cmpeq_epi8(v, del))) != 0;
    };
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
      if (controlAt(i)) return true;
    }
    return i < n && controlAt(n - 16);
  }
#endif
  // Eight bytes at a time, the last ones likewise in the last eight.
  if (n >= 8) {
    std::uint64_t w;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::memcpy(&w, item.data() + i, 8);
      if (controlInWord(w)) return true;
    }
    if (i == n) return false;
    std::memcpy(&w, item.data() + n - 8, 8);
    return controlInWord(w);
  }
  for (const char ch : item) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> AddedItemNotes(const pf::Profile& onDisk, const EditorContent& content,
                                        const NoteContext& machine) {
  KindLines lines;
  for (int list = 0; list < editorListCount; ++list) {
    const NoteKind kind = NoteKindOf(list);
    const pf::TextList& items = itemsOf(content, list);
    if (kind == noteNone || items.empty()) continue;
    const pf::ProfileMember& member = *editorLists[static_cast<size_t>(list)].member;
    const pf::TextList held =
        member.kind == pf::memberList ? member.list(onDisk) : keyValueStrings(member.map(onDisk));
    if (items.SharesWith(held)) continue;  // a list untouched since it was read adds nothing
    const std::string_view name = editorLists[static_cast<size_t>(list)].warningName;
    for (const std::string_view item : AddedItems(held, items)) {
      if (const std::string_view note = ItemNote(kind, item, machine); !note.empty()) {
        lines.Add([&] {
          return std::string(name) + " adds " + quotedItem(item) + ": " + std::string(note);
        });
      }
    }
  }
  std::vector<std::string> out;
  lines.AppendTo(out);
  return out;
}

std::vector<std::string_view> AddedItems(const pf::TextList& held, const pf::TextList& items) {
  // The items both lists hold at the same places at their ends are held already: only the
  // run between is looked up, in a table of whichever of it and held is smaller.
  const auto [head, tail] = rt::CommonEndsOf(held, items);
  const size_t first = head, end = items.size() - tail;
  std::vector<std::string_view> added;
  if (end - first <= held.size()) {
    // Each text of the run once, then those of them held taken out.
    TextCounts run(end - first);
    run.AddEach(items, first, end);
    run.FindEach(held, 0, held.size(), [](size_t, std::int64_t* count) {
      if (count != nullptr) *count = 0;
    });
    run.ForEach([&](std::string_view text, std::int64_t count) {
      if (count > 0) added.push_back(text);
    });
    return added;
  }
  TextCounts seen(held.size() + (end - first));
  seen.AddEach(held, 0, held.size());
  seen.AddEach(items, first, end, 1, [&](size_t i, std::int64_t before) {
    if (before == 0) added.push_back(items[i]);
  });
  return added;
}

std::vector<std::string> DroppedWarnings(const pf::DecodeNotes& notes) {
  std::vector<std::string> out;
  if (notes.comments) out.push_back("The file on disk holds comments: a save drops them.");
  KindLines members;
  for (const pf::SkippedMember& member : notes.skipped) {
    members.Add([&] {
      return "The file on disk holds the member " + quotedItem(member.path) + " (line " +
             std::to_string(member.line) + ", column " + std::to_string(member.column) +
             "), which this program does not know: a save drops it.";
    });
  }
  members.AppendTo(out);
  return out;
}

std::vector<std::string> ContentWarnings(const EditorContent& c) {
  std::vector<std::string> out;

  // Set Vars: items that are not written, and names whose earlier values are not.
  KindLines noEquals, twice;
  const pf::TextList& setVars = itemsOf(c, rowSetVars);
  TextCounts seen(setVars.size());
  for (std::string_view item : setVars) {
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
      noEquals.Add(
          [&] { return "Set Vars: " + quotedItem(item) + " has no \"=\" and is not written."; });
    } else if (seen.Add(item.substr(0, eq)) == 1) {
      twice.Add([&] {
        return "Set Vars: " + quotedItem(item.substr(0, eq)) +
               " is given more than once; the last value is written.";
      });
    }
  }
  noEquals.AppendTo(out);
  twice.AppendTo(out);

  // Entries both allowed and denied on one sub-tab: each list against the one that denies
  // what it allows, in the table's order.
  KindLines both;
  // Each denying list's items in a table, made once for all the lists it denies for.
  std::array<std::optional<TextCounts>, editorListCount> deniedSets;
  for (int list = 0; list < editorListCount; ++list) {
    const EditorList& allow = editorLists[static_cast<size_t>(list)];
    if (!allow.deniedBy || itemsOf(c, list).empty()) continue;
    const pf::TextList& deny = itemsOf(c, *allow.deniedBy);
    if (deny.empty()) continue;
    std::optional<TextCounts>& denied = deniedSets[static_cast<size_t>(*allow.deniedBy)];
    if (!denied) {
      denied.emplace(deny.size());
      denied->AddEach(deny, 0, deny.size());
    }
    const pf::TextList& allowed = itemsOf(c, list);
    denied->FindEach(allowed, 0, allowed.size(), [&](size_t i, const std::int64_t* count) {
      if (count == nullptr) return;
      both.Add([&] {
        return std::string(allow.warningName) + " and " + editorLists[*allow.deniedBy].warningName +
               " both hold " + quotedItem(allowed[i]) + ".";
      });
    });
  }
  both.AppendTo(out);

  // Items that read differently from how they look.
  KindLines odd;
  for (int list = 0; list < editorListCount; ++list) {
    const std::string_view name = editorLists[static_cast<size_t>(list)].warningName;
    for (std::string_view item : itemsOf(c, list)) {
      if (hasControl(item)) {
        odd.Add([&] {
          return std::string(name) + ": " + quotedItem(item) + " holds control characters.";
        });
      } else if (!item.empty() &&
                 (isSpace(static_cast<unsigned char>(item.front())) ||
                  isSpace(static_cast<unsigned char>(item.back())) || mayEndInWideSpace(item)) &&
                 rt::TrimSpace(item) != item) {
        odd.Add([&] {
          return std::string(name) + ": " + quotedItem(item) +
                 " has white space at its start or end.";
        });
      }
    }
  }
  odd.AppendTo(out);

  const pf::TextList& domains = itemsOf(c, rowNetworkDomains);
  if (c.netBlock && !domains.empty()) {
    out.push_back("Block is yes, so the domains listed in Network Allow Domains (" +
                  std::to_string(domains.size()) + ") have no effect.");
  }
  return out;
}

}  // namespace tui
