// Text styling: attributes, colours, width, padding and rounded frames.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace rt {

/// What colours the terminal can show; decided once at start.
enum class ColorProfile {
  noColor,    // attributes only (NO_COLOR set, or TERM=dumb)
  ansi16,     // the basic colours
  ansi256,    // the 256-colour palette
  trueColor,  // 24-bit colour
};

/// The profile these variables ask for when no terminfo entry says more (nullopt for an
/// unset one): none for NO_COLOR (not empty) or TERM=dumb, 24-bit for COLORTERM truecolor
/// or 24bit, 256 for a TERM that holds "256color", else 16.
ColorProfile ColorProfileFromEnv(const std::optional<std::string>& noColor,
                                 const std::optional<std::string>& term,
                                 const std::optional<std::string>& colorTerm);
/// The profile the environment alone asks for (COLORTERM, TERM, NO_COLOR), as
/// ColorProfileFromEnv; rt::DecideLook (runtime/terminfo) also asks the terminfo entry.
ColorProfile DetectColorProfile();
/// Sets the profile every Render uses. Call once, before any other thread exists.
void SetColorProfile(ColorProfile profile);
/// The profile every Render uses; trueColor until set.
ColorProfile CurrentColorProfile();

/// The attributes a Style may draw with.
enum Attribute : unsigned {
  attrBold = 1,
  attrItalic = 2,
  attrReverse = 4,
};

/// Sets the attributes every Render draws (a mask of Attribute), and those of them it
/// leaves out of a piece drawn in a colour; an attribute not shown is left out. Call once,
/// before any other thread exists.
void SetAttributes(unsigned shown, unsigned notWithColor = 0);
/// The attributes every Render draws; all, none left out with colour, until set.
unsigned CurrentAttributes();
/// Those of them left out of a piece drawn in a colour.
unsigned AttributesNotWithColor();

/// A colour: "#RRGGBB" or an index into the 256-colour palette.
struct Color {
  /// A 24-bit colour from "#RRGGBB" (either letter case); black when hex is malformed.
  static Color Hex(std::string_view hex);
  /// A colour of the 256-colour palette (index clamped to 0..255).
  static Color Palette(int index);

  bool isPalette = false;
  int index = 0;  // when isPalette
  int r = 0, g = 0, b = 0;
};

/// An immutable set of optional properties; each setter returns a changed copy.
/// Rendered lines carry SGR sequences that end in a reset ("ESC [ 0 m"), so nothing bleeds
/// into the next line. Colours are written per profile: "38;2;r;g;b" (trueColor),
/// "38;5;n" (ansi256, and palette colours in trueColor), 30-37/90-97 (ansi16), none
/// (noColor); backgrounds likewise with 48 and 40-47/100-107.
class Style {
 public:
  Style Bold(bool on = true) const;
  Style Italic(bool on = true) const;
  Style Reverse(bool on = true) const;
  Style Foreground(Color color) const;
  Style Background(Color color) const;
  /// Lines shorter than width cells are filled with plain spaces on the right.
  Style Width(int cells) const;
  Style Padding(int top, int right, int bottom, int left) const;
  /// A rounded frame on all four sides.
  Style RoundedBorder() const;
  /// The frame's colour on all four sides.
  Style BorderForeground(Color color) const;

  /// The text drawn in this style, lines separated by "\n", in the current colour profile:
  /// attributes and colours, then left and right padding (in the background colour when
  /// one is set), then the fill to Width, then every line filled to the widest, then the
  /// frame in the border colour. A style with nothing set returns text unchanged.
  std::string Render(std::string_view text) const;

 private:
  /// A copy with one property changed: what each setter returns.
  template <class T>
  Style with(T Style::*property, T value) const {
    Style s = *this;
    s.*property = std::move(value);
    return s;
  }

  bool bold = false, italic = false, reverse = false;
  std::optional<Color> fg, bg, borderFg;
  std::optional<int> width;
  int padTop = 0, padRight = 0, padBottom = 0, padLeft = 0;
  bool border = false;
};

}  // namespace rt
