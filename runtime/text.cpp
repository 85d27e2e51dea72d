#include "runtime/text.h"

#include <cstdint>

namespace rt {
namespace {

void appendUtf8(std::string& out, uint32_t cp) {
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

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when it is invalid.
size_t decodeOne(std::string_view text, size_t i, uint32_t& cp) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  size_t len;
  uint32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool isUnicodeSpace(uint32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85:
    case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

}  // namespace

std::string ShowControls(std::string_view text, bool keepLineFeeds) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    uint32_t cp = 0;
    const size_t len = decodeOne(text, i, cp);
    if (len == 0) {
      appendUtf8(out, 0xFFFD);
      ++i;
      continue;
    }
    if (cp == '\n' && keepLineFeeds) {
      out += '\n';
    } else if (cp < 0x20) {
      appendUtf8(out, 0x2400 + cp);
    } else if (cp == 0x7F) {
      appendUtf8(out, 0x2421);
    } else if (cp >= 0x80 && cp <= 0x9F) {
      appendUtf8(out, 0xFFFD);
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
  uint32_t cp = 0;
  while (start < end) {
    const size_t len = decodeOne(text, start, cp);
    if (len == 0 || !isUnicodeSpace(cp)) break;
    start += len;
  }
  while (end > start) {
    // Step back to the start of the last sequence.
    size_t k = end - 1;
    while (k > start && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80 && end - k < 4) --k;
    const size_t len = decodeOne(text, k, cp);
    if (len == 0 || k + len != end || !isUnicodeSpace(cp)) break;
    end = k;
  }
  return std::string(text.substr(start, end - start));
}

}  // namespace rt
