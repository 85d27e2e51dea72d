// How the terminal is drawn on, read from the terminfo entries Debian ships (ncurses-base
// and ncurses-term) and the environment.
#include "runtime/terminfo.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runtime/style.h"

namespace {

using P = rt::ColorProfile;
// One-letter names keep a table row on one line. They are bit flags: `b | i | r` is a terminal
// that keeps all three, and `b | r` one without italic.
constexpr unsigned b = rt::attrBold, i = rt::attrItalic, r = rt::attrReverse;
// Absent from the environment, which is not the same as set to "". The tables hold both, since an
// empty STY or NO_COLOR must act like an absent one.
const std::optional<std::string> unset;
// A non-empty STY stands for running inside GNU screen, whatever TERM says: with it,
// xterm-256color and COLORTERM=truecolor come down from trueColor to ansi256.
const std::string screenSession = "4242.pts-3.host";
const std::string u8 = "C.UTF-8";
constexpr rt::GlyphSet uni = rt::GlyphSet::unicode, asc = rt::GlyphSet::ascii;

// Spells a mask out so that a failed comparison prints words, not a number: `b | r` gives "bold
// reverse ". Bits other than these three are dropped, so they cannot fail a comparison made
// through it.
std::string attributesText(unsigned a) {
  std::string text;
  if ((a & b) != 0) text += "bold ";
  if ((a & i) != 0) text += "italic ";
  if ((a & r) != 0) text += "reverse ";
  return text;
}

// Each row runs the whole path: the locale becomes a flag in TermEnv, ReadTermCaps looks up TERM,
// and DecideLook joins the two. The expected values depend on the installed terminfo entries, so a
// row can fail on a system where an entry is absent or differs.
TEST(TerminfoTest, LookFromTheEntryAndTheEnvironment) {
  const struct {
    std::optional<std::string> term, colorTerm, sty, noColor;
    // The profile after every rule has had its say. For "screen", COLORTERM=truecolor lifts ansi16
    // only as far as ansi256, and adding NO_COLOR=1 then brings it to noColor.
    P colors;
    // NO_COLOR takes away colours alone: the xterm-256color row with it set still expects bold,
    // italic and reverse.
    unsigned attributes;
    std::optional<std::string> locale;  // LANG; LC_ALL and LC_CTYPE are asked apart
    rt::GlyphSet glyphs;
  } cases[] = {
      {"xterm-256color", "truecolor", unset, unset, P::trueColor, b | i | r, u8, uni},
      {"xterm-256color", "24bit", unset, unset, P::trueColor, b | i | r, u8, uni},
      {"xterm-256color", unset, unset, unset, P::ansi256, b | i | r, u8, uni},
      {"xterm-256color", "yes", unset, unset, P::ansi256, b | i | r, u8, uni},
      {"xterm", unset, unset, unset, P::ansi16, b | i | r, u8, uni},
      {"xterm", "truecolor", unset, unset, P::trueColor, b | i | r, u8, uni},
      {"xterm-direct", unset, unset, unset, P::trueColor, b | i | r, u8, uni},
      {"tmux-256color", "truecolor", unset, unset, P::trueColor, b | i | r, u8, uni},
      {"rxvt-unicode-256color", unset, unset, unset, P::ansi256, b | i | r, u8, uni},
      {"linux", unset, unset, unset, P::ansi16, b | r, u8, uni},
      // GNU screen: at most 256 colours, and no italic where its entry has none.
      {"screen", "truecolor", unset, unset, P::ansi256, b | r, u8, uni},
      {"screen", unset, unset, unset, P::ansi16, b | r, u8, uni},
      {"screen-256color", "truecolor", unset, unset, P::ansi256, b | r, u8, uni},
      {"screen.xterm-256color", "24bit", unset, unset, P::ansi256, b | r, u8, uni},
      {"xterm-256color", "truecolor", screenSession, unset, P::ansi256, b | i | r, u8, uni},
      {"tmux-256color", "truecolor", screenSession, unset, P::ansi256, b | i | r, u8, uni},
      {"xterm-256color", "truecolor", "", unset, P::trueColor, b | i | r, u8, uni},  // an empty STY
      {"xterm-direct", "truecolor", screenSession, unset, P::trueColor, b | i | r, u8, uni},
      // NO_COLOR, and entries that show no colour whatever COLORTERM says.
      {"xterm-256color", "truecolor", unset, "1", P::noColor, b | i | r, u8, uni},
      {"xterm-256color", unset, unset, "", P::ansi256, b | i | r, u8, uni},  // empty: not counted
      {"screen", "truecolor", screenSession, "1", P::noColor, b | r, u8, uni},
      {"vt100", "truecolor", unset, unset, P::noColor, b | r, u8, uni},
      {"xterm-mono", unset, unset, unset, P::noColor, b | r, u8, uni},
      {"dumb", "truecolor", unset, unset, P::noColor, 0, u8, uni},
      // No entry: read by its name, as before terminfo was asked, every attribute kept.
      {"no-such-terminal", "truecolor", unset, unset, P::trueColor, b | i | r, u8, uni},
      {"no-such-terminal-256color", unset, unset, unset, P::ansi256, b | i | r, u8, uni},
      {"no-such-terminal", unset, unset, unset, P::ansi16, b | i | r, u8, uni},
      {"screen.no-such-terminal", "truecolor", unset, unset, P::ansi256, b | i | r, u8, uni},
      {unset, unset, unset, unset, P::ansi16, b | i | r, u8, uni},
      {unset, "truecolor", unset, "1", P::noColor, b | i | r, u8, uni},
      // The locale's character set: ASCII stand-ins unless it is UTF-8.
      {"xterm-256color", "truecolor", unset, unset, P::trueColor, b | i | r, "C", asc},
      {"xterm-256color", "truecolor", unset, unset, P::trueColor, b | i | r, "POSIX", asc},
      {"xterm-256color", "truecolor", unset, unset, P::trueColor, b | i | r, unset, asc},
      {"xterm-256color", "truecolor", unset, unset, P::trueColor, b | i | r, "", asc},
      {"xterm-256color", unset, unset, unset, P::ansi256, b | i | r, "C.utf8", uni},
      {"screen", "truecolor", screenSession, unset, P::ansi256, b | r, "C", asc},
      {"linux", unset, unset, unset, P::ansi16, b | r, "en_US.ISO-8859-1", asc},
      {"linux", unset, unset, unset, P::ansi16, b | r, "de_DE.utf8@euro", uni},  // by its name
      {"linux", unset, unset, unset, P::ansi16, b | r, "en_US.UTF-8", uni},
      {"dumb", unset, unset, unset, P::noColor, 0, "C", asc},
  };
  for (const auto& c : cases) {
    // "-" marks an unset variable, so that it can be told from an empty one, which prints nothing
    // after the "=".
    SCOPED_TRACE("TERM=" + c.term.value_or("-") + " COLORTERM=" + c.colorTerm.value_or("-") +
                 " STY=" + c.sty.value_or("-") + " NO_COLOR=" + c.noColor.value_or("-") +
                 " LANG=" + c.locale.value_or("-"));
    // LC_ALL and LC_CTYPE are passed as unset so that the row's LANG alone decides the flag; a set
    // LC_ALL would hide it.
    const rt::TermEnv env{c.term, c.colorTerm, c.sty, c.noColor,
                          rt::LocaleIsUtf8(unset, unset, c.locale)};
    // Both arguments must describe the same terminal. An unset TERM is looked up as "", which
    // finds no entry, while env still holds it as unset.
    const rt::TermLook look = rt::DecideLook(env, rt::ReadTermCaps(c.term.value_or("")));
    // Compared as integers, since a scoped enum has no stream output of its own and a mismatch
    // would be hard to read.
    EXPECT_EQ(static_cast<int>(look.colors), static_cast<int>(c.colors));
    EXPECT_EQ(attributesText(look.attributes), attributesText(c.attributes));
    EXPECT_EQ(look.glyphs == rt::GlyphSet::ascii, c.glyphs == rt::GlyphSet::ascii);
  }
}

// The entry by itself, before the environment is weighed: "screen" has 8 colours here, though
// DecideLook can raise it to ansi256 when COLORTERM asks.
TEST(TerminfoTest, EntriesAsRead) {
  const struct {
    const char* term;
    // Where no entry is found, cursor addressing and the alternate screen are taken as present, so
    // an unknown terminal still gets a full screen. "dumb" differs: its entry is found and offers
    // neither.
    bool found, cursorAddressing, altScreen;
    // 0 comes back both for an entry without colours (vt100) and for no entry at all, so `found`
    // has to be read along with it. A direct-colour entry gives 1 << 24, that is 16777216, one for
    // each 24-bit value.
    int colors;
    bool direct;
    // These entries all give 0, so the case of an attribute barred with colour is tested in
    // LookTest, from a look built by hand.
    unsigned notWithColor;
  } cases[] = {
      {"xterm-256color", true, true, true, 256, false, 0},
      {"xterm-direct", true, true, true, 1 << 24, true, 0},
      {"screen", true, true, true, 8, false, 0},
      {"vt100", true, true, false, 0, false, 0},
      {"dumb", true, false, false, 0, false, 0},
      {"no-such-terminal", false, true, true, 0, false, 0},
      {"", false, true, true, 0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    const rt::TermCaps caps = rt::ReadTermCaps(c.term);
    EXPECT_EQ(caps.found, c.found);
    EXPECT_EQ(caps.cursorAddressing, c.cursorAddressing);
    EXPECT_EQ(caps.altScreen, c.altScreen);
    EXPECT_EQ(caps.colors, c.colors);
    EXPECT_EQ(caps.direct, c.direct);
    EXPECT_EQ(caps.notWithColor, c.notWithColor);
  }
}

// LC_ALL before LC_CTYPE before LANG; an empty one does not count.
TEST(TerminfoTest, TheLocaleVariablesInTheirOrder) {
  // Neighbouring variables disagree so that the one that decides shows: "C" in LC_ALL beats two
  // UTF-8 values after it. In the last row nothing counts, and the answer is not UTF-8.
  const struct {
    std::optional<std::string> lcAll, lcCtype, lang;
    bool utf8;
  } cases[] = {
      {"C", "C.UTF-8", "C.UTF-8", false}, {"C.UTF-8", "C", "C", true},
      {unset, "C", "C.UTF-8", false},     {unset, "C.UTF-8", "C", true},
      {"", "", "C.UTF-8", true},          {"", unset, unset, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lcAll.value_or("-") + " " + c.lcCtype.value_or("-") + " " +
                 c.lang.value_or("-"));
    EXPECT_EQ(rt::LocaleIsUtf8(c.lcAll, c.lcCtype, c.lang), c.utf8);
  }
}

// Whether a full screen can be shown at all, and on which screen.
TEST(TerminfoTest, FullScreenWhereTheEntryAddressesTheCursor) {
  // The two answers are separate: vt100 can address the cursor but has no alternate screen, so it
  // gets a full screen without one.
  const struct {
    const char* term;
    bool fullScreen, altScreen;
  } cases[] = {
      {"xterm-256color", true, true}, {"screen", true, true},           {"vt100", true, false},
      {"dumb", false, false},         {"no-such-terminal", true, true}, {"", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    const rt::TermLook look =
        rt::DecideLook({c.term, unset, unset, unset}, rt::ReadTermCaps(c.term));
    EXPECT_EQ(look.fullScreen, c.fullScreen);
    EXPECT_EQ(look.altScreen, c.altScreen);
  }
  // With no database to read, "dumb" is still known by its name.
  EXPECT_FALSE(rt::DecideLook({"dumb", unset, unset, unset}, rt::TermCaps{}).fullScreen);
}

// An attribute the entry lacks is not sent, with or without a colour; one it cannot show
// with a colour ("ncv") is sent only on a piece without one.
class LookTest : public testing::Test {
 protected:
  // The look is global to the process, so without this a later test would render with the last
  // row's colours and attributes.
  void TearDown() override {
    rt::SetColorProfile(savedColors);
    rt::SetAttributes(savedAttributes, savedNotWithColor);
    rt::SetGlyphSet(rt::GlyphSet::unicode);
  }
  // Read while the fixture is constructed, which GoogleTest does afresh for each test before its
  // body runs, so these hold the values from before any ApplyLook.
  P savedColors = rt::CurrentColorProfile();
  unsigned savedAttributes = rt::CurrentAttributes();
  unsigned savedNotWithColor = rt::AttributesNotWithColor();
};

TEST_F(LookTest, OnlyTheEntrysAttributesAreSent) {
  // #666666 is 102, 102, 102 in true colour. With 256 colours it becomes 241, the grey ramp's 8 +
  // 10 * 9 = 98, closer than the next step, 108.
  const rt::Style help = rt::Style().Italic().Foreground(rt::Color::Hex("#666666"));
  // Has no colour, so a bar on bold with colour must leave it whole: the third row still expects
  // 1;3;7 (bold, italic, reverse).
  const rt::Style strong = rt::Style().Bold().Italic().Reverse();
  const struct {
    const char* name;
    rt::TermLook look;
    std::string help, strong;
  } cases[] = {
      {"screen's entry: no italic",
       rt::DecideLook({"screen", "truecolor", unset, unset}, rt::ReadTermCaps("screen")),
       "\x1b[38;5;241mx\x1b[0m", "\x1b[1;7mx\x1b[0m"},
      {"xterm's entry: all of them",
       rt::DecideLook({"xterm-256color", "truecolor", unset, unset},
                      rt::ReadTermCaps("xterm-256color")),
       "\x1b[3;38;2;102;102;102mx\x1b[0m", "\x1b[1;3;7mx\x1b[0m"},
      {"bold not with a colour", rt::TermLook{P::ansi256, b | i | r, b}, "\x1b[3;38;5;241mx\x1b[0m",
       "\x1b[1;3;7mx\x1b[0m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The styles were built before any look was applied, yet their output changes from row to row:
    // colours and attributes are settled in Render, so ApplyLook has to come first.
    rt::ApplyLook(c.look);
    EXPECT_EQ(help.Render("x"), c.help);
    EXPECT_EQ(strong.Render("x"), c.strong);
    // Bold together with a colour, the one pairing the mask affects. Only the third row has b in
    // notWithColor, so only there is the leading "1;" left out; the colour is sent either way.
    EXPECT_EQ(rt::Style().Bold().Foreground(rt::Color::Palette(1)).Render("x"),
              (c.look.notWithColor & b) != 0 ? "\x1b[38;5;1mx\x1b[0m" : "\x1b[1;38;5;1mx\x1b[0m");
  }
}

// Where the locale is not UTF-8, a frame is drawn in ASCII, as wide as in Unicode.
TEST_F(LookTest, AFrameInAsciiWhereTheLocaleIsNotUtf8) {
  // One cell of padding left and right makes the inside 2 + 2 = 4 cells wide, hence four dashes;
  // the shorter line "c" is filled up to the width of "ab".
  const rt::Style box = rt::Style().Padding(0, 1, 0, 1).RoundedBorder();
  // NO_COLOR is set so that the expected frames hold no escape sequences, and LC_ALL is "C" so
  // that the flag starts out false.
  rt::TermEnv env{"xterm-256color", unset, unset, "1", rt::LocaleIsUtf8("C", unset, unset)};
  rt::ApplyLook(rt::DecideLook(env, rt::ReadTermCaps("xterm-256color")));
  EXPECT_EQ(box.Render("ab\nc"),
            "+----+\n"
            "| ab |\n"
            "| c  |\n"
            "+----+");
  // Changing env does nothing by itself; the look has to be decided and applied again before the
  // same box is drawn with Unicode lines.
  env.utf8 = true;
  rt::ApplyLook(rt::DecideLook(env, rt::ReadTermCaps("xterm-256color")));
  EXPECT_EQ(box.Render("ab\nc"),
            "╭────╮\n"
            "│ ab │\n"
            "│ c  │\n"
            "╰────╯");
}

}  // namespace
