// UTF-8: telling well-formed sequences (Table 3-7 of the Unicode standard) from the rest,
// and converting between sequences and code points.
#include "runtime/utf8.h"

#include <cstdint>

namespace rt {

Utf8Char DecodeUtf8(std::string_view s) {
  if (s.empty()) return Utf8Char{};
  const Utf8Char invalid{utf8Invalid, 0xFFFD, 1};
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return Utf8Char{utf8Valid, b0, 1};
  size_t length;
  uint32_t cp;
  unsigned char low = 0x80;   // the range of the second byte, the one that rules out
  unsigned char high = 0xBF;  // overlong forms, surrogates and values past U+10FFFF
  if (b0 < 0xC2) {
    return invalid;
  } else if (b0 < 0xE0) {
    length = 2, cp = b0 & 0x1F;
  } else if (b0 < 0xF0) {
    length = 3, cp = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 < 0xF5) {
    length = 4, cp = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return invalid;
  }
  for (size_t i = 1; i < length; ++i) {
    if (i >= s.size()) return Utf8Char{utf8Incomplete, 0xFFFD, 1};
    const unsigned char c = byte(i);
    if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) return invalid;
    cp = (cp << 6) | (c & 0x3F);
  }
  return Utf8Char{utf8Valid, static_cast<char32_t>(cp), length};
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace rt
