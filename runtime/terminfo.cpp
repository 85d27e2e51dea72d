#include "runtime/terminfo.h"

#include <langinfo.h>
#include <locale.h>
#include <term.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "runtime/path.h"

// term.h names every capability as a macro ("lines", "columns", "bell"...): nothing after
// it may use such a name, which is why this file holds nothing but the reading of an entry.

namespace rt {
namespace {

// The attribute bits of "ncv", as curses numbers them.
constexpr int ncvReverse = 1 << 2;
constexpr int ncvBold = 1 << 5;
constexpr int ncvItalic = 1 << 15;

bool hasString(const char* name) {
  const char* value = tigetstr(name);
  return value != nullptr && value != reinterpret_cast<const char*>(-1);
}

bool hasFlag(const char* name) {
  return tigetflag(name) > 0;
}

bool inScreen(const TermEnv& env) {
  const std::string term = env.term.value_or("");
  const bool screenTerm =
      term == "screen" || term.starts_with("screen.") || term.starts_with("screen-");
  return screenTerm || (env.sty && !env.sty->empty());
}

}  // namespace

TermCaps ReadTermCaps(const std::string& term) {
  TermCaps caps;
  if (term.empty()) return caps;
  int status = 0;
  // The descriptor is only looked at for its size; it is not changed.
  if (setupterm(term.c_str(), STDOUT_FILENO, &status) != 0) return caps;  // OK, in curses.h
  caps.found = true;
  caps.cursorAddressing = hasString("cup");
  caps.altScreen = hasString("smcup");
  const int colors = tigetnum("colors");
  caps.colors = colors > 0 ? colors : 0;
  caps.direct = hasFlag("RGB") || caps.colors >= (1 << 24);
  caps.attributes = 0;
  if (hasString("bold")) caps.attributes |= attrBold;
  if (hasString("sitm")) caps.attributes |= attrItalic;
  if (hasString("rev")) caps.attributes |= attrReverse;
  const int ncv = tigetnum("ncv");
  if (ncv > 0) {
    if ((ncv & ncvBold) != 0) caps.notWithColor |= attrBold;
    if ((ncv & ncvItalic) != 0) caps.notWithColor |= attrItalic;
    if ((ncv & ncvReverse) != 0) caps.notWithColor |= attrReverse;
  }
  del_curterm(cur_term);
  return caps;
}

TermEnv CurrentTermEnv() {
  return TermEnv{GetEnv("TERM"), GetEnv("COLORTERM"), GetEnv("STY"), GetEnv("NO_COLOR"),
                 LocaleIsUtf8(GetEnv("LC_ALL"), GetEnv("LC_CTYPE"), GetEnv("LANG"))};
}

namespace {

// True when a locale's name has UTF-8 as its character set ("en_US.UTF-8", "de_DE.utf8@euro").
bool namesUtf8(const std::string& name) {
  const size_t dot = name.find('.');
  if (dot == std::string::npos) return false;
  std::string codeset;
  for (const char c : name.substr(dot + 1, name.find('@', dot) - dot - 1)) {
    if (c != '-') codeset += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return codeset == "utf8";
}

}  // namespace

bool LocaleIsUtf8(const std::optional<std::string>& lcAll,
                  const std::optional<std::string>& lcCtype,
                  const std::optional<std::string>& lang) {
  std::string name;
  for (const std::optional<std::string>* v : {&lcAll, &lcCtype, &lang}) {
    if (*v && !(*v)->empty()) {
      name = **v;
      break;
    }
  }
  if (name.empty()) return false;
  // Taken at its word: loading the locale to ask it would map its files and the C
  // library's table of character set converters, a good part of the start's memory.
  if (namesUtf8(name)) return true;
  // A locale of its own, so the process's stays as it is.
  if (const locale_t locale = ::newlocale(LC_CTYPE_MASK, name.c_str(), locale_t{})) {
    const char* codeset = ::nl_langinfo_l(CODESET, locale);
    const bool utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
    ::freelocale(locale);
    return utf8;
  }
  return false;
}

TermLook DecideLook(const TermEnv& env, const TermCaps& caps) {
  TermLook look;
  const bool noColor = env.noColor && !env.noColor->empty();
  const std::string colorTerm = env.colorTerm.value_or("");
  const bool fullColor = colorTerm == "truecolor" || colorTerm == "24bit";
  if (!caps.found) {
    look.colors = ColorProfileFromEnv(env.noColor, env.term, env.colorTerm);
    look.fullScreen = env.term != "dumb";
  } else {
    look.fullScreen = caps.cursorAddressing;
    look.altScreen = caps.altScreen;
    look.attributes = caps.attributes;
    look.notWithColor = caps.notWithColor;
    if (noColor || caps.colors == 0) {
      look.colors = ColorProfile::noColor;
    } else if (caps.direct || fullColor) {
      look.colors = ColorProfile::trueColor;
    } else if (caps.colors >= 256) {
      look.colors = ColorProfile::ansi256;
    } else {
      look.colors = ColorProfile::ansi16;
    }
  }
  look.glyphs = env.utf8 ? GlyphSet::unicode : GlyphSet::ascii;
  // GNU screen takes a 24-bit colour for other codes: the terminal outside it may have
  // them, screen does not.
  if (look.colors == ColorProfile::trueColor && inScreen(env) && !caps.direct) {
    look.colors = ColorProfile::ansi256;
  }
  return look;
}

void ApplyLook(const TermLook& look) {
  SetColorProfile(look.colors);
  SetAttributes(look.attributes, look.notWithColor);
  SetGlyphSet(look.glyphs);
}

}  // namespace rt
