/*
 * Runs tables of input and expected output through the text helpers: making hidden or broken
 * characters visible, choosing a glyph, folding case and trimming white space. ShowControls and
 * Glyph also depend on the glyph set, a setting global to the process. The tests of visible
 * controls expect it to be unicode, so the one that switches to ascii has to switch back before it
 * ends.
 */
#include "runtime/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A control below 0x20 becomes the picture at U+2400 plus its value, so a line feed, 0x0a, shows
// as U+240A; 0x7f has its own, U+2421. C1 controls give one U+FFFD per character, invalid input
// one per byte: the three bytes of an encoded surrogate give three.
TEST(ShowControls, ControlsAndBadBytesBecomeVisible) {
  const struct {
    // A std::string, not a char pointer, because one row holds a NUL; it is built with its length,
    // 3, or it would end at that byte.
    std::string text;
    // Spares line feeds alone: with it on, a tab and a carriage return are still replaced.
    bool keepLineFeeds;
    std::string shown;
  } cases[] = {
      {"plain \u00e9 \u4e2d \U0001f600", false, "plain \u00e9 \u4e2d \U0001f600"},
      {"a\nb", true, "a\nb"},
      {"a\nb", false, "a\u240ab"},
      {"\x1b[31mred", true, "\u241b[31mred"},
      {std::string("\t\r\0", 3), true, "\u2409\u240d\u2400"},
      {"\x7f", false, "\u2421"},
      {"\xc2\x85\xc2\x9b", false, "\ufffd\ufffd"},  // C1 controls
      {"ok\x9bX", false, "ok\ufffdX"},              // a raw 8-bit CSI byte
      {"\xff", false, "\ufffd"},
      {"\xe4\xb8", false, "\ufffd\ufffd"},                      // truncated
      {"\xc0\xaf", false, "\ufffd\ufffd"},                      // overlong
      {"\xed\xa0\x80", false, "\ufffd\ufffd\ufffd"},            // surrogate
      {"\xf4\x90\x80\x80", false, "\ufffd\ufffd\ufffd\ufffd"},  // beyond U+10FFFF
      {"\u2028", false, "\u2028"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rt::ShowControls(c.text, c.keepLineFeeds), c.shown) << testing::PrintToString(c.text);
  }
}

TEST(ShowControls, InvisibleFormatCharactersShowTheirCodePoints) {
  const struct {
    // Names the row in a failure, where the text itself would print as nothing or reorder the
    // line.
    const char* what;
    std::string text;
    std::string shown;
  } cases[] = {
      // bidirectional embeddings, overrides and isolates, at both ends of both ranges
      {"LRE", "a\u202ab", "a<U+202A>b"},
      {"RLO", "file\u202Etxt.exe", "file<U+202E>txt.exe"},
      {"LRI", "\u2066x", "<U+2066>x"},
      {"PDI", "x\u2069", "x<U+2069>"},
      {"bidi marks", "\u200e\u200f\u061c", "<U+200E><U+200F><U+061C>"},
      // zero-width characters and the byte order mark
      {"zero-width space", "pay\u200bpal", "pay<U+200B>pal"},
      {"zero-width non-joiner and joiner", "\u200c\u200d", "<U+200C><U+200D>"},
      {"word joiner", "a\u2060b", "a<U+2060>b"},
      {"byte order mark", "\ufeffkey", "<U+FEFF>key"},
      // the rest of the category
      {"soft hyphen", "co\u00adop", "co<U+00AD>op"},
      {"a tag, beyond the first plane", "\U000E0041", "<U+E0041>"},
      // visible look-alikes and zero-width marks that are not format characters stay
      {"combining mark", "e\u0301", "e\u0301"},
      {"no-break space", "a\u00a0b", "a\u00a0b"},
      {"line separator", "\u2028", "\u2028"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rt::ShowControls(c.text, false), c.shown);
  }
  // The two words look the same on a screen; what is shown must tell them apart.
  EXPECT_NE(rt::ShowControls("paypal", false), rt::ShowControls("pay\u200bpal", false));
}

// For a terminal that shows ASCII alone, the text is ASCII alone, and still shows every
// character it holds.
TEST(ShowControls, InTheAsciiGlyphSetEverythingIsAscii) {
  // Controls take caret notation, the byte with bit 0x40 flipped: ESC, 0x1b, gives 0x5b, "[", so
  // "\x1b[31m" shows as "^[[31m", and 0x7f gives 0x3f, "?". Other characters show their code
  // point, and an invalid byte a plain "?".
  const struct {
    std::string text;
    bool keepLineFeeds;
    std::string shown;
  } cases[] = {
      {"plain text", false, "plain text"},
      {"caf\u00e9", false, "caf<U+00E9>"},
      {"\u4e2d\U0001F600", false, "<U+4E2D><U+1F600>"},
      {"a\x1b[31mb", false, "a^[[31mb"},
      {"tab\there", false, "tab^Ihere"},
      {"del\x7f", false, "del^?"},
      {"nul", false, "nul"},
      {std::string("a\0b", 3), false, "a^@b"},
      {"two\nlines", false, "two^Jlines"},
      {"two\nlines", true, "two\nlines"},
      {"\xc2\x9b", false, "<U+009B>"},  // a C1 control
      {"bad \xff byte", false, "bad ? byte"},
      {"pay\u200bpal", false, "pay<U+200B>pal"},
  };
  rt::SetGlyphSet(rt::GlyphSet::ascii);
  for (const auto& c : cases) {
    EXPECT_EQ(rt::ShowControls(c.text, c.keepLineFeeds), c.shown) << testing::PrintToString(c.text);
  }
  EXPECT_EQ(rt::Glyph("\u2713", "v"), "v");
  // Both the second half of the test and the clean-up. The checks above are EXPECT, which carry on
  // after a failure; an ASSERT there could return early and leave ascii set for later tests.
  rt::SetGlyphSet(rt::GlyphSet::unicode);
  EXPECT_EQ(rt::Glyph("\u2713", "v"), "\u2713");
  EXPECT_EQ(rt::ShowControls("caf\u00e9\x1b", false), "caf\u00e9\u241b");
}

TEST(CaseFolding, FullFoldingOfOneCodePoint) {
  const struct {
    char32_t cp;
    // A string, since one code point can fold to several: U+00DF gives "ss", and U+0130 gives "i"
    // followed by U+0307.
    std::u32string folded;
  } cases[] = {
      {U'A', U"a"},           {U'a', U"a"},       {U'1', U"1"},       {U'\u00c9', U"\u00e9"},
      {U'\u03a3', U"\u03c3"}, {U'\u00df', U"ss"}, {U'\u1e9e', U"ss"}, {U'\u0130', U"i\u0307"},
      {U'\u4e2d', U"\u4e2d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rt::CaseFolding(c.cp), c.folded) << "U+" << std::hex << uint32_t(c.cp);
  }
}

// White space is matched as whole characters, so the two bytes of U+0085 go together at the end.
// An invalid byte is not white space: it stops the trimming and is kept, as in "\x80 ", which
// loses only its space.
TEST(TrimSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  const struct {
    std::string text;
    std::string trimmed;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"  a b  ", "a b"},
      {"\t\n\v\f a\r\n", "a"},
      {"\u00a0x\u3000", "x"},
      {"\u2003x\u2028\u0085", "x"},
      {" \U0001f600 ", "\U0001f600"},
      {"\u00e9 ", "\u00e9"},
      {"\u200bx", "\u200bx"},  // zero-width space is not white space
      {"a\xff ", "a\xff"},
      {" \x80", "\x80"},
      {"\x80 ", "\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rt::TrimSpace(c.text), c.trimmed) << testing::PrintToString(c.text);
  }
}

}  // namespace
