#include "tui/warnings.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "runtime/text.h"
#include "tui/editor.h"

namespace tui {
namespace {

// At most this many lines of one kind; then one line counts the rest.
constexpr size_t perKind = 5;

std::string quotedItem(std::string_view item) {
  return "\"" + rt::ShowControls(item, false) + "\"";
}

// Adds lines to out, at most perKind of them and then a count of the rest.
void addKind(std::vector<std::string>& out, const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size() && i < perKind; ++i)
    out.push_back(lines[i]);
  if (lines.size() > perKind) {
    out.push_back(std::string(rt::Glyph("…", "...")) + " and " +
                  std::to_string(lines.size() - perKind) + " more like it");
  }
}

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

bool hasControl(std::string_view item) {
  // Eight bytes at a time: a byte below n leaves its high bit set in (w - n) & ~w (a borrow
  // can only mark bytes above one that is truly below, so the answer is exact), and a
  // DEL is a zero byte of w ^ 0x7f.
  constexpr std::uint64_t ones = 0x0101010101010101;
  constexpr std::uint64_t highs = 0x8080808080808080;
  size_t i = 0;
  for (; i + 8 <= item.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, item.data() + i, 8);
    const std::uint64_t del = w ^ (ones * 0x7f);
    if ((((w - ones * 0x20) & ~w) | ((del - ones) & ~del)) & highs) return true;
  }
  for (; i < item.size(); ++i) {
    const auto c = static_cast<unsigned char>(item[i]);
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> AddedItemNotes(const pf::Profile& onDisk, const EditorContent& content,
                                        const NoteContext& machine) {
  std::vector<std::string> lines;
  for (int list = 0; list < editorListCount; ++list) {
    const NoteKind kind = NoteKindOf(list);
    const pf::TextList& items = itemsOf(content, list);
    if (kind == noteNone || items.empty()) continue;
    const pf::ProfileMember& member = *editorLists[static_cast<size_t>(list)].member;
    const pf::TextList held =
        member.kind == pf::memberList ? member.list(onDisk) : keyValueStrings(member.map(onDisk));
    if (items.SharesWith(held)) continue;  // a list untouched since it was read adds nothing
    std::unordered_set<std::string_view> old;
    if (held) old.insert(held.begin(), held.end());
    for (const std::string_view item : items) {
      // Each added text once, however often the list holds it.
      if (!old.insert(item).second) continue;
      if (const std::string_view note = ItemNote(kind, item, machine); !note.empty()) {
        lines.push_back(std::string(editorLists[static_cast<size_t>(list)].warningName) + " adds " +
                        quotedItem(item) + ": " + std::string(note));
      }
    }
  }
  std::vector<std::string> out;
  addKind(out, lines);
  return out;
}

std::vector<std::string> DroppedWarnings(const pf::DecodeNotes& notes) {
  std::vector<std::string> out;
  if (notes.comments) out.push_back("The file on disk holds comments: a save drops them.");
  std::vector<std::string> members;
  for (const pf::SkippedMember& member : notes.skipped) {
    members.push_back("The file on disk holds the member " + quotedItem(member.path) + " (line " +
                      std::to_string(member.line) + ", column " + std::to_string(member.column) +
                      "), which this program does not know: a save drops it.");
  }
  addKind(out, members);
  return out;
}

std::vector<std::string> ContentWarnings(const EditorContent& c) {
  std::vector<std::string> out;

  // Set Vars: items that are not written, and names whose earlier values are not.
  std::vector<std::string> noEquals, twice;
  std::unordered_map<std::string_view, int> seen;
  for (std::string_view item : itemsOf(c, rowSetVars)) {
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
      noEquals.push_back("Set Vars: " + quotedItem(item) + " has no \"=\" and is not written.");
    } else if (++seen[item.substr(0, eq)] == 2) {
      twice.push_back("Set Vars: " + quotedItem(item.substr(0, eq)) +
                      " is given more than once; the last value is written.");
    }
  }
  addKind(out, noEquals);
  addKind(out, twice);

  // Entries both allowed and denied on one sub-tab: each list against the one that denies
  // what it allows, in the table's order.
  std::vector<std::string> both;
  // Each denying list's items as a set, made once for all the lists it denies for.
  std::array<std::optional<std::unordered_set<std::string_view>>, editorListCount> deniedSets;
  for (int list = 0; list < editorListCount; ++list) {
    const EditorList& allow = editorLists[static_cast<size_t>(list)];
    if (!allow.deniedBy || itemsOf(c, list).empty()) continue;
    const pf::TextList& deny = itemsOf(c, *allow.deniedBy);
    if (deny.empty()) continue;
    auto& denied = deniedSets[static_cast<size_t>(*allow.deniedBy)];
    if (!denied) denied.emplace(deny.begin(), deny.end());
    for (std::string_view item : itemsOf(c, list)) {
      if (denied->count(item) != 0) {
        both.push_back(std::string(allow.warningName) + " and " +
                       editorLists[*allow.deniedBy].warningName + " both hold " + quotedItem(item) +
                       ".");
      }
    }
  }
  addKind(out, both);

  // Items that read differently from how they look.
  std::vector<std::string> odd;
  for (int list = 0; list < editorListCount; ++list) {
    const std::string_view name = editorLists[static_cast<size_t>(list)].warningName;
    for (std::string_view item : itemsOf(c, list)) {
      if (hasControl(item)) {
        odd.push_back(std::string(name) + ": " + quotedItem(item) + " holds control characters.");
      } else if (!item.empty() &&
                 (isSpace(static_cast<unsigned char>(item.front())) ||
                  isSpace(static_cast<unsigned char>(item.back())) || mayEndInWideSpace(item)) &&
                 rt::TrimSpace(item) != item) {
        odd.push_back(std::string(name) + ": " + quotedItem(item) +
                      " has white space at its start or end.");
      }
    }
  }
  addKind(out, odd);

  const pf::TextList& domains = itemsOf(c, rowNetworkDomains);
  if (c.netBlock && !domains.empty()) {
    out.push_back("Block is yes, so the domains listed in Network Allow Domains (" +
                  std::to_string(domains.size()) + ") have no effect.");
  }
  return out;
}

}  // namespace tui
