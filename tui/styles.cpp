#include "tui/styles.h"

#include <algorithm>

#include "runtime/text.h"
#include "runtime/width.h"

namespace tui {
namespace {

rt::Color hex(std::string_view value) {
  return rt::Color::Hex(value);
}

// True when text is printable ASCII, which rt::ShowControls returns unchanged.
bool printableAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

}  // namespace

std::string shownText(std::string_view text, int cols) {
  const size_t limit = cols > 0 ? static_cast<size_t>(cols) : std::string_view::npos;
  // Every character takes a cell at least unless it has no width (a combining mark), so
  // the first cols + 1 of them overflow the width, or else only the whole text can tell.
  const std::string_view start = cols > 0 ? rt::LeadingChars(text, limit + 1) : text;
  if (printableAscii(start)) return std::string(start.substr(0, limit));  // a cell a byte
  std::string shown = rt::ShowControls(start, /*keepLineFeeds=*/false);
  if (start.size() < text.size() && rt::CellWidth(shown) <= cols) {
    shown = rt::ShowControls(text, /*keepLineFeeds=*/false);
  }
  // A text of no more bytes than cells fits as it is.
  return shown.size() > limit ? rt::CutToWidth(shown, cols) : shown;
}

const rt::Style titleStyle =
    rt::Style().Bold().Foreground(hex("#FAFAFA")).Background(hex(blue)).Padding(0, 2, 0, 2);
const rt::Style tabStyle = rt::Style().Foreground(hex(gray)).Padding(0, 2, 0, 2);
const rt::Style activeTabStyle =
    rt::Style().Bold().Foreground(hex("#FAFAFA")).Background(hex(blue)).Padding(0, 2, 0, 2);
const rt::Style checkOKStyle = rt::Style().Bold().Foreground(hex(green));
const rt::Style checkFailStyle = rt::Style().Bold().Foreground(hex(red));
const rt::Style labelStyle = rt::Style().Foreground(hex("#AAAAAA")).Width(26);
const rt::Style detailStyle = rt::Style().Foreground(hex(gray));
const rt::Style boxStyle =
    rt::Style().Padding(0, 1, 0, 1).RoundedBorder().BorderForeground(hex(gray));
const rt::Style activeBoxStyle =
    rt::Style().Padding(0, 1, 0, 1).RoundedBorder().BorderForeground(hex(blue));
const rt::Style cursorStyle = rt::Style().Bold().Foreground(hex(yellow));
const rt::Style helpStyle = rt::Style().Italic().Foreground(hex(gray));
const rt::Style errorStyle = rt::Style().Bold().Foreground(hex(red));
const rt::Style successStyle = rt::Style().Bold().Foreground(hex(green));

}  // namespace tui
