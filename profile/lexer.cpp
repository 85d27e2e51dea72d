// The profile reader's tokenizer.
#include "profile/internal/lexer.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/utf8.h"

namespace pf {
namespace {

using enum TokenKind;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
// Used in two places: literal refuses a word that runs on, and describeBytes collects the whole
// word for its message.
bool isWordByte(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}
bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Bytes the string scan stops at: the end, an escape, a control character, non-ASCII.
constexpr std::array<bool, 256> stringStops = [] {
  // Must mark the same bytes as the SSE2 branch of nextStringStop, which leaves its last few bytes
  // to this table. 0x7F is no stop in either.
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c)
    t[c] = true;
  for (int c = 0x80; c < 0x100; ++c)
    t[c] = true;
  t['"'] = t['\\'] = true;
  return t;
}();

// The first offset from i on whose byte is one of stringStops, or the end of bytes.
size_t nextStringStop(std::string_view bytes, size_t i) {
#if defined(__SSE2__)
  // Sixteen bytes at a time. Compared as signed, a byte above 0x7F is below 0x20 too.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  // The block loop runs only while sixteen whole bytes remain, so the load never reads past the
  // end. The plain loop below takes the rest.
  for (; i + 16 <= bytes.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
    const __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                     _mm_cmplt_epi8(v, space));
    // Bit k of the mask stands for byte k, so the lowest set bit is the first stop. The test for
    // zero must come first, as __builtin_ctz is undefined for 0.
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
#endif
  while (i < bytes.size() && !stringStops[static_cast<unsigned char>(bytes[i])])
    ++i;
  return i;
}

// Pads to four digits and takes five or six for larger values: 0xA gives U+000A, and 0x1F600
// starts at shift 16 and gives U+1F600.
std::string codePointName(uint32_t cp) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string name = "U+";
  const int digits = cp > 0xFFFF ? (cp > 0xFFFFF ? 6 : 5) : 4;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    name += hex[(cp >> shift) & 0xF];
  return name;
}

// The byte after a backslash, for an error text.
std::string escapedName(char c) {
  if (c > 0x20 && c < 0x7F) return std::string(1, c);
  return codePointName(static_cast<unsigned char>(c));
}

constexpr uint32_t replacementChar = 0xFFFD;

// Checks nothing: the digits must have passed isHexDigit in Lexer::string. Setting bit 0x20 folds
// upper case into lower, so 'B' (0x42) becomes 'b' (0x62) and counts as 11.
uint32_t hex4(std::string_view s) {
  uint32_t v = 0;
  for (char c : s.substr(0, 4)) {
    v <<= 4;
    if (isDigit(c)) {
      v |= static_cast<uint32_t>(c - '0');
    } else {
      v |= static_cast<uint32_t>((c | 0x20) - 'a' + 10);
    }
  }
  return v;
}

}  // namespace

bool StartsValue(TokenKind k) {
  return k == tokenObjectOpen || k == tokenArrayOpen || k == tokenString || k == tokenNumber ||
         k == tokenTrue || k == tokenFalse || k == tokenNull;
}

// Adds the marks only; a quotation mark or control character within s is not escaped.
std::string Quoted(std::string_view s) {
  std::string q;
  q.reserve(s.size() + 2);
  q.append(1, '"').append(s).append(1, '"');
  return q;
}

std::string TextOf(const Token& t) {
  if (!t.escapes && !t.nonASCII) return std::string(t.raw);
  std::string out;
  // An estimate, not a bound: escapes shrink, but a byte that is not UTF-8 grows from one byte to
  // the three of U+FFFD.
  out.reserve(t.raw.size());
  AppendTextOf(t, out);
  return out;
}

// The lexer has checked the escapes, so each is whole.
void AppendTextOf(const Token& t, std::string& out) {
  const std::string_view raw = t.raw;
  if (!t.escapes && !t.nonASCII) {
    out += raw;
    return;
  }
  size_t from = 0;  // start of the bytes not yet copied
  size_t i = 0;
  // Copies the pending run raw[from, i). It must run before i moves past an escape or a bad byte,
  // and from must be set anew afterwards, or bytes would be lost or copied twice.
  auto flush = [&] { out.append(raw, from, i - from); };
  while (i < raw.size()) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if (c >= 0x80) {
      const rt::Utf8Char ch = rt::DecodeUtf8(raw.substr(i));
      // A valid sequence stays in the pending run and is copied with its neighbours.
      if (ch.status == rt::utf8Valid) {
        i += ch.length;
        continue;
      }
      flush();
      rt::AppendUtf8(out, replacementChar);
      // Only one byte is given up, and decoding starts again at the next, so a good character
      // right after a bad byte survives.
      from = ++i;
      continue;
    }
    if (c != '\\') {
      ++i;
      continue;
    }
    flush();
    const char e = raw[i + 1];
    i += 2;
    switch (e) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        uint32_t cp = hex4(raw.substr(i));
        i += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // i now stands after the four digits. A high surrogate needs a whole second escape
          // directly behind it to form a pair.
          const bool lowFollows = raw.substr(i, 2) == "\\u" && raw.size() - i >= 6;
          const uint32_t low = lowFollows ? hex4(raw.substr(i + 2)) : 0;
          if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 6;
          } else {
            cp = replacementChar;
          }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          cp = replacementChar;
        }
        rt::AppendUtf8(out, cp);
        break;
      }
      default:  // '"', '\\' and '/' stand for themselves
        out += e;
    }
    from = i;
  }
  flush();
}

size_t Lexer::skipComments(size_t i) const {
  const size_t n = bytes.size();
  while (i + 1 < n && bytes[i] == '/' && (bytes[i + 1] == '/' || bytes[i + 1] == '*')) {
    comments = true;
    // The line feed that ends a line comment is no part of it.
    const size_t end = bytes[i + 1] == '/' ? bytes.find('\n', i + 2) : bytes.find("*/", i + 2);
    if (end == std::string_view::npos) return n;
    i = bytes[i + 1] == '/' ? end : end + 2;
  }
  return i;
}

// Skips white space, then lets the first byte choose the token. pos moves past a token only once
// it is whole; at the end, or on an unknown or bad token, it stays, so another call gives the same
// result.
Token Lexer::Next() {
  while (pos < bytes.size() && isSpace(bytes[pos])) {
    // Indentation eight spaces at a time, up to the last space of the run; no comment
    // starts inside it.
    if constexpr (std::endian::native == std::endian::little) {
      // bytes[pos] is white space and the eight bytes after it are tested. If all are spaces, pos
      // moves to the last of them, which keeps that condition true for the next round.
      for (uint64_t w; pos + 9 <= bytes.size(); pos += 8) {
        std::memcpy(&w, bytes.data() + pos + 1, 8);
        w ^= 0x2020202020202020;  // a zero byte for each space
        if (w != 0) {
          // Counts the spaces before the first other byte. With three spaces and then a line feed,
          // the lowest set bit is bit 25, and 25 / 8 = 3 moves pos to the third space.
          pos += static_cast<size_t>(std::countr_zero(w) / 8);
          break;
        }
      }
    }
    pos = after(pos);
  }
  Token t;
  t.at = pos;
  if (pos >= bytes.size()) return t;  // tokenEnd
  switch (bytes[pos]) {
    case '{':
      return punctuation(t, tokenObjectOpen);
    case '}':
      return punctuation(t, tokenObjectClose);
    case '[':
      return punctuation(t, tokenArrayOpen);
    case ']':
      return punctuation(t, tokenArrayClose);
    case ':':
      return punctuation(t, tokenColon);
    case ',':
      return punctuation(t, tokenComma);
    case '"':
      return string(t);
    case 't':
      return literal(t, "true", tokenTrue);
    case 'f':
      return literal(t, "false", tokenFalse);
    case 'n':
      return literal(t, "null", tokenNull);
    default:
      if (bytes[pos] == '-' || isDigit(bytes[pos])) return number(t);
      t.kind = tokenUnknown;
      return t;
  }
}

Token Lexer::punctuation(Token t, TokenKind kind) {
  pos = after(pos);
  t.kind = kind;
  return t;
}

Token Lexer::literal(Token t, std::string_view word, TokenKind kind) {
  t.kind = tokenUnknown;
  size_t i = pos;
  for (char c : word) {
    if (i == bytes.size() || bytes[i] != c) return t;
    i = after(i);
  }
  // A word that runs on, such as "nullable", is no literal. pos has not moved, so the unknown
  // token covers the word from its start.
  if (i < bytes.size() && isWordByte(bytes[i])) return t;
  pos = i;
  t.kind = kind;
  return t;
}

// The token carries only the place; the message is left in failed. pos is not touched.
Token Lexer::bad(size_t at, std::string what) {
  failed = DecodeFailure{at, std::move(what)};
  Token t;
  t.kind = tokenBad;
  t.at = at;
  return t;
}

// Jumps from stop to stop and copies nothing: raw is a view of the bytes between the quotation
// marks, and the two flags tell TextOf whether it needs decoding. Inside the string, offsets
// advance by plain addition, so "//" there is text.
Token Lexer::string(Token t) {
  size_t i = pos + 1;
  while ((i = nextStringStop(bytes, i)) < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '"') {
      t.kind = tokenString;
      t.raw = bytes.substr(pos + 1, i - pos - 1);
      pos = after(i);
      return t;
    } else if (c >= 0x80) {
      // Only noted here, not checked as UTF-8; AppendTextOf replaces what does not decode.
      t.nonASCII = true;
      ++i;
    } else if (c == '\\') {
      t.escapes = true;
      if (i + 1 >= bytes.size()) break;
      const char e = bytes[i + 1];
      if (e == 'u') {
        for (size_t k = i + 2; k < i + 6; ++k) {
          if (k >= bytes.size() || !isHexDigit(bytes[k])) {
            return bad(i, "\"\\u\" in a string must be followed by four hexadecimal digits");
          }
        }
        // Steps over the backslash, the u and the four digits. Surrogates are not paired here;
        // AppendTextOf does that.
        i += 6;
      } else if (std::string_view("\"\\/bfnrt").find(e) != std::string_view::npos) {
        // Skipping both bytes keeps an escaped quotation mark from ending the string and an
        // escaped backslash from starting another escape.
        i += 2;
      } else {
        return bad(i, "invalid escape \"\\" + escapedName(e) + "\" in a string");
      }
    } else if (c == 0) {
      return bad(i, "a NUL byte inside a string");
    } else if (c == '\n') {
      return bad(i, "a line feed inside a string (write it as \\n)");
    } else {
      return bad(
          i, "control character " + codePointName(c) + " inside a string (write it as an escape)");
    }
  }
  // Reported at the opening quotation mark, whereas the errors above point at the offending byte.
  return bad(pos, "a string that is never closed");
}

// Checks the form only and converts nothing. The number ends at the first byte that cannot
// continue it, so "12x" gives a number and leaves x for the next call.
Token Lexer::number(Token t) {
  size_t i = pos;
  auto digitHere = [&] { return i < bytes.size() && isDigit(bytes[i]); };
  auto digits = [&] {
    while (digitHere())
      i = after(i);
  };
  if (bytes[i] == '-') i = after(i);
  // Next calls this only on "-" or a digit, so this can fail only after a minus sign.
  if (!digitHere()) return bad(pos, "invalid number: a digit must follow \"-\"");
  if (bytes[i] == '0') {
    i = after(i);
    // A zero must stand alone before the point or exponent: "0.5" and "-0" pass, "012" does not.
    if (digitHere()) return bad(pos, "invalid number: no leading zeros are allowed");
  } else {
    digits();
  }
  if (i < bytes.size() && bytes[i] == '.') {
    i = after(i);
    if (!digitHere()) return bad(pos, "invalid number: a digit must follow \".\"");
    digits();
  }
  if (i < bytes.size() && (bytes[i] == 'e' || bytes[i] == 'E')) {
    i = after(i);
    if (i < bytes.size() && (bytes[i] == '+' || bytes[i] == '-')) i = after(i);
    if (!digitHere()) return bad(pos, "invalid number: the exponent has no digits");
    digits();
  }
  pos = i;
  t.kind = tokenNumber;
  return t;
}

std::string Lexer::Describe(const Token& t) const {
  switch (t.kind) {
    case tokenEnd:
      return "the end of the document";
    case tokenString:
      return "a string";
    case tokenNumber:
      return "a number";
    case tokenTrue:
      return "\"true\"";
    case tokenFalse:
      return "\"false\"";
    case tokenNull:
      return "\"null\"";
    case tokenUnknown:
      return describeBytes(t.at);
    default:  // one of the six punctuation marks
      return Quoted(bytes.substr(t.at, 1));
  }
}

// Names what stands at a place where no token starts.
std::string Lexer::describeBytes(size_t at) const {
  // Needs at to be inside bytes, which holds for an unknown token, as Next has read the byte
  // there.
  const char c = bytes[at];
  if (c == '\0') return "a NUL byte";
  if (c == '\'') return "\"'\" (strings take double quotation marks)";
  // The bytes from at on, comments left out, as many as the description looks at.
  auto ahead = [&](size_t most, bool (*wanted)(char)) {
    std::string out;
    for (size_t i = at; i < bytes.size() && out.size() < most && wanted(bytes[i]); i = after(i))
      out += bytes[i];
    return out;
  };
  if (isWordByte(c)) return Quoted(ahead(24, isWordByte));
  if (c > 0x20 && c < 0x7F) return Quoted(std::string_view(&c, 1));
  // Four bytes are the longest UTF-8 sequence, so this is enough to decode one character.
  const std::string rest = ahead(4, [](char) { return true; });
  const rt::Utf8Char ch = rt::DecodeUtf8(rest);
  if (ch.status != rt::utf8Valid) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const auto b = static_cast<unsigned char>(c);
    return std::string("the byte 0x") + hex[b >> 4] + hex[b & 0xF] + ", which is not UTF-8";
  }
  const char32_t cp = ch.cp;
  if (cp == 0xFEFF) return at == first ? "a byte-order mark" : "U+FEFF (a byte-order mark)";
  // Control characters come here as well, being valid one-byte UTF-8: 0x01 is named U+0001.
  return codePointName(cp);
}

}  // namespace pf
