// UTF-8 sequences and code points.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rt {

/// The length of the well-formed UTF-8 sequence at the start of s (1 to 4), or 0 when
/// its first byte does not start one. Overlong forms, surrogates and code points above
/// U+10FFFF are not well formed.
size_t Utf8SequenceLength(std::string_view s);

/// The code point of the well-formed sequence of the given length at the start of s.
char32_t DecodeUtf8(std::string_view s, size_t length);

/// Appends the UTF-8 form of the code point cp.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace rt
