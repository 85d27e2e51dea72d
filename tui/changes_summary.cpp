/*
 * Compares two profiles and words each difference as a short line of text. ChangeSummary goes
 * through pf::profileMembers in table order; changeIn reads the member from both profiles by its
 * kind and passes the pair to the changeOf for that type, whose empty answer means no line. Lists
 * and maps are first reduced to counts, and other words are used only when the counts are zero.
 * LayoutWarning stands apart: it compares bytes, not profiles.
 */
#include "tui/changes_summary.h"

#include <algorithm>
#include <map>

#include "runtime/sequence.h"
#include "runtime/text.h"
#include "tui/editor_lists.h"
#include "tui/line_feeds.h"
#include "tui/text_counts.h"

namespace tui {
namespace {

// Items removed from a and added in b, counted as in a multiset; an item's order does not
// count. The items both lists start and end with are set aside first: a save changes few
// items of a long list.
struct ItemCounts {
  std::int64_t removed = 0;
  std::int64_t added = 0;
};

// One signed tally serves both lists: each item of a adds one, each of b takes one away, and what
// ends above zero was removed, below zero added. From [x, x, y] to [y, x], x ends at 1 and y at 0:
// 1 removed.
ItemCounts countChanges(const pf::TextList& a, const pf::TextList& b) {
  const auto [head, tail] = rt::CommonEndsOf(a, b);
  TextCounts count(a.size() - head - tail);
  count.AddEach(a, head, a.size() - tail);
  count.AddEach(b, head, b.size() - tail, -1);
  ItemCounts out;
  count.ForEach([&out](std::string_view, std::int64_t n) {
    if (n > 0) out.removed += n;
    if (n < 0) out.added -= n;
  });
  return out;
}

// A name that stays but gets a new value counts on both sides: {A: 1} to {A: 2} is 1 removed and 1
// added. Null counts as empty here.
ItemCounts countChanges(const pf::TextMap& a, const pf::TextMap& b) {
  static const std::map<std::string, std::string> none;
  const auto& before = a ? *a : none;
  const auto& after = b ? *b : none;
  ItemCounts out;
  for (const auto& [name, value] : before) {
    const auto it = after.find(name);
    if (it == after.end() || it->second != value) ++out.removed;
  }
  for (const auto& [name, value] : after) {
    const auto it = before.find(name);
    if (it == before.end() || it->second != value) ++out.added;
  }
  return out;
}

std::string countsText(const ItemCounts& c) {
  std::string out;
  if (c.removed > 0) out = GroupedNumber(c.removed) + " removed";
  if (c.added > 0) out += (out.empty() ? "" : ", ") + GroupedNumber(c.added) + " added";
  return out;
}

// What changes in one member's value, or "" for nothing.
std::string changeOf(const pf::TextList& a, const pf::TextList& b) {
  if (a == b) return "";
  const std::string counts = countsText(countChanges(a, b));
  if (!counts.empty()) return counts;
  // With no item removed or added, a null list can differ only from an empty one, so this is asked
  // before order is blamed.
  if (static_cast<bool>(a) != static_cast<bool>(b)) return a ? "[] → null" : "null → []";
  return "the same items in another order";
}

std::string changeOf(const pf::TextMap& a, const pf::TextMap& b) {
  if (a == b) return "";
  const std::string counts = countsText(countChanges(a, b));
  if (!counts.empty()) return counts;
  // A map has no order to differ in, so zero counts leave only null against empty.
  return a ? "{} → null" : "null → {}";
}

std::string changeOf(bool a, bool b) {
  if (a == b) return "";
  return std::string(a ? "yes" : "no") + " → " + (b ? "yes" : "no");
}

std::string quotedText(std::string_view s) {
  return "\"" + rt::ShowControls(s, false) + "\"";
}

std::string changeOf(const std::string& a, const std::string& b) {
  if (a == b) return "";
  return quotedText(a) + " → " + quotedText(b);
}

// "allow_domain" as "Allow Domain".
std::string titleOf(std::string_view key) {
  std::string out;
  bool start = true;
  for (char c : key) {
    if (c == '_') {
      out += ' ';
      start = true;
      continue;
    }
    out += start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    start = false;
  }
  return out;
}

std::string changeIn(const pf::ProfileMember& m, const pf::Profile& a, const pf::Profile& b) {
  switch (m.kind) {
    case pf::memberText:
      return changeOf(m.text(a), m.text(b));
    case pf::memberFlag:
      return changeOf(m.flag(a), m.flag(b));
    case pf::memberList:
      return changeOf(m.list(a), m.list(b));
    case pf::memberMap:
    default:
      return changeOf(m.map(a), m.map(b));
  }
}

size_t lineCount(std::string_view text) {
  if (text.empty()) return 0;
  const size_t feeds = LineFeeds(text);
  // A last line without a line feed still counts: "a\nb" has one feed and two lines, "a\n" one and
  // one.
  return text.back() == '\n' ? feeds : feeds + 1;
}

}  // namespace

std::string GroupedNumber(std::int64_t n) {
  const std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out = n < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three: in 1037, before the
    // 0, with three left.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string MemberName(const pf::ProfileMember& m) {
  for (const EditorList& row : editorLists) {
    // Rows are matched by address, so m must be the table's own row, as ChangeSummary's reference
    // is; a copy would get the title form.
    if (row.member == &m) return row.warningName;
  }
  return titleOf(m.section) + " " + titleOf(m.key);
}

std::vector<std::string> ChangeSummary(const pf::Profile& before, const pf::Profile& after) {
  std::vector<std::string> out;
  for (const pf::ProfileMember& m : pf::profileMembers) {
    const std::string change = changeIn(m, before, after);
    if (!change.empty()) out.push_back(MemberName(m) + ": " + change);
  }
  return out;
}

std::string LayoutWarning(std::string_view onDisk, std::string_view encoded) {
  if (onDisk == encoded) return "";
  const size_t lines = lineCount(onDisk);
  return "The file's layout is rewritten: " + GroupedNumber(static_cast<std::int64_t>(lines)) +
         (lines == 1 ? " line becomes " : " lines become ") +
         GroupedNumber(static_cast<std::int64_t>(lineCount(encoded))) + ".";
}

}  // namespace tui
