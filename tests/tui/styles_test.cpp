/*
 * Renders the named styles and compares the result with exact escape sequences, then checks that
 * styles swapped for one another take up the same room. The color profile that rendering depends
 * on is shared state, so the fixture sets true color before each test and puts the earlier profile
 * back afterwards. A test may therefore change the profile midway.
 */
#include "tui/styles.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/width.h"

namespace {

const std::string reset = "\x1b[0m";

class StylesTest : public testing::Test {
 protected:
  void SetUp() override { rt::SetColorProfile(rt::ColorProfile::trueColor); }
  void TearDown() override { rt::SetColorProfile(saved); }
  // Read while the fixture is constructed, which GoogleTest does before SetUp, so it holds the
  // profile from before the change.
  rt::ColorProfile saved = rt::CurrentColorProfile();
};

TEST_F(StylesTest, EveryNamedStyleRendersAsItsRowSays) {
  // Padding is expected as spans of its own: two blue cells, a reset, the styled text, a reset,
  // then two blue cells again.
  const std::string blueBg = "\x1b[48;2;125;86;244m";
  const std::string title = "\x1b[1;38;2;250;250;250;48;2;125;86;244m";
  // Bare parameters without the leading escape or the closing m, so that a row can put bold (1;)
  // or italic (3;) before them.
  const std::string gray = "38;2;102;102;102";
  const std::string green = "38;2;4;181;117", red = "38;2;255;70;70";
  const struct {
    const char* name;
    const rt::Style& style;
    std::string text;
    std::string rendered;
  } cases[] = {
      {"title", tui::titleStyle, "vesk",
       blueBg + "  " + reset + title + "vesk" + reset + blueBg + "  " + reset},
      {"activeTab", tui::activeTabStyle, "Editor",
       blueBg + "  " + reset + title + "Editor" + reset + blueBg + "  " + reset},
      {"tab", tui::tabStyle, "Editor", "  \x1b[" + gray + "mEditor" + reset + "  "},
      {"checkOK", tui::checkOKStyle, "✓", "\x1b[1;" + green + "m✓" + reset},
      {"checkFail", tui::checkFailStyle, "✗", "\x1b[1;" + red + "m✗" + reset},
      {"label", tui::labelStyle, "Profile",
       "\x1b[38;2;170;170;170mProfile" + reset + std::string(19, ' ')},
      {"detail", tui::detailStyle, "v1", "\x1b[" + gray + "mv1" + reset},
      {"cursor", tui::cursorStyle, "> ", "\x1b[1;38;2;255;165;0m> " + reset},
      {"help", tui::helpStyle, "q quit", "\x1b[3;" + gray + "mq quit" + reset},
      {"error", tui::errorStyle, "bad", "\x1b[1;" + red + "mbad" + reset},
      {"success", tui::successStyle, "ok", "\x1b[1;" + green + "mok" + reset},
      {"box", tui::boxStyle, "a",
       "\x1b[" + gray + "m╭───╮" + reset + "\n\x1b[" + gray + "m│" + reset + " a \x1b[" + gray +
           "m│" + reset + "\n\x1b[" + gray + "m╰───╯" + reset},
      {"activeBox", tui::activeBoxStyle, "a",
       "\x1b[38;2;125;86;244m╭───╮" + reset + "\n\x1b[38;2;125;86;244m│" + reset +
           " a \x1b[38;2;125;86;244m│" + reset + "\n\x1b[38;2;125;86;244m╰───╯" + reset},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.style.Render(c.text), c.rendered) << c.name;
}

TEST_F(StylesTest, PairsKeepTheirSize) {
  // A tab keeps its width when it becomes active; a list's frame keeps its size.
  EXPECT_EQ(rt::CellWidth(tui::tabStyle.Render("Dashboard")),
            rt::CellWidth(tui::activeTabStyle.Render("Dashboard")));
  // The two frames differ in color, so their strings can only be equal once color is off.
  rt::SetColorProfile(rt::ColorProfile::noColor);
  EXPECT_EQ(tui::boxStyle.Render("one\ntwo three"), tui::activeBoxStyle.Render("one\ntwo three"));
  // The label column is 26 cells: 12 of text and 14 of padding here, 7 and 19 for "Profile" above.
  EXPECT_EQ(rt::CellWidth(tui::labelStyle.Render("Sandbox tool")), 26);
}

}  // namespace
