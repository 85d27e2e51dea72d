#include "runtime/width.h"

#include <utf8proc.h>

#include "runtime/utf8.h"

namespace rt {
namespace {

constexpr char esc = '\x1b';
constexpr char bel = '\x07';

}  // namespace

size_t EscapeLength(std::string_view line, size_t i) {
  size_t j = i + 1;
  if (j >= line.size()) return 1;
  const char kind = line[j++];
  if (kind == '[') {
    // CSI: parameter and intermediate bytes, then one final byte.
    while (j < line.size()) {
      const auto c = static_cast<unsigned char>(line[j]);
      if (c >= 0x40 && c <= 0x7E) return j + 1 - i;
      if (c < 0x20 || c > 0x3F) return j - i;
      ++j;
    }
    return j - i;
  }
  if (kind == ']') {
    // OSC: a string ended by BEL or by ST (ESC \).
    while (j < line.size()) {
      if (line[j] == bel) return j + 1 - i;
      if (line[j] == esc && j + 1 < line.size() && line[j + 1] == '\\') return j + 2 - i;
      ++j;
    }
    return j - i;
  }
  // Other escapes: intermediate bytes, then one final byte ("ESC ( B", "ESC 7").
  j = i + 1;
  while (j < line.size() && line[j] >= 0x20 && line[j] <= 0x2F)
    ++j;
  if (j < line.size() && line[j] >= 0x30 && line[j] <= 0x7E) ++j;
  return j - i;
}

int CodePointWidth(char32_t cp) {
  // ASCII without the tables, which a start that draws only ASCII then never maps: the
  // controls take no cell, the rest one.
  if (cp < 0x80) return cp >= 0x20 && cp != 0x7F ? 1 : 0;
  if (cp > 0x10FFFF) return 1;
  const auto value = static_cast<utf8proc_int32_t>(cp);
  switch (utf8proc_category(value)) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
      return 0;
    default:
      return utf8proc_charwidth(value);
  }
}

int CharWidth(const Utf8Char& ch) {
  return ch.status == utf8Valid ? CodePointWidth(ch.cp) : 1;
}

namespace {

// The code point right after the character of length bytes at text[at]; 0 for none.
char32_t nextCodePoint(std::string_view text, size_t at, size_t length) {
  if (at + length >= text.size()) return 0;
  const Utf8Char next = DecodeUtf8(text.substr(at + length));
  return next.status == utf8Valid ? next.cp : 0;
}

}  // namespace

int CharWidthAt(std::string_view text, size_t at, const Utf8Char& ch) {
  const int width = CharWidth(ch);
  if (width != 1 || ch.status != utf8Valid) return width;
  return nextCodePoint(text, at, ch.length) == 0xFE0F ? 2 : width;
}

bool DisputedWidthAt(std::string_view text, size_t at, const Utf8Char& ch) {
  if (ch.status != utf8Valid) return false;
  if (ch.cp >= 0x1F1E6 && ch.cp <= 0x1F1FF) return true;
  const char32_t next = nextCodePoint(text, at, ch.length);
  return next == 0xFE0E || next == 0xFE0F || next == 0x200D;
}

int CellWidth(std::string_view line) {
  int cells = 0;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == esc) {
      i += EscapeLength(line, i);
      continue;
    }
    const auto byte = static_cast<unsigned char>(line[i]);
    if (byte >= 0x20 && byte < 0x7F) {  // printable ASCII, the common case, needs no lookup
      ++cells;
      ++i;
      continue;
    }
    const Utf8Char ch = DecodeUtf8(line.substr(i));
    cells += CharWidthAt(line, i, ch);
    i += ch.length;
  }
  return cells;
}

std::string CutToWidth(std::string_view line, int width, std::string_view mark) {
  std::string out;
  out.reserve(line.size());
  int cells = 0;
  bool cut = false;  // once a character is dropped, every later one is too
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == esc) {
      const size_t length = EscapeLength(line, i);
      out.append(line.substr(i, length));
      i += length;
      continue;
    }
    const Utf8Char ch = DecodeUtf8(line.substr(i));
    const int cellsHere = CharWidthAt(line, i, ch);
    if (!cut && cells + cellsHere <= width) {
      out.append(line.substr(i, ch.length));
      cells += cellsHere;
    } else if (!cut) {
      cut = true;
      out.append(mark);
    }
    i += ch.length;
  }
  return out;
}

}  // namespace rt
