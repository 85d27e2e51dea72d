/*
 * Rewrites text so that it can be drawn, and classifies, folds and trims by code point.
 * ShowControls reads the glyph set once per call and takes one of two loops; both walk the text
 * with DecodeUtf8, copying or replacing one character at a time. The glyph set is the only state
 * kept between calls, so a change affects later calls and not strings already built.
 */
#include "runtime/text.h"

#include <utf8proc.h>

#include <atomic>

#include "runtime/utf8.h"

namespace rt {
namespace {

std::atomic<GlyphSet> currentGlyphs{GlyphSet::unicode};

// "<U+200B>": an invisible character named by its code point, so that two texts that look
// alike on the screen hold the same characters.
void appendCodePointName(std::string& out, char32_t cp) {
  static constexpr char hex[] = "0123456789ABCDEF";
  out += "<U+";
  // At least four digits, at most six: U+00E9 keeps its zeros, while 0x1F600 still has a bit set
  // above 16 and so gets five.
  int digits = 4;
  while (digits < 6 && (cp >> (4 * digits)) != 0)
    ++digits;
  for (int d = digits - 1; d >= 0; --d)
    out += hex[(cp >> (4 * d)) & 0xF];
  out += '>';
}

}  // namespace

bool IsInvisibleFormat(char32_t cp) {
  if (cp < 0x80) return false;  // ASCII holds no format character
  return utf8proc_category(static_cast<utf8proc_int32_t>(cp)) == UTF8PROC_CATEGORY_CF;
}

std::u32string CaseFolding(char32_t cp) {
  utf8proc_int32_t folded[4];
  int boundClass = 0;
  const utf8proc_ssize_t n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(cp), folded, 4,
                                                     UTF8PROC_CASEFOLD, &boundClass);
  // A negative result is an error and one above 4 means the buffer was too small; either way
  // folded is not usable, so cp stands for itself.
  if (n <= 0 || n > 4) return std::u32string(1, cp);
  return std::u32string(folded, folded + n);
}

bool IsUnicodeSpace(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // The range stops short of U+200B, a format character, so TrimSpace keeps it and
      // ShowControls names it.
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

void SetGlyphSet(GlyphSet set) {
  currentGlyphs.store(set);
}

GlyphSet CurrentGlyphSet() {
  return currentGlyphs.load();
}

std::string_view Glyph(std::string_view unicode, std::string_view ascii) {
  return CurrentGlyphSet() == GlyphSet::ascii ? ascii : unicode;
}

namespace {

// ShowControls for a terminal that shows ASCII alone.
std::string showAscii(std::string_view text, bool keepLineFeeds) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const Utf8Char ch = DecodeUtf8(text.substr(i));
    if (ch.status != utf8Valid) {
      out += '?';
      ++i;
      continue;
    }
    if (ch.cp == '\n' && keepLineFeeds) {
      out += '\n';
    } else if (ch.cp < 0x20 || ch.cp == 0x7F) {
      out += '^';
      // Flipping bit 6 gives the caret letter: 0x1B becomes 0x5B, '[', and 0x7F becomes 0x3F, '?'.
      out += static_cast<char>(ch.cp ^ 0x40);
    } else if (ch.cp < 0x80) {
      out += static_cast<char>(ch.cp);
    } else {
      appendCodePointName(out, ch.cp);
    }
    i += ch.length;
  }
  return out;
}

}  // namespace

std::string ShowControls(std::string_view text, bool keepLineFeeds) {
  if (CurrentGlyphSet() == GlyphSet::ascii) return showAscii(text, keepLineFeeds);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const Utf8Char ch = DecodeUtf8(text.substr(i));
    const char32_t cp = ch.cp;
    const size_t len = ch.length;
    if (ch.status != utf8Valid) {
      AppendUtf8(out, 0xFFFD);
      ++i;
      continue;
    }
    if (cp == '\n' && keepLineFeeds) {
      out += '\n';
    } else if (cp < 0x20) {
      // The control pictures lie in the order of the controls, so 0x1B becomes U+241B.
      AppendUtf8(out, 0x2400 + cp);
    } else if (cp == 0x7F) {
      AppendUtf8(out, 0x2421);
    } else if (cp >= 0x80 && cp <= 0x9F) {
      AppendUtf8(out, 0xFFFD);
    } else if (IsInvisibleFormat(cp)) {
      appendCodePointName(out, cp);
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

std::string TrimSpace(std::string_view text) {
  size_t start = 0;
  size_t end = text.size();
  while (start < end) {
    const Utf8Char ch = DecodeUtf8(text.substr(start, end - start));
    if (ch.status != utf8Valid || !IsUnicodeSpace(ch.cp)) break;
    start += ch.length;
  }
  while (end > start) {
    // Step back to the start of the last sequence.
    size_t k = end - 1;
    // Stops after four bytes, the longest UTF-8 sequence, so a long run of continuation bytes is
    // not scanned whole.
    while (k > start && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80 && end - k < 4)
      --k;
    const Utf8Char ch = DecodeUtf8(text.substr(k, end - k));
    // The sequence must end exactly at end: for a space followed by a stray 0x80, k lands on the
    // space, but its length of 1 falls short, so both bytes stay.
    if (ch.status != utf8Valid || k + ch.length != end || !IsUnicodeSpace(ch.cp)) break;
    end = k;
  }
  return std::string(text.substr(start, end - start));
}

}  // namespace rt
