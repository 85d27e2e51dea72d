// The profile reader's tokenizer: strict RFC 8259 tokens over bytes held in memory, with
// only space, tab, line feed and carriage return as white space. It does no I/O and
// never converts a number.
//
// Comments are read as if they were not there: outside strings, "//" up to the next line
// feed (which stays) and "/*" up to the next "*/" (or the end) are skipped wherever they
// stand, also inside what would otherwise be one token, so "1/**/2" reads as 12. Inside
// strings they are text. Offsets stay offsets into the bytes as given.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pf {

/// Why a document did not decode: what was wrong, found at byte offset `at`.
struct DecodeFailure {
  size_t at = 0;
  std::string what;
};

enum class TokenKind {
  tokenObjectOpen,
  tokenObjectClose,
  tokenArrayOpen,
  tokenArrayClose,
  tokenColon,
  tokenComma,
  tokenString,
  tokenNumber,
  tokenTrue,
  tokenFalse,
  tokenNull,
  tokenEnd,
  tokenUnknown,  // a byte no token starts with; the parser says what it expected
  tokenBad,      // a malformed string or number; the lexer's failure() says why
};

struct Token {
  TokenKind kind = TokenKind::tokenEnd;
  size_t at = 0;          // offset of the first byte
  std::string_view raw;   // strings: the bytes between the quotation marks
  bool escapes = false;   // strings: raw holds a backslash
  bool nonASCII = false;  // strings: raw holds a byte above 0x7F
};

/// True for the kinds a value starts with.
bool StartsValue(TokenKind kind);

/// The text of a string token: escapes decoded; each byte that is not part of
/// well-formed UTF-8, and each surrogate escape that is not part of a high-low pair,
/// one U+FFFD.
std::string TextOf(const Token& t);
/// Appends TextOf(t) to out.
void AppendTextOf(const Token& t, std::string& out);

/// "\"s\"".
std::string Quoted(std::string_view s);

class Lexer {
 public:
  explicit Lexer(std::string_view bytes) : bytes(bytes), pos(skipComments(0)), first(pos) {}

  /// The next token; tokenBad leaves the reason in failure(). A string token's raw
  /// bytes stay valid as long as the bytes given to the lexer do.
  Token Next();

  /// True once a comment has been skipped.
  bool SawComments() const { return comments; }

  /// Why the last tokenBad was bad.
  const DecodeFailure& Failure() const { return failed; }

  /// What t is, for an error text: "a string", "\"}\"", "the end of the document",
  /// "U+00A0", ...
  std::string Describe(const Token& t) const;

 private:
  Token punctuation(Token t, TokenKind kind);
  Token literal(Token t, std::string_view word, TokenKind kind);
  Token string(Token t);
  Token number(Token t);
  Token bad(size_t at, std::string what);
  std::string describeBytes(size_t at) const;

  // The first offset from i on where no comment starts.
  size_t skipComments(size_t i) const;
  // The offset of the byte that follows the one at i, comments skipped.
  size_t after(size_t i) const {
    ++i;
    return i < bytes.size() && bytes[i] == '/' ? skipComments(i) : i;
  }

  std::string_view bytes;
  size_t pos;    // the next byte to read; never the start of a comment
  size_t first;  // the first byte that is not part of a comment
  DecodeFailure failed;
  mutable bool comments = false;  // skipComments skipped one
};

}  // namespace pf
