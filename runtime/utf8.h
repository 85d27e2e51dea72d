// UTF-8 sequences and code points.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rt {

/// What the bytes at the start of a text hold.
enum Utf8Status {
  utf8Valid,       // a well-formed sequence
  utf8Invalid,     // a byte that starts no well-formed sequence
  utf8Incomplete,  // the start of a well-formed sequence that the end of the text cuts short
};

/// One character read from the start of a text.
struct Utf8Char {
  Utf8Status status = utf8Incomplete;
  /// The code point when valid, else U+FFFD.
  char32_t cp = 0xFFFD;
  /// The bytes it takes: the sequence's length (1 to 4) when valid, else 1, so that a
  /// reader going on takes each broken byte on its own. 0 only for an empty text.
  size_t length = 0;
};

/// Decodes the character at the start of s. Well formed means as the Unicode standard's
/// Table 3-7 says: overlong forms, surrogates and code points above U+10FFFF are invalid.
/// An empty s is incomplete.
Utf8Char DecodeUtf8(std::string_view s);

/// Appends the UTF-8 form of the code point cp.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace rt
