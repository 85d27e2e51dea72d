#include "tui/warnings.h"

#include <array>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "runtime/text.h"
#include "tui/search.h"

namespace tui {
namespace {

// At most this many lines of one kind; then one line counts the rest.
constexpr size_t perKind = 5;

// The members a profile may hold, by section; the keys are matched ignoring case, as the
// reader does.
struct SectionKeys {
  std::string_view section;
  std::vector<std::string_view> fields;
};
const std::array<SectionKeys, 7> knownKeys = {{
    {"meta", {"name", "description"}},
    {"groups", {"include"}},
    {"commands", {"allow", "deny"}},
    {"workdir", {"access"}},
    {"filesystem", {"allow", "read", "write", "deny"}},
    {"network", {"block", "allow_domain"}},
    {"environment", {"set_vars", "deny_vars"}},
}};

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

bool hasControl(std::string_view item) {
  for (unsigned char c : item) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// Scans JSON bytes: the keys of the top two levels of objects and whether a comment stands
// anywhere outside a string. A string is read up to its closing quotation mark, so markers
// inside strings are text.
class keyScanner {
 public:
  explicit keyScanner(std::string_view bytes) : bytes(bytes) {}

  DroppedParts Scan() {
    DroppedParts out;
    // The containers open around the position: true for an object, with the key at hand.
    struct open {
      bool object;
      bool expectKey;
      std::string key;
    };
    std::vector<open> stack;
    for (size_t i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c == '/' && i + 1 < bytes.size() && (bytes[i + 1] == '/' || bytes[i + 1] == '*')) {
        out.comments = true;
        const bool line = bytes[i + 1] == '/';
        const size_t end = bytes.find(line ? "\n" : "*/", i + 2);
        if (end == std::string_view::npos) break;
        i = end + (line ? 0 : 1);
      } else if (c == '"') {
        const size_t end = closingQuote(i);
        if (!stack.empty() && stack.back().object && stack.back().expectKey) {
          stack.back().key = std::string(bytes.substr(i + 1, end - i - 1));
          stack.back().expectKey = false;
          checkKey(stack.size(), stack.size() >= 2 ? stack[stack.size() - 2].key : "",
                   stack.back().key, out);
        }
        if (end == std::string_view::npos) break;
        i = end;
      } else if (c == '{' || c == '[') {
        stack.push_back({c == '{', c == '{', ""});
      } else if (c == '}' || c == ']') {
        if (!stack.empty()) stack.pop_back();
      } else if (c == ',' && !stack.empty() && stack.back().object) {
        stack.back().expectKey = true;
      }
    }
    return out;
  }

 private:
  size_t closingQuote(size_t open) const {
    for (size_t i = open + 1; i < bytes.size(); ++i) {
      if (bytes[i] == '\\') {
        ++i;
      } else if (bytes[i] == '"') {
        return i;
      }
    }
    return std::string_view::npos;
  }

  // A key at depth 1 names a section, at depth 2 a field of its section; deeper keys are
  // the variables' names, which are data.
  static void checkKey(size_t depth, const std::string& section, const std::string& key,
                       DroppedParts& out) {
    if (depth == 1) {
      if (findSection(key) == nullptr) out.unknownMembers.push_back(key);
    } else if (depth == 2) {
      const SectionKeys* known = findSection(section);
      if (known == nullptr) return;  // the whole section is unknown already
      const std::string folded = FoldCase(key);
      for (std::string_view field : known->fields) {
        if (folded == field) return;
      }
      out.unknownMembers.push_back(section + "." + key);
    }
  }

  static const SectionKeys* findSection(const std::string& key) {
    const std::string folded = FoldCase(key);
    for (const SectionKeys& s : knownKeys) {
      if (folded == s.section) return &s;
    }
    return nullptr;
  }

  std::string_view bytes;
};

}  // namespace

DroppedParts FindDroppedParts(std::string_view bytes) {
  return keyScanner(bytes).Scan();
}

std::vector<std::string> DroppedWarnings(const DroppedParts& dropped) {
  std::vector<std::string> out;
  if (dropped.comments) out.push_back("The file on disk holds comments: a save drops them.");
  std::vector<std::string> members;
  for (const std::string& member : dropped.unknownMembers) {
    members.push_back("The file on disk holds the member " + quotedItem(member) +
                      ", which this program does not know: a save drops it.");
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
  for (int list = 0; list < editorListCount; ++list) {
    const editorList& allow = editorLists[static_cast<size_t>(list)];
    if (!allow.deniedBy) continue;
    const pf::TextList& deny = itemsOf(c, *allow.deniedBy);
    const std::unordered_set<std::string_view> denied(deny.begin(), deny.end());
    for (std::string_view item : itemsOf(c, list)) {
      if (denied.count(item) != 0) {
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
    for (std::string_view item : itemsOf(c, list)) {
      const std::string name(editorLists[static_cast<size_t>(list)].warningName);
      if (hasControl(item)) {
        odd.push_back(name + ": " + quotedItem(item) + " holds control characters.");
      } else if (!item.empty() && (isSpace(static_cast<unsigned char>(item.front())) ||
                                   isSpace(static_cast<unsigned char>(item.back())) ||
                                   rt::TrimSpace(item) != item)) {
        odd.push_back(name + ": " + quotedItem(item) + " has white space at its start or end.");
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
