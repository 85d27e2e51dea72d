/*
 * Turns text into a styled block for the terminal: attributes and colours first, then padding,
 * fill and border, joined into one string. Colours are reduced to what the current profile can
 * show, by searching for the nearest palette entry where needed. The profile and the attribute
 * masks are process-wide atomics that Render reads anew on each call, so a change shows from the
 * next render on. Detecting a profile does not store it; the caller passes it to SetColorProfile.
 * The setters of Style leave their object as it is and return a changed copy.
 */
#include "runtime/style.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "runtime/path.h"
#include "runtime/text.h"
#include "runtime/width.h"

namespace rt {
namespace {

std::atomic<ColorProfile> currentProfile{ColorProfile::trueColor};
std::atomic<unsigned> currentAttributes{attrBold | attrItalic | attrReverse};
// Attributes in this mask are dropped from text that also has a colour; see Render.
std::atomic<unsigned> attributesNotWithColor{0};

const std::string reset = "\x1b[0m";

struct Rgb {
  int r, g, b;
};

// The usual default colours of the sixteen basic entries; the nearest basic colour is
// chosen against these.
constexpr std::array<Rgb, 16> basicColors = {{
    {0, 0, 0},
    {205, 0, 0},
    {0, 205, 0},
    {205, 205, 0},
    {0, 0, 238},
    {205, 0, 205},
    {0, 205, 205},
    {229, 229, 229},
    {127, 127, 127},
    {255, 0, 0},
    {0, 255, 0},
    {255, 255, 0},
    {92, 92, 255},
    {255, 0, 255},
    {0, 255, 255},
    {255, 255, 255},
}};

// The six levels of each axis of the 6x6x6 colour cube (entries 16..231).
constexpr std::array<int, 6> cubeLevels = {0, 95, 135, 175, 215, 255};

// The squared distance orders colours as the true one would, without a root; its largest value, 3
// * 255 * 255 = 195075, fits an int.
int distance(Rgb a, Rgb b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

// Expects an index from 0 to 255. In the cube, index - 16 is 36 * red + 6 * green + blue in
// levels: 208 gives 192, so levels 5, 2, 0 and the colour {255, 135, 0}. The gray ramp runs from 8
// at 232 to 238 at 255.
Rgb paletteRgb(int index) {
  if (index < 16) return basicColors[static_cast<size_t>(index)];
  if (index < 232) {
    const int i = index - 16;
    return {cubeLevels[static_cast<size_t>(i / 36)], cubeLevels[static_cast<size_t>(i / 6 % 6)],
            cubeLevels[static_cast<size_t>(i % 6)]};
  }
  const int level = 8 + 10 * (index - 232);
  return {level, level, level};
}

// Returns the level's position, not its value. On a tie the lower level stays: 115 is 20 away from
// both 95 and 135 and gives 1.
int nearestCubeLevel(int v) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    if (std::abs(cubeLevels[static_cast<size_t>(i)] - v) <
        std::abs(cubeLevels[static_cast<size_t>(best)] - v)) {
      best = i;
    }
  }
  return best;
}

// The nearest entry of the cube or the gray ramp (232..255); the sixteen basic entries
// are left out because terminals give them colours of their own.
int nearest256(Rgb c) {
  // For {255, 130, 0} the levels are 5, 2 and 0, which makes 16 + 180 + 12 = 208.
  const int cube =
      16 + 36 * nearestCubeLevel(c.r) + 6 * nearestCubeLevel(c.g) + nearestCubeLevel(c.b);
  const int mean = (c.r + c.g + c.b) / 3;
  // The 5 rounds to the nearest step of ten: a mean of 128 gives 125 / 10 = 12, entry 244, whose
  // level is 128 again. The clamp holds means near white, where 255 would give step 24 or more, to
  // the last entry.
  const int gray = 232 + std::clamp((mean - 8 + 5) / 10, 0, 23);
  // On a tie the cube entry wins.
  return distance(c, paletteRgb(gray)) < distance(c, paletteRgb(cube)) ? gray : cube;
}

int nearest16(Rgb c) {
  int best = 0;
  for (int i = 1; i < 16; ++i) {
    if (distance(c, basicColors[static_cast<size_t>(i)]) <
        distance(c, basicColors[static_cast<size_t>(best)])) {
      best = i;
    }
  }
  return best;
}

// The SGR parameters that select color as foreground or background; empty when the
// profile shows no colour.
std::string colorParams(const Color& color, bool background, ColorProfile profile) {
  const std::string extended = background ? "48;" : "38;";
  switch (profile) {
    case ColorProfile::noColor:
      return "";
    case ColorProfile::trueColor:
      if (!color.isPalette) {
        return extended + "2;" + std::to_string(color.r) + ";" + std::to_string(color.g) + ";" +
               std::to_string(color.b);
      }
      // A palette colour goes out as its index even in true colour, so the terminal's own palette
      // decides how it looks.
      return extended + "5;" + std::to_string(color.index);
    case ColorProfile::ansi256:
      return extended + "5;" +
             std::to_string(color.isPalette ? color.index
                                            : nearest256({color.r, color.g, color.b}));
    case ColorProfile::ansi16: {
      // A basic entry keeps its number; anything else is matched by its RGB value. Palette 208 is
      // {255, 135, 0}, nearest to {205, 205, 0}, entry 3, so it becomes 33 as foreground and 43 as
      // background.
      const int basic = color.isPalette && color.index < 16
                            ? color.index
                            : nearest16(color.isPalette ? paletteRgb(color.index)
                                                        : Rgb{color.r, color.g, color.b});
      // Entries 0 to 7 and their bright counterparts 8 to 15 have separate code ranges: entry 9 as
      // background is 100 + 1 = 101.
      const int base = basic < 8 ? (background ? 40 : 30) : (background ? 100 : 90);
      return std::to_string(base + basic % 8);
    }
  }
  return "";
}

void addParam(std::string& params, std::string_view param) {
  // An empty parameter must not leave a stray semicolon: terminals read a missing SGR parameter as
  // 0, which would reset the attributes before it.
  if (param.empty()) return;
  if (!params.empty()) params += ';';
  params += param;
}

std::string sgr(const std::string& params) {
  // With no parameters the sequence would be ESC [ m, a reset, so nothing is written instead.
  return params.empty() ? "" : "\x1b[" + params + "m";
}

// text drawn after open and reset after it; nothing at all for an empty text.
std::string painted(const std::string& open, std::string_view text) {
  if (text.empty()) return "";
  if (open.empty()) return std::string(text);
  return open + std::string(text) + reset;
}

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += piece;
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

ColorProfile ColorProfileFromEnv(const std::optional<std::string>& noColor,
                                 const std::optional<std::string>& term,
                                 const std::optional<std::string>& colorTerm) {
  const std::string termName = term.value_or(""), colorName = colorTerm.value_or("");
  // This test comes first, so it overrides a COLORTERM that promises true colour. An empty
  // NO_COLOR counts as unset.
  if (!noColor.value_or("").empty() || termName == "dumb") return ColorProfile::noColor;
  if (colorName == "truecolor" || colorName == "24bit") return ColorProfile::trueColor;
  if (termName.find("256color") != std::string::npos) return ColorProfile::ansi256;
  return ColorProfile::ansi16;
}

ColorProfile DetectColorProfile() {
  return ColorProfileFromEnv(GetEnv("NO_COLOR"), GetEnv("TERM"), GetEnv("COLORTERM"));
}

// The two masks are stored one after the other, so a render on another thread may see the new
// first mask with the old second one.
void SetAttributes(unsigned shown, unsigned notWithColor) {
  currentAttributes.store(shown);
  attributesNotWithColor.store(notWithColor);
}

unsigned CurrentAttributes() {
  return currentAttributes.load();
}

unsigned AttributesNotWithColor() {
  return attributesNotWithColor.load();
}

void SetColorProfile(ColorProfile profile) {
  currentProfile.store(profile);
}

ColorProfile CurrentColorProfile() {
  return currentProfile.load();
}

// Takes exactly '#' and six hex digits in either case; anything else gives a default Color rather
// than an error. "#FF8700" becomes 255, 135, 0.
Color Color::Hex(std::string_view hex) {
  Color color;
  if (hex.size() != 7 || hex[0] != '#') return color;
  int channels[3];
  for (int i = 0; i < 3; ++i) {
    const int high = hexDigit(hex[static_cast<size_t>(1 + 2 * i)]);
    const int low = hexDigit(hex[static_cast<size_t>(2 + 2 * i)]);
    if (high < 0 || low < 0) return Color{};
    channels[i] = high * 16 + low;
  }
  color.r = channels[0], color.g = channels[1], color.b = channels[2];
  return color;
}

// An index out of range is moved to the nearest end, which keeps the table lookups in paletteRgb
// within bounds.
Color Color::Palette(int index) {
  Color color;
  color.isPalette = true;
  color.index = std::clamp(index, 0, 255);
  return color;
}

Style Style::Bold(bool on) const {
  return with(&Style::bold, on);
}

Style Style::Italic(bool on) const {
  return with(&Style::italic, on);
}

Style Style::Reverse(bool on) const {
  return with(&Style::reverse, on);
}

Style Style::Foreground(Color color) const {
  return with(&Style::fg, std::optional<Color>(color));
}

Style Style::Background(Color color) const {
  return with(&Style::bg, std::optional<Color>(color));
}

// This is a minimum: Render neither cuts nor wraps a longer line. It takes in the padding but not
// the border. A width of 0 still counts as set, so such a style is not plain.
Style Style::Width(int cells) const {
  return with(&Style::width, std::optional<int>(std::max(cells, 0)));
}

Style Style::Padding(int top, int right, int bottom, int left) const {
  Style s = *this;
  s.padTop = std::max(top, 0);
  s.padRight = std::max(right, 0);
  s.padBottom = std::max(bottom, 0);
  s.padLeft = std::max(left, 0);
  return s;
}

Style Style::RoundedBorder() const {
  return with(&Style::border, true);
}

Style Style::BorderForeground(Color color) const {
  return with(&Style::borderFg, std::optional<Color>(color));
}

// Works from the inside out. With "hi", one cell of padding left and right, a width of 6 and a
// border, the line counts 1 + 2 + 1 = 4 cells, is filled to 6 and ends up 8 wide between its
// sides.
std::string Style::Render(std::string_view text) const {
  // A frame colour alone changes nothing, so it does not count here.
  const bool plain = !bold && !italic && !reverse && !fg && !bg && !width && padTop == 0 &&
                     padRight == 0 && padBottom == 0 && padLeft == 0 && !border;
  if (plain) return std::string(text);

  const ColorProfile profile = CurrentColorProfile();
  // An attribute the terminal does not have is left out, not sent for it to show as it
  // likes (GNU screen shows italic as reverse video).
  unsigned shown = CurrentAttributes();
  // Colours the profile does not show do not count, so under noColor the attributes stay.
  if ((fg || bg) && profile != ColorProfile::noColor) shown &= ~AttributesNotWithColor();
  std::string textParams;
  if (bold && (shown & attrBold) != 0) addParam(textParams, "1");
  if (italic && (shown & attrItalic) != 0) addParam(textParams, "3");
  if (reverse && (shown & attrReverse) != 0) addParam(textParams, "7");
  if (fg) addParam(textParams, colorParams(*fg, false, profile));
  if (bg) addParam(textParams, colorParams(*bg, true, profile));
  const std::string textOpen = sgr(textParams);
  // Padding takes the background alone; bold, italic and reverse stay with the text.
  const std::string padOpen = bg ? sgr(colorParams(*bg, true, profile)) : "";
  const std::string borderOpen = borderFg ? sgr(colorParams(*borderFg, false, profile)) : "";

  // Each line with its attributes, its padding and its fill to the style's width.
  std::vector<std::string> lines;
  std::vector<int> cells;
  // The body runs at least once, so an empty text still gives one line and the search for the
  // widest has something to look at. A newline at the end of the text gives an empty last line.
  for (size_t start = 0;;) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view piece = text.substr(start, end - start);
    std::string line = painted(padOpen, std::string(static_cast<size_t>(padLeft), ' ')) +
                       painted(textOpen, piece) +
                       painted(padOpen, std::string(static_cast<size_t>(padRight), ' '));
    int lineCells = padLeft + CellWidth(piece) + padRight;
    if (width && lineCells < *width) {
      line.append(static_cast<size_t>(*width - lineCells), ' ');
      lineCells = *width;
    }
    lines.push_back(std::move(line));
    cells.push_back(lineCells);
    if (end == text.size()) break;
    start = end + 1;
  }

  // Every line as wide as the widest.
  const int widest = *std::max_element(cells.begin(), cells.end());
  for (size_t i = 0; i < lines.size(); ++i) {
    lines[i].append(static_cast<size_t>(widest - cells[i]), ' ');
  }
  // The blank lines are added before the border, so that it encloses them, and are as wide as the
  // widest line.
  const std::string blankLine = painted(padOpen, std::string(static_cast<size_t>(widest), ' '));
  lines.insert(lines.begin(), static_cast<size_t>(padTop), blankLine);
  lines.insert(lines.end(), static_cast<size_t>(padBottom), blankLine);

  if (border) {
    // Each side is painted and reset by itself, so the border's colour does not reach the text.
    const std::string side = painted(borderOpen, Glyph("│", "|"));
    const std::string_view edge = Glyph("─", "-");
    for (std::string& line : lines)
      line = side + line + side;
    // The corners stand above the two sides, so the edge between them spans exactly widest cells.
    lines.insert(lines.begin(),
                 painted(borderOpen, std::string(Glyph("╭", "+")) + repeated(edge, widest) +
                                         std::string(Glyph("╮", "+"))));
    lines.push_back(painted(borderOpen, std::string(Glyph("╰", "+")) + repeated(edge, widest) +
                                            std::string(Glyph("╯", "+"))));
  }

  // Newlines go between lines only; the block does not end with one.
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace rt
