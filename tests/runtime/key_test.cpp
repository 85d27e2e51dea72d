// Keys as values: every name the decoder gives reads back as the same key, and a name that
// is no key reads as none.
#include "runtime/key.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(KeyTest, NamesReadBackAsTheSameKey) {
  // For a function key ch holds its number, as 20 for "f20"; other named keys leave it 0. Only the
  // first plus signs after modifiers separate, so "alt++" is alt with the character '+'. The empty
  // name is a key too, the one with code none, and not a failed parse.
  const struct {
    const char* name;
    rt::KeyCode code;
    char32_t ch;
    std::uint8_t mods;
  } cases[] = {
      {"q", rt::KeyCode::character, U'q', 0},
      {"Q", rt::KeyCode::character, U'Q', 0},
      {" ", rt::KeyCode::character, U' ', 0},
      {"+", rt::KeyCode::character, U'+', 0},
      {"\u00e9", rt::KeyCode::character, U'\u00e9', 0},
      {"\u4e2d", rt::KeyCode::character, U'\u4e2d', 0},
      {"enter", rt::KeyCode::enter, 0, 0},
      {"delete", rt::KeyCode::del, 0, 0},
      {"pgdown", rt::KeyCode::pgdown, 0, 0},
      {"f1", rt::KeyCode::function, 1, 0},
      {"f20", rt::KeyCode::function, 20, 0},
      {"ctrl+c", rt::KeyCode::character, U'c', rt::modCtrl},
      {"ctrl+\\", rt::KeyCode::character, U'\\', rt::modCtrl},
      {"ctrl+@", rt::KeyCode::character, U'@', rt::modCtrl},
      {"alt+q", rt::KeyCode::character, U'q', rt::modAlt},
      {"alt++", rt::KeyCode::character, U'+', rt::modAlt},
      {"shift+tab", rt::KeyCode::tab, 0, rt::modShift},
      {"alt+ctrl+shift+up", rt::KeyCode::up, 0, rt::modAlt | rt::modCtrl | rt::modShift},
      {"", rt::KeyCode::none, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<rt::Key> key = rt::Key::Parse(c.name);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*key, (rt::Key{c.code, c.ch, c.mods}));
    EXPECT_EQ(key->Name(), c.name);
  }
  // Holds at compile time, so a key written as a literal can be used in constant expressions.
  static_assert(rt::Key("ctrl+c") == rt::Key(rt::KeyCode::character, U'c', rt::modCtrl));
}

// Each key has one spelling, or Name could not give back what Parse read. That is why "ctrl+alt+q"
// is refused where "alt+ctrl+shift+up" reads, and "f01" where "f1" does. The last name is a byte
// that is no UTF-8.
TEST(KeyTest, NamesOfNoKeyReadAsNone) {
  // Misspelt names, modifiers out of their order or with nothing after them, and more than
  // one character.
  for (const char* name : {"entr", "Enter", "ctrl+", "alt+", "shift+alt+q", "ctrl+alt+q", "jj",
                           "f0", "f21", "f01", "pg down", "\xff"}) {
    EXPECT_FALSE(rt::Key::Parse(name).has_value()) << name;
  }
}

// Tab has a key code of its own and so does not count as a character, even without modifiers. The
// default key, which is no key at all, types nothing either.
TEST(KeyTest, OnlyCharactersWithoutAltOrCtrlType) {
  EXPECT_TRUE(rt::Key("q").Types());
  EXPECT_TRUE(rt::Key("?").Types());
  EXPECT_FALSE(rt::Key("ctrl+s").Types());
  EXPECT_FALSE(rt::Key("alt+q").Types());
  EXPECT_FALSE(rt::Key("tab").Types());
  EXPECT_FALSE(rt::Key().Types());
}

}  // namespace
