/*
 * Checks the text that styles render to, how colours are parsed and reduced to what a terminal
 * supports, and how that support is read from the environment. The colour profile is shared state
 * that Render consults when it is called, so a test sets it before rendering and its fixture puts
 * the old one back. Layout is checked without colour, which leaves plain text to compare, and the
 * exact sequences with it. The detection tests change real environment variables and restore them
 * in the same way.
 */
#include "runtime/style.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/path.h"

namespace {

// In decimal, as the expected sequences give them, these are 102;102;102, 125;86;244 and
// 250;250;250.
const rt::Color gray = rt::Color::Hex("#666666");
const rt::Color blue = rt::Color::Hex("#7D56F4");
const rt::Color white = rt::Color::Hex("#FAFAFA");

// Padding takes top, right, bottom, left, so this is one cell on either side. The style is built
// before a test picks a profile and still renders with or without colour, because the profile is
// applied in Render.
const rt::Style box = rt::Style().Padding(0, 1, 0, 1).RoundedBorder().BorderForeground(gray);

// Sets a colour profile for one test and puts the old one back.
class StyleTest : public testing::Test {
 protected:
  void TearDown() override { rt::SetColorProfile(saved); }
  // Read when the fixture is constructed, before the test body can change the profile. GoogleTest
  // makes a new fixture for each test.
  rt::ColorProfile saved = rt::CurrentColorProfile();
};

TEST_F(StyleTest, BoxExampleWithoutColour) {
  rt::SetColorProfile(rt::ColorProfile::noColor);
  EXPECT_EQ(box.Render("ab\nc"),
            "╭────╮\n"
            "│ ab │\n"
            "│ c  │\n"
            "╰────╯");
}

TEST_F(StyleTest, BoxExampleFrameInBorderColour) {
  rt::SetColorProfile(rt::ColorProfile::trueColor);
  const std::string g = "\x1b[38;2;102;102;102m", r = "\x1b[0m";
  EXPECT_EQ(box.Render("ab\nc"),
            g + "╭────╮" + r + "\n" +                        //
                g + "│" + r + " ab " + g + "│" + r + "\n" +  //
                g + "│" + r + " c  " + g + "│" + r + "\n" +  //
                g + "╰────╯" + r);
}

TEST_F(StyleTest, LayoutCases) {
  rt::SetColorProfile(rt::ColorProfile::noColor);
  // Width is a minimum that includes the padding: Width(6) with one cell on either side leaves 4
  // for the text, so "ab" gets two more spaces. Lines are filled to the widest one, so in
  // "abc\nd\n" the empty line after the last newline becomes three spaces.
  const struct {
    const char* name;
    rt::Style style;
    std::string text;
    std::string rendered;
  } cases[] = {
      {"nothing set", rt::Style(), "ab\nc", "ab\nc"},
      {"frame colour alone", rt::Style().BorderForeground(gray), "ab\nc", "ab\nc"},
      {"width fills", rt::Style().Width(5), "ab", "ab   "},
      {"width counts cells", rt::Style().Width(5), "\u4e2d", "\u4e2d   "},
      {"width never cuts", rt::Style().Width(3), "abcdef", "abcdef"},
      {"width includes padding", rt::Style().Width(6).Padding(0, 1, 0, 1), "ab", " ab   "},
      {"plain padding", rt::Style().Padding(0, 2, 0, 3), "x", "   x  "},
      {"lines fill to the widest", rt::Style().Width(2), "abc\nd\n", "abc\nd  \n   "},
      {"wide characters in a frame", box, "\u4e2d\nab", "╭────╮\n│ \u4e2d │\n│ ab │\n╰────╯"},
      {"frame around wide and narrow", box, "\u4e2d\u6587\na",
       "╭──────╮\n│ \u4e2d\u6587 │\n│ a    │\n╰──────╯"},
      {"escapes count nothing", box, "\x1b[1mab\x1b[0m\nc",
       "╭────╮\n│ \x1b[1mab\x1b[0m │\n│ c  │\n╰────╯"},
      {"empty text keeps padding and frame", box, "", "╭──╮\n│  │\n╰──╯"},
      {"top and bottom padding", rt::Style().Padding(1, 0, 1, 0).RoundedBorder(), "ab",
       "╭──╮\n│  │\n│ab│\n│  │\n╰──╯"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.style.Render(c.text), c.rendered) << c.name;
}

TEST_F(StyleTest, AttributesAndColoursResetAtTheEndOfEveryLine) {
  rt::SetColorProfile(rt::ColorProfile::trueColor);
  // The reset comes before the newline, so the colour does not run on into the next line. The
  // space that fills "c" to two cells follows the reset and stays plain.
  EXPECT_EQ(rt::Style().Bold().Foreground(blue).Render("ab\nc"),
            "\x1b[1;38;2;125;86;244mab\x1b[0m\n\x1b[1;38;2;125;86;244mc\x1b[0m ");
  EXPECT_EQ(rt::Style().Bold().Italic().Reverse().Render("x"), "\x1b[1;3;7mx\x1b[0m");
  EXPECT_EQ(rt::Style().Bold().Render(""), "");
}

TEST_F(StyleTest, PaddingTakesTheBackgroundButNotTheAttributes) {
  rt::SetColorProfile(rt::ColorProfile::trueColor);
  const std::string bg = "\x1b[48;2;125;86;244m", r = "\x1b[0m";
  // The padding is written as runs of its own with the background alone, so bold and the
  // foreground cover just the T.
  EXPECT_EQ(rt::Style().Bold().Foreground(white).Background(blue).Padding(0, 2, 0, 2).Render("T"),
            bg + "  " + r + "\x1b[1;38;2;250;250;250;48;2;125;86;244mT" + r + bg + "  " + r);
  // The fill to a width stays plain.
  EXPECT_EQ(rt::Style().Background(blue).Padding(0, 1, 0, 0).Width(4).Render("a"),
            bg + "a" + r + bg + " " + r + "  ");
  EXPECT_EQ(rt::Style().Foreground(gray).Padding(0, 2, 0, 2).Render("x"),
            "  \x1b[38;2;102;102;102mx\x1b[0m  ");
}

TEST_F(StyleTest, ColoursFollowTheProfile) {
  using P = rt::ColorProfile;
  // The 256-colour rows expect the nearest entry. For gray, 102, ramp entry 241 has the value 98
  // and is 4 away, while the closest cube level is 95, 7 away. #FF0000 is in the cube exactly, at
  // 16 + 36 * 5 = 196. With 16 colours, palette entry 12 becomes 90 + (12 - 8) = 94, and
  // backgrounds are 10 higher.
  const struct {
    P profile;
    rt::Color color;
    std::string foreground;  // the SGR parameters, "" for none
    std::string background;
  } cases[] = {
      {P::trueColor, blue, "38;2;125;86;244", "48;2;125;86;244"},
      {P::ansi256, blue, "38;5;99", "48;5;99"},
      {P::ansi16, blue, "94", "104"},
      {P::noColor, blue, "", ""},
      {P::ansi256, gray, "38;5;241", "48;5;241"},  // gray ramp beats the cube
      {P::ansi16, gray, "90", "100"},
      {P::ansi256, rt::Color::Hex("#808080"), "38;5;244", "48;5;244"},
      {P::ansi256, rt::Color::Hex("#FF0000"), "38;5;196", "48;5;196"},
      {P::ansi256, rt::Color::Hex("#000000"), "38;5;16", "48;5;16"},
      {P::ansi16, rt::Color::Hex("#FF4646"), "91", "101"},
      {P::ansi16, rt::Color::Hex("#FFA500"), "33", "43"},
      {P::ansi16, rt::Color::Hex("#04B575"), "36", "46"},
      {P::ansi16, rt::Color::Hex("#FAFAFA"), "97", "107"},
      {P::trueColor, rt::Color::Palette(240), "38;5;240", "48;5;240"},
      {P::ansi256, rt::Color::Palette(240), "38;5;240", "48;5;240"},
      {P::ansi16, rt::Color::Palette(240), "90", "100"},
      {P::ansi16, rt::Color::Palette(1), "31", "41"},
      {P::ansi16, rt::Color::Palette(12), "94", "104"},
      {P::noColor, rt::Color::Palette(240), "", ""},
  };
  const auto sgr = [](const std::string& params) {
    return params.empty() ? "x" : "\x1b[" + params + "mx\x1b[0m";
  };
  for (const auto& c : cases) {
    rt::SetColorProfile(c.profile);
    EXPECT_EQ(rt::Style().Foreground(c.color).Render("x"), sgr(c.foreground))
        << int(c.profile) << " " << c.foreground;
    EXPECT_EQ(rt::Style().Background(c.color).Render("x"), sgr(c.background))
        << int(c.profile) << " " << c.background;
  }
  // Without colour the attributes stay.
  rt::SetColorProfile(P::noColor);
  EXPECT_EQ(rt::Style().Bold().Italic().Foreground(blue).Background(gray).Render("x"),
            "\x1b[1;3mx\x1b[0m");
}

TEST(Color, HexParsesEitherCase) {
  const rt::Color upper = rt::Color::Hex("#7D56F4"), lower = rt::Color::Hex("#7d56f4");
  EXPECT_EQ((std::tuple{upper.r, upper.g, upper.b, upper.isPalette}),
            (std::tuple{125, 86, 244, false}));
  EXPECT_EQ((std::tuple{lower.r, lower.g, lower.b}), (std::tuple{125, 86, 244}));
  // G is not a hex digit, and the whole colour becomes 0, 0, 0; the valid 7D and 56 are not kept.
  const rt::Color bad = rt::Color::Hex("#7D56G4");
  EXPECT_EQ((std::tuple{bad.r, bad.g, bad.b}), (std::tuple{0, 0, 0}));
}

// Sets the three variables for one case and restores them afterwards.
class DetectTest : public testing::Test {
 protected:
  static constexpr const char* names[] = {"NO_COLOR", "TERM", "COLORTERM"};
  void SetUp() override {
    for (const char* name : names) {
      saved.push_back(rt::GetEnv(name));
    }
  }
  void TearDown() override {
    for (size_t i = 0; i < saved.size(); ++i)
      set(names[i], saved[i]);
  }
  // No value removes the variable, while an empty string sets it to empty, a difference the cases
  // below rely on. The 1 makes setenv replace an existing value.
  static void set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  std::vector<std::optional<std::string>> saved;
};

TEST_F(DetectTest, ProfileFromTheEnvironment) {
  using P = rt::ColorProfile;
  const std::optional<std::string> unset;
  // The rows fix the precedence: a non-empty NO_COLOR or a dumb TERM beats COLORTERM, and
  // "truecolor" or "24bit" there beats TERM. Another value such as "yes" leaves the choice to
  // TERM.
  const struct {
    std::optional<std::string> noColor, term, colorTerm;
    P profile;
  } cases[] = {
      {"1", "xterm-256color", "truecolor", P::noColor},
      {"", "xterm-256color", unset, P::ansi256},  // an empty NO_COLOR does not count
      {unset, "dumb", "truecolor", P::noColor},
      {unset, "xterm", "truecolor", P::trueColor},
      {unset, "xterm-256color", "24bit", P::trueColor},
      {unset, unset, "truecolor", P::trueColor},
      {unset, "screen-256color", unset, P::ansi256},
      {unset, "tmux-256color", "yes", P::ansi256},
      {unset, "xterm", unset, P::ansi16},
      {unset, "linux", unset, P::ansi16},
      {unset, unset, unset, P::ansi16},
  };
  // All three variables are set or removed for each case, so nothing from the case before or the
  // surrounding environment affects the result.
  for (const auto& c : cases) {
    set("NO_COLOR", c.noColor);
    set("TERM", c.term);
    set("COLORTERM", c.colorTerm);
    EXPECT_EQ(rt::DetectColorProfile(), c.profile)
        << c.noColor.value_or("-") << " " << c.term.value_or("-") << " "
        << c.colorTerm.value_or("-");
  }
}

}  // namespace
