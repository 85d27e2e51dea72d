/*
 * Builds the shared text styles from the header's palette through one colour helper. They are set
 * up at run time, in the order written, so a static initializer in another source file must not
 * count on them being ready.
 */
#include "tui/styles.h"

namespace tui {
namespace {

rt::Color hex(std::string_view value) {
  return rt::Color::Hex(value);
}

}  // namespace

const rt::Style titleStyle =
    rt::Style().Bold().Foreground(hex("#FAFAFA")).Background(hex(blue)).Padding(0, 2, 0, 2);
const rt::Style tabStyle = rt::Style().Foreground(hex(gray)).Padding(0, 2, 0, 2);
// Keeps the padding of tabStyle, so switching tabs changes colour and weight but not the space
// around a label.
const rt::Style activeTabStyle =
    rt::Style().Bold().Foreground(hex("#FAFAFA")).Background(hex(blue)).Padding(0, 2, 0, 2);
const rt::Style checkOKStyle = rt::Style().Bold().Foreground(hex(green));
const rt::Style checkFailStyle = rt::Style().Bold().Foreground(hex(red));
const rt::Style labelStyle = rt::Style().Foreground(hex("#AAAAAA")).Width(26);
const rt::Style detailStyle = rt::Style().Foreground(hex(gray));
const rt::Style boxStyle =
    rt::Style().Padding(0, 1, 0, 1).RoundedBorder().BorderForeground(hex(gray));
// Differs from boxStyle in border colour alone; change the padding or border of both together, or
// a box shifts when it becomes active.
const rt::Style activeBoxStyle =
    rt::Style().Padding(0, 1, 0, 1).RoundedBorder().BorderForeground(hex(blue));
const rt::Style cursorStyle = rt::Style().Bold().Foreground(hex(yellow));
const rt::Style helpStyle = rt::Style().Italic().Foreground(hex(gray));
const rt::Style errorStyle = rt::Style().Bold().Foreground(hex(red));
const rt::Style successStyle = rt::Style().Bold().Foreground(hex(green));
const rt::Style removedStyle = rt::Style().Foreground(hex(red));
const rt::Style addedStyle = rt::Style().Foreground(hex(green));

}  // namespace tui
