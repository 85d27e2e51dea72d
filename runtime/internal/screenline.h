// A line of frame text read the way the terminal will show it: cell by cell, each with the
// attributes it is drawn in. The renderer's own; nothing outside runtime/ includes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

/// The most bytes of SGR sequences a cell's attributes are kept in.
inline constexpr size_t maxPen = 256;

/// One cell of a line. A wide character takes two: its own, then one of width 0.
struct LineCell {
  std::string_view text;  // the character and its combining marks; empty for width 0
  uint32_t pen = 0;       // index into ScreenLine::pens
  uint8_t width = 1;      // 1, 2 for a wide character, 0 for its right half
};

/// A line as cells. Attributes are kept as the SGR sequences met since the last reset, as
/// they stand ("" for none): written again after a reset they give the same attributes,
/// whatever they mean, so nothing here needs to know what a parameter does.
struct ScreenLine {
  std::vector<LineCell> cells;
  std::vector<std::string> pens = {""};
  std::string endPen;  // the attributes in force after the line's last byte
  /// False when the line holds anything but text and SGR sequences (another escape, a
  /// control character, a byte that is not UTF-8, a mark with nothing to combine with) or
  /// piles up attributes past maxPen bytes: where that lands on screen is the terminal's
  /// business, so it is only drawn whole.
  bool plain = true;

  /// The attributes of a cell.
  const std::string& PenOf(const LineCell& cell) const { return pens[cell.pen]; }
};

/// The cells of line, whose text views point into line.
ScreenLine ReadScreenLine(std::string_view line);

/// The attributes in force after line is drawn from none; none when it holds an escape
/// other than SGR, whose effect is not known. Reads only the escapes, not the text.
std::optional<std::string> PenAfter(std::string_view line);

}  // namespace rt
