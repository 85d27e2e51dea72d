// A key as a typed value: what it is and its modifiers, with its name as the screen spells
// it ("q", "enter", "ctrl+c", "alt+q", "shift+tab", "f5").
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace rt {

/// What a key is, its modifiers aside.
enum class KeyCode : std::uint8_t {
  none,       // a key the decoder has no name for
  character,  // a printable character, or the letter or sign of a ctrl+ key
  function,   // f1..f20
  enter,
  tab,
  backspace,
  esc,
  up,
  down,
  right,
  left,
  home,
  end,
  insert,
  del,
  pgup,
  pgdown,
};

/// Modifier bits, named in this order: "alt+", "ctrl+", "shift+".
enum KeyMod : std::uint8_t {
  modAlt = 1,
  modCtrl = 2,
  modShift = 4,
};

/// The names of the keys that are no character, by code.
inline constexpr std::array<std::pair<KeyCode, std::string_view>, 14> namedKeys = {{
    {KeyCode::enter, "enter"},
    {KeyCode::tab, "tab"},
    {KeyCode::backspace, "backspace"},
    {KeyCode::esc, "esc"},
    {KeyCode::up, "up"},
    {KeyCode::down, "down"},
    {KeyCode::right, "right"},
    {KeyCode::left, "left"},
    {KeyCode::home, "home"},
    {KeyCode::end, "end"},
    {KeyCode::insert, "insert"},
    {KeyCode::del, "delete"},
    {KeyCode::pgup, "pgup"},
    {KeyCode::pgdown, "pgdown"},
}};

// A key's name is read at compile time: consteval, so a misspelt name never compiles.
// clang 14 gets calls of a consteval constructor wrong outside a constant expression (the
// key comes out with the wrong members), so under clang the constructor is constexpr: a
// name is still read at compile time wherever the key is a constant (every binding
// table), and g++, which builds the program, refuses a misspelt name everywhere.
#if defined(__clang__)
#define VESK_KEY_NAME constexpr
#else
#define VESK_KEY_NAME consteval
#endif

/// One key. Written as its name in code ("ctrl+c"), read at compile time: a name that is
/// no key does not compile.
struct Key {
  KeyCode code = KeyCode::none;
  char32_t ch = 0;  // the character, or the function key's number
  std::uint8_t mods = 0;

  constexpr Key() = default;
  constexpr Key(KeyCode c, char32_t character, std::uint8_t modifiers)
      : code(c), ch(character), mods(modifiers) {}
  /// The key named name; a name that is no key is a compile error.
  VESK_KEY_NAME Key(const char* name);  // NOLINT(google-explicit-constructor): names are keys

  /// The key a name stands for, in the decoder's spelling; none for a name of no key. ""
  /// is the unnamed key.
  static constexpr std::optional<Key> Parse(std::string_view name);
  /// The name, as Parse reads it and the screen shows it; "" for the unnamed key.
  std::string Name() const;
  /// True for a key that types its character: a character with neither alt nor ctrl.
  constexpr bool Types() const {
    return code == KeyCode::character && (mods & (modAlt | modCtrl)) == 0;
  }
  bool operator==(const Key&) const = default;
};

namespace keyname {

// The code point of name when it is one whole UTF-8 character of one to four bytes.
constexpr std::optional<char32_t> OneCharacter(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(s[0]);
  size_t length = 0;
  char32_t cp = 0;
  if (b0 < 0x80) {
    length = 1;
    cp = b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    length = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4;
    cp = b0 & 0x07;
  } else {
    return std::nullopt;
  }
  if (s.size() != length) return std::nullopt;
  for (size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  return cp;
}

// Not constexpr: reached while a name is read at compile time, it makes the compiler say
// which name is no key. Reached at run time (clang only, below), it aborts.
[[noreturn]] void NoSuchKeyName();

}  // namespace keyname

constexpr std::optional<Key> Key::Parse(std::string_view name) {
  if (name.empty()) return Key{};
  std::uint8_t mods = 0;
  // The prefixes in their fixed order; what is left is the key itself.
  constexpr std::array<std::pair<std::string_view, KeyMod>, 3> prefixes = {
      {{"alt+", modAlt}, {"ctrl+", modCtrl}, {"shift+", modShift}}};
  for (const auto& [prefix, bit] : prefixes) {
    if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix) {
      mods |= bit;
      name.remove_prefix(prefix.size());
    }
  }
  for (const auto& [code, spelled] : namedKeys) {
    if (name == spelled) return Key{code, 0, mods};
  }
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    int n = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n < 1 || n > 20 || name[1] == '0') return std::nullopt;
    return Key{KeyCode::function, static_cast<char32_t>(n), mods};
  }
  if (const std::optional<char32_t> cp = keyname::OneCharacter(name)) {
    return Key{KeyCode::character, *cp, mods};
  }
  return std::nullopt;
}

namespace keyname {

// The key named name, for the constructor below; a name that is no key stops the compile.
constexpr Key Named(const char* name) {
  const std::optional<Key> key = Key::Parse(name);
  if (!key) NoSuchKeyName();
  return *key;
}

}  // namespace keyname

VESK_KEY_NAME Key::Key(const char* name) : Key(keyname::Named(name)) {}

}  // namespace rt
