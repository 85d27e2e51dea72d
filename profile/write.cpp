// The profile's file form: fixed member order, two-space indentation, every member
// written. Strings keep their UTF-8 as it is, but "<", ">", "&", U+2028 and U+2029 are
// escaped too, so that the text is also safe inside HTML and JavaScript.
#include <array>
#include <string>

#include "profile/internal/sections.h"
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

void appendString(std::string& out, std::string_view s) {
  out += '"';
  size_t plainFrom = 0;
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (!stopBytes[c]) {
      ++i;
      continue;
    }
    size_t next = i + 1;
    std::string_view escape;
    if (c < 0x80) {
      out.append(s, plainFrom, i - plainFrom);
      appendEscaped(out, c);
      plainFrom = i = next;
      continue;
    }
    const rt::Utf8Char ch = rt::DecodeUtf8(s.substr(i));
    if (ch.status != rt::Utf8Valid) {
      escape = "\\ufffd";  // one for each byte that is not part of well-formed UTF-8
    } else if (ch.length == 3 && c == 0xE2 && s[i + 1] == '\x80' &&
               (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
      escape = s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      next = i + 3;
    } else {
      i += ch.length;
      continue;
    }
    out.append(s, plainFrom, i - plainFrom);
    out += escape;
    plainFrom = i = next;
  }
  out.append(s, plainFrom, s.size() - plainFrom);
  out += '"';
}

// One writer per document; `last` says whether a member is the last of its object.
class documentWriter {
 public:
  explicit documentWriter(std::string& out) : out(out) {}

  void openSection(std::string_view key) { openMember(2, key) += "{\n"; }
  void closeSection(bool last) {
    out += "  }";
    endMember(last);
  }

  void member(std::string_view key, const std::string& value, bool last) {
    appendString(openMember(4, key), value);
    endMember(last);
  }

  void member(std::string_view key, bool value, bool last) {
    openMember(4, key) += value ? "true" : "false";
    endMember(last);
  }

  void member(std::string_view key, const TextList& value, bool last) {
    openMember(4, key);
    if (!value) {
      out += "null";
    } else if (value->empty()) {
      out += "[]";
    } else {
      out += "[\n";
      for (size_t i = 0; i < value->size(); ++i) {
        out.append(6, ' ');
        appendString(out, (*value)[i]);
        endMember(i + 1 == value->size());
      }
      out += "    ]";
    }
    endMember(last);
  }

  void member(std::string_view key, const TextMap& value, bool last) {
    openMember(4, key);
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
    endMember(last);
  }

 private:
  std::string& openMember(size_t indent, std::string_view key) {
    out.append(indent, ' ');
    appendString(out, key);
    out += ": ";
    return out;
  }
  void endMember(bool last) { out += last ? "\n" : ",\n"; }

  std::string& out;
};

// Room for the document without escapes, so that one allocation usually does.
size_t sizeHint(const Profile& p) {
  size_t size = 1024;
  for (const ProfileMember& m : profileMembers) {
    if (m.kind == MemberText) {
      size += m.text(p).size();
    } else if (m.kind == MemberList && m.list(p)) {
      for (std::string_view item : *m.list(p))
        size += item.size() + 10;
    } else if (m.kind == MemberMap && m.map(p)) {
      for (const auto& [name, text] : *m.map(p))
        size += name.size() + text.size() + 14;
    }
  }
  return size;
}

}  // namespace

std::string EncodeProfile(const Profile& p) {
  std::string out;
  out.reserve(sizeHint(p));
  out += "{\n";
  documentWriter w(out);
  for (const profileSection& s : profileSections) {
    w.openSection(s.key);
    for (const ProfileMember& m : s.members) {
      const bool last = &m == &s.members.back();
      m.Visit(p, [&](const auto& value) { w.member(m.key, value, last); });
    }
    w.closeSection(&s == &profileSections.back());
  }
  out += '}';  // no final line feed
  return out;
}

}  // namespace pf
