// What the terminal in use can show: its terminfo entry (read through libtinfo), the
// environment variables that speak of colour, and the locale's character set, turned into
// the colour depth, the attributes and the glyphs every view is drawn with.
#pragma once

#include <optional>
#include <string>

#include "runtime/style.h"
#include "runtime/text.h"

namespace rt {

/// What a terminfo entry says of a terminal; everything as the program assumed it before
/// it read terminfo when no entry is found.
struct TermCaps {
  /// The entry was found (an unknown name, an empty TERM and a generic entry are not).
  bool found = false;
  /// It can move the cursor to any cell ("cup").
  bool cursorAddressing = true;
  /// It has an alternate screen ("smcup").
  bool altScreen = true;
  /// How many colours it shows ("colors"); 0 for none.
  int colors = 0;
  /// It takes 24-bit colours (the "RGB" flag, or "colors" of 2^24 and more).
  bool direct = false;
  /// The attributes it has ("bold", "sitm", "rev"): a mask of rt::Attribute.
  unsigned attributes = attrBold | attrItalic | attrReverse;
  /// Those of them it cannot show together with a colour ("ncv").
  unsigned notWithColor = 0;
};

/// The entry named term in the terminfo database. Not thread-safe (libtinfo keeps the
/// entry it reads in a global): call it before any other thread exists.
TermCaps ReadTermCaps(const std::string& term);

/// The environment that decides how the terminal is drawn on; unset variables are nullopt.
struct TermEnv {
  std::optional<std::string> term, colorTerm, sty, noColor;
  /// The locale's character set is UTF-8 (LocaleIsUtf8).
  bool utf8 = true;
};

/// The environment of this process.
TermEnv CurrentTermEnv();

/// True when the locale that LC_ALL, else LC_CTYPE, else LANG names (the first set and not
/// empty) has UTF-8 as its character set: as its name says, where it names UTF-8
/// ("en_US.UTF-8", "de_DE.utf8@euro"), else asked of the locale when it is installed (an
/// "en_US" may be UTF-8 all the same). None of them, "C" and "POSIX" are not UTF-8. The
/// process's own locale is not changed.
bool LocaleIsUtf8(const std::optional<std::string>& lcAll,
                  const std::optional<std::string>& lcCtype,
                  const std::optional<std::string>& lang);

/// How a run draws.
struct TermLook {
  ColorProfile colors = ColorProfile::trueColor;
  unsigned attributes = attrBold | attrItalic | attrReverse;
  unsigned notWithColor = 0;
  GlyphSet glyphs = GlyphSet::unicode;
  /// The terminal can show a full-screen program (it moves the cursor to any cell).
  bool fullScreen = true;
  /// It has an alternate screen to draw on.
  bool altScreen = true;
};

/// The look for a terminal with the caps caps in the environment env:
/// - NO_COLOR (set, not empty): no colour. An entry without colours: none either.
/// - COLORTERM "truecolor" or "24bit": 24-bit colour where the entry has colours (or is
///   not known); inside GNU screen (TERM of the screen family, or STY set) at most 256
///   colours, unless the entry takes 24-bit colour.
/// - Else the entry's colours: 24-bit for a direct-colour entry, 256 from 256 on, else the
///   16 basic colours. An entry not found is read by its name (rt::ColorProfileFromEnv).
/// - The attributes the entry has; ASCII glyphs where the locale is not UTF-8.
TermLook DecideLook(const TermEnv& env, const TermCaps& caps);

/// Makes look the one every Style and view draws with. Call before any other thread exists.
void ApplyLook(const TermLook& look);

}  // namespace rt
