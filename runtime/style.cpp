#include "runtime/style.h"

namespace rt {

// Placeholders until styling lands.
ColorProfile DetectColorProfile() { return ColorProfile::TrueColor; }
void SetColorProfile(ColorProfile) {}
ColorProfile CurrentColorProfile() { return ColorProfile::TrueColor; }
Color Color::Hex(std::string_view) { return Color{}; }
Color Color::Palette(int index) { return Color{true, index, 0, 0, 0}; }
Style Style::Bold(bool on) const { Style s = *this; s.bold = on; return s; }
Style Style::Italic(bool on) const { Style s = *this; s.italic = on; return s; }
Style Style::Reverse(bool on) const { Style s = *this; s.reverse = on; return s; }
Style Style::Foreground(Color c) const { Style s = *this; s.fg = c; return s; }
Style Style::Background(Color c) const { Style s = *this; s.bg = c; return s; }
Style Style::Width(int cells) const { Style s = *this; s.width = cells; return s; }
Style Style::Padding(int t, int r, int b, int l) const {
  Style s = *this;
  s.padTop = t, s.padRight = r, s.padBottom = b, s.padLeft = l;
  return s;
}
Style Style::RoundedBorder() const { Style s = *this; s.border = true; return s; }
Style Style::BorderForeground(Color c) const { Style s = *this; s.borderFg = c; return s; }
std::string Style::Render(std::string_view text) const { return std::string(text); }

}  // namespace rt
