#include "runtime/internal/keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace std::string_literals;

// One step of a case: bytes for Feed, or flush for a call to Flush.
using Step = std::optional<std::string>;
const Step flush = std::nullopt;

struct Case {
  std::vector<Step> steps;
  std::vector<std::string> keys;  // a key's text, or "paste:" and the paste's text
};

// A key as its text, a paste as "paste:" and its text (and "(cut)" when it was cut).
std::string shown(const rt::InputEvent& event) {
  if (const auto* key = std::get_if<rt::KeyEvent>(&event)) return key->key.Name();
  const auto& paste = std::get<rt::PasteEvent>(event);
  return "paste:" + paste.text + (paste.cut ? "(cut)" : "");
}

std::vector<std::string> run(const std::vector<Step>& steps) {
  rt::KeyDecoder decoder;
  std::vector<std::string> keys;
  for (const Step& step : steps) {
    for (const rt::InputEvent& event : step ? decoder.Feed(*step) : decoder.Flush()) {
      keys.push_back(shown(event));
    }
  }
  return keys;
}

void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string shown;
    for (const Step& step : c.steps)
      shown += step ? "[" + *step + "]" : "<flush>";
    EXPECT_EQ(run(c.steps), c.keys) << "bytes " << testing::PrintToString(shown);
  }
}

TEST(KeyDecoder, PrintableAndControlBytes) {
  expectCases({
      {{"q"}, {"q"}},
      {{"qs"}, {"q", "s"}},
      {{"Q 1"}, {"Q", " ", "1"}},
      {{"\r"}, {"enter"}},
      {{"\n"}, {"ctrl+j"}},
      {{"\r\n"}, {"enter", "ctrl+j"}},
      {{"\t"}, {"tab"}},
      {{"\x7f"}, {"backspace"}},
      {{"\x08"}, {"ctrl+h"}},
      {{"\x01\x03\x1a"}, {"ctrl+a", "ctrl+c", "ctrl+z"}},
      {{"\0"s}, {"ctrl+@"}},
      {{"\x1c\x1d\x1e\x1f"}, {"ctrl+\\", "ctrl+]", "ctrl+^", "ctrl+_"}},
  });
}

TEST(KeyDecoder, AltPrefixesTheFollowingKey) {
  expectCases({
      {{"\x1bq"}, {"alt+q"}},
      {{"\x1bQ"}, {"alt+Q"}},
      {{"\x1b\r"}, {"alt+enter"}},
      {{"\x1b\x7f"}, {"alt+backspace"}},
      {{"\x1b\x01"}, {"alt+ctrl+a"}},
      {{"\x1b "}, {"alt+ "}},
      {{"\x1b\xc3\xa9"}, {"alt+\xc3\xa9"}},
      {{"\x1b\x1b[C"}, {"alt+right"}},
      {{"\x1b\x1bOA"}, {"alt+up"}},
      {{"\x1b\x1b[3~"}, {"alt+delete"}},
      {{"\x1b\x1b[Z"}, {"alt+shift+tab"}},
      {{"\x1b\x1b[1;3C"}, {"alt+right"}},  // Alt said twice is still Alt once
      {{"\x1b\x1b", flush}, {"alt+esc"}},
      {{"\x1b\x1bx"}, {"alt+esc", "x"}},
      {{"\x1b\xff"}, {""}},  // no name, with or without Alt
      {{"\x1bqs"}, {"alt+q", "s"}},
  });
}

TEST(KeyDecoder, LoneEscapeWaitsForFlushOrTheNextBytes) {
  expectCases({
      {{"\x1b"}, {}},
      {{"\x1b", flush}, {"esc"}},
      {{"q\x1b", flush}, {"q", "esc"}},
      {{"\x1b", "q"}, {"alt+q"}},
      {{"\x1b", flush, "q"}, {"esc", "q"}},
      {{"\x1b", "[", "A"}, {"up"}},
      {{"\x1b[1;", "5", "C"}, {"ctrl+right"}},
      {{"\x1bO", "P"}, {"f1"}},
      {{flush}, {}},
  });

  rt::KeyDecoder decoder;
  EXPECT_TRUE(decoder.Feed("\x1b").empty());
  EXPECT_TRUE(decoder.Pending());
  EXPECT_TRUE(decoder.Feed("[").empty());
  EXPECT_TRUE(decoder.Pending());
  ASSERT_EQ(decoder.Feed("B").size(), 1u);
  EXPECT_FALSE(decoder.Pending());
  decoder.Feed("\x1b");
  ASSERT_EQ(decoder.Flush().size(), 1u);
  EXPECT_FALSE(decoder.Pending());
  EXPECT_TRUE(decoder.Flush().empty());
}

TEST(KeyDecoder, NamedKeysInEveryForm) {
  expectCases({
      // Arrows: normal (CSI) and application (SS3) cursor mode.
      {{"\x1b[A\x1b[B\x1b[C\x1b[D"}, {"up", "down", "right", "left"}},
      {{"\x1bOA\x1bOB\x1bOC\x1bOD"}, {"up", "down", "right", "left"}},
      // Home and End as xterm, VTE, tmux/screen and the Linux console send them.
      {{"\x1b[H\x1bOH\x1b[1~\x1b[7~"}, {"home", "home", "home", "home"}},
      {{"\x1b[F\x1bOF\x1b[4~\x1b[8~"}, {"end", "end", "end", "end"}},
      {{"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"}, {"insert", "delete", "pgup", "pgdown"}},
      {{"\x1b[Z"}, {"shift+tab"}},
      // Function keys.
      {{"\x1bOP\x1bOQ\x1bOR\x1bOS"}, {"f1", "f2", "f3", "f4"}},
      {{"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"}, {"f1", "f2", "f3", "f4", "f5"}},
      {{"\x1b[11~\x1b[14~\x1b[15~\x1b[17~"}, {"f1", "f4", "f5", "f6"}},
      {{"\x1b[21~\x1b[23~\x1b[24~\x1b[25~"}, {"f10", "f11", "f12", "f13"}},
      {{"\x1b[26~\x1b[28~\x1b[29~\x1b[31~"}, {"f14", "f15", "f16", "f17"}},
      {{"\x1b[34~"}, {"f20"}},
      // Modifiers: the parameter is 1 + shift 1 + alt 2 + ctrl 4; alt, ctrl, shift order.
      {{"\x1b[1;2A"}, {"shift+up"}},
      {{"\x1b[1;3C"}, {"alt+right"}},
      {{"\x1b[1;5D"}, {"ctrl+left"}},
      {{"\x1b[1;6B"}, {"ctrl+shift+down"}},
      {{"\x1b[1;4H"}, {"alt+shift+home"}},
      {{"\x1b[1;8F"}, {"alt+ctrl+shift+end"}},
      {{"\x1b[1;2P"}, {"shift+f1"}},
      {{"\x1b[3;5~"}, {"ctrl+delete"}},
      {{"\x1b[5;3~"}, {"alt+pgup"}},
      {{"\x1b[24;2~"}, {"shift+f12"}},
      {{"\x1b[1;5Z"}, {"ctrl+shift+tab"}},
      {{"a\x1b[Ab"}, {"a", "up", "b"}},
  });
}

// The "CSI u" form of the keyboard enhancement reads as the same keys sent the legacy way,
// each whole at once: a lone Escape so is never held back. The terminal's answer to the
// enhancement query is no key, and is told of once.
TEST(KeyDecoder, EnhancedKeysReadAsTheirLegacyForms) {
  expectCases({
      {{"\x1b[27u"}, {"esc"}},
      {{"\x1b[27;3u"}, {"alt+esc"}},
      {{"\x1b[27;5u"}, {"esc"}},
      {{"\x1b[97;5u"}, {"ctrl+a"}},
      {{"\x1b[97;6u"}, {"ctrl+a"}},  // ctrl+shift+a sends ctrl+a the legacy way
      {{"\x1b[97;7u"}, {"alt+ctrl+a"}},
      {{"\x1b[99;69u"}, {"ctrl+c"}},  // Caps Lock held changes nothing
      {{"\x1b[105;5u"}, {"tab"}},     // ctrl+i
      {{"\x1b[109;5u"}, {"enter"}},   // ctrl+m
      {{"\x1b[91;5u"}, {"esc"}},      // ctrl+[
      {{"\x1b[32;5u"}, {"ctrl+@"}},   // ctrl+space
      {{"\x1b[113;3u"}, {"alt+q"}},
      {{"\x1b[113;4u"}, {"alt+Q"}},
      {{"\x1b[113:81;4u"}, {"alt+Q"}},  // an alternate key, not needed
      {{"\x1b[233;3u"}, {"alt+é"}},
      {{"\x1b[13;2u"}, {"enter"}},
      {{"\x1b[13;3u"}, {"alt+enter"}},
      {{"\x1b[9;2u"}, {"shift+tab"}},
      {{"\x1b[127;5u"}, {"ctrl+h"}},
      {{"\x1b[127;1u"}, {"backspace"}},
      {{"\x1b[57399u"}, {""}},  // a key with no character
      {{"\x1b[1u"}, {""}},
      {{"\x1b[97;17u"}, {""}},      // with Hyper held
      {{"\x1b[", "27u"}, {"esc"}},  // split across reads
      {{"\x1b[27u", "q"}, {"esc", "q"}},
      {{"\x1b[?1u\x1b[27u"}, {"esc"}},  // the answer is no key
  });
  rt::KeyDecoder decoder;
  EXPECT_TRUE(decoder.Feed("\x1b[27u").size() == 1 && !decoder.Pending())
      << "a whole sequence waits for nothing";
  EXPECT_FALSE(decoder.TakeEnhancementAnswer());
  EXPECT_TRUE(decoder.Feed("\x1b[?0u").empty());
  EXPECT_TRUE(decoder.TakeEnhancementAnswer());
  EXPECT_FALSE(decoder.TakeEnhancementAnswer()) << "told once";
  EXPECT_TRUE(decoder.Feed("\x1b[?u").empty());  // no flags at all
  EXPECT_TRUE(decoder.TakeEnhancementAnswer());
}

TEST(KeyDecoder, WellFormedButUnknownSequencesReadEmpty) {
  expectCases({
      {{"\x1b[E"}, {""}},     // keypad 5
      {{"\x1b[99~"}, {""}},   // no such key
      {{"\x1b[1;9A"}, {""}},  // Meta
      {{"\x1b[2A"}, {""}},    // a cursor movement, not a key
      {{"\x1b[1;5;2A"}, {""}},
      {{"\x1b[1:5A"}, {""}},
      {{"\x1b[?1;2c"}, {""}},
      {{"\x1b[1 q"}, {""}},  // with an intermediate byte
      {{"\x1bOX"}, {""}},
      {{"\x1b[[Z"}, {""}},
      {{"\x1b[99~q"}, {"", "q"}},
  });
}

TEST(KeyDecoder, MouseReportsAndPasteMarkersAreDroppedWhole) {
  expectCases({
      // X10: ESC [ M, then button, column and row as bytes from 32 on ("Q" is column 49)
      {{"\x1b[M Q!"}, {}},
      {{"\x1b[M#x!q"}, {"q"}},
      {{"\x1b[M\xe0\xff\xff"}, {}},  // far out, bytes of no UTF-8 character
      {{"\x1b[M", " Q", "!x"}, {"x"}},
      {{"\x1b[M ", flush, "x"}, {"x"}},
      // SGR: ESC [ < button;column;row, M pressed or m released
      {{"\x1b[<0;49;1M\x1b[<0;49;1m"}, {}},
      {{"\x1b[<64;120;40Mq"}, {"q"}},
      {{"\x1b[<35;65535;65535M"}, {}},
      {{"\x1b[<0;4", "9;1M", "x"}, {"x"}},
      {{"\x1b[<0;49", flush, "x"}, {"x"}},
      // urxvt: ESC [ button;column;row M
      {{"\x1b[32;49;1Mx"}, {"x"}},
      // an end of paste marker with no paste before it
      {{"\x1b[201~q"}, {"q"}},
      // Escape just before a report is Escape
      {{"\x1b\x1b[M Q!"}, {"esc"}},
      // look alike, but are none
      {{"\x1b[1;5M"}, {""}},
      {{"\x1b[<0;49;1Xq"}, {"", "q"}},
      {{"\x1b[202~"}, {""}},
  });
}

TEST(KeyDecoder, BrokenSequencesKeepTheKeysAfterThem) {
  expectCases({
      {{"\x1b[\xc3\xa9"}, {"alt+[", "\xc3\xa9"}},
      {{"\x1b[\r"}, {"alt+[", "enter"}},
      {{"\x1b[1;\x01"}, {"", "ctrl+a"}},
      {{"\x1b[1;\x1b[A"}, {"", "up"}},
      {{"\x1b[1!2~"}, {"", "2", "~"}},  // a parameter after an intermediate
      {{"\x1b[[\r"}, {"", "enter"}},
      {{"\x1bO\x01"}, {"alt+O", "ctrl+a"}},
      {{"\x1b[", flush}, {"alt+["}},
      {{"\x1bO", flush}, {"alt+O"}},
      {{"\x1b[1;5", flush}, {""}},
      {{"\x1b[1;5", flush, "q"}, {"", "q"}},
  });
}

TEST(KeyDecoder, OverlongParameterRunGivesUpAndKeepsWhatFollows) {
  // A run of parameter bytes that never ends must neither be held forever nor eat the
  // keys typed after it.
  rt::KeyDecoder decoder;
  std::vector<std::string> keys;
  for (const auto& event : decoder.Feed("\x1b[" + std::string(200, '1') + "q\x1b[A")) {
    keys.push_back(shown(event));
  }
  ASSERT_GE(keys.size(), 3u);
  EXPECT_EQ(keys.front(), "");
  EXPECT_EQ(keys[keys.size() - 2], "q");
  EXPECT_EQ(keys.back(), "up");
  for (size_t i = 1; i + 2 < keys.size(); ++i)
    EXPECT_EQ(keys[i], "1") << i;
  EXPECT_FALSE(decoder.Pending());
}

// A bracketed paste is one event however it is split, and no byte of it is a key: not its
// line breaks, not the keys it names, not escape sequences inside it.
TEST(KeyDecoder, BracketedPasteIsOneEventAndNeverKeys) {
  expectCases({
      {{"\x1b[200~a.example\rdropbox.com\rsub.box.net\x1b[201~"},
       {"paste:a.example\rdropbox.com\rsub.box.net"}},
      {{"q\x1b[200~dsux\x1b[201~s"}, {"q", "paste:dsux", "s"}},
      {{"\x1b[200~\x1b[201~"}, {"paste:"}},
      {{"\x1b[200~\x1b[A\x1b\x03\x1b[200~z\x1b[201~"}, {"paste:\x1b[A\x1b\x03\x1b[200~z"}},
      // split anywhere: in the start marker, the text, the end marker
      {{"\x1b[20", "0~ab", "c\x1b[2", "01~q"}, {"paste:abc", "q"}},
      {{"\x1b[200~a", "\x1b", "[", "2", "0", "1", "~"}, {"paste:a"}},
      {{"\x1b[200~a\x1b[20", "x\x1b[201~"}, {"paste:a\x1b[20x"}},
      {{"\x1b[200~\x1b", "\x1b[201~"}, {"paste:\x1b"}},
      // an end that never comes: Flush ends the paste as it stands, end marker start and all
      {{"\x1b[200~ab\x1b[20", flush, "q"}, {"paste:ab\x1b[20", "q"}},
      {{"\x1b[200~", flush}, {"paste:"}},
      // Escape just before a paste is Escape
      {{"\x1b\x1b[200~x\x1b[201~"}, {"esc", "paste:x"}},
  });

  rt::KeyDecoder decoder;
  EXPECT_TRUE(decoder.Feed("\x1b[200~abc").empty());
  EXPECT_TRUE(decoder.InPaste());
  EXPECT_TRUE(decoder.Pending());
  ASSERT_EQ(decoder.Feed("\x1b[201~").size(), 1u);
  EXPECT_FALSE(decoder.InPaste());
  EXPECT_FALSE(decoder.Pending());
}

// Of a paste longer than the limit the first pasteLimit bytes are kept and the rest is
// read and dropped, up to its end marker: nothing after the limit turns into keys.
TEST(KeyDecoder, ALongPasteKeepsItsFirstBytesAndDropsTheRest) {
  rt::KeyDecoder decoder;
  std::vector<rt::InputEvent> events = decoder.Feed("\x1b[200~");
  const std::string chunk(4096, 'x');
  for (size_t fed = 0; fed < 3 * rt::pasteLimit; fed += chunk.size()) {
    for (rt::InputEvent& event : decoder.Feed(chunk))
      events.push_back(std::move(event));
  }
  for (rt::InputEvent& event : decoder.Feed("q\rs\x1b[201~u"))
    events.push_back(std::move(event));
  ASSERT_EQ(events.size(), 2u);
  const auto* paste = std::get_if<rt::PasteEvent>(&events[0]);
  ASSERT_NE(paste, nullptr);
  EXPECT_TRUE(paste->cut);
  EXPECT_EQ(paste->text, std::string(rt::pasteLimit, 'x'));
  EXPECT_EQ(shown(events[1]), "u");

  // Exactly the limit is not cut.
  rt::KeyDecoder exact;
  const std::vector<rt::InputEvent> whole =
      exact.Feed("\x1b[200~" + std::string(rt::pasteLimit, 'y') + "\x1b[201~");
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_FALSE(std::get<rt::PasteEvent>(whole[0]).cut);
  EXPECT_EQ(std::get<rt::PasteEvent>(whole[0]).text.size(), rt::pasteLimit);
}

TEST(KeyDecoder, Utf8OneKeyPerCodePoint) {
  expectCases({
      {{"\xc3\xa9"}, {"\xc3\xa9"}},                                      // é
      {{"\xe4\xb8\xad\xe6\x96\x87"}, {"\xe4\xb8\xad", "\xe6\x96\x87"}},  // wide
      {{"e\xcc\x81"}, {"e", "\xcc\x81"}},                                // e + combining acute
      {{"\xf0\x9f\x98\x80"}, {"\xf0\x9f\x98\x80"}},                      // emoji
      // A character split across reads is held until complete.
      {{"\xe4\xb8", "\xad"}, {"\xe4\xb8\xad"}},
      {{"\xf0\x9f", "\x98", "\x80q"}, {"\xf0\x9f\x98\x80", "q"}},
      {{"\xe4\xb8", flush, "q"}, {"", "q"}},
      // Invalid bytes: one unnamed key each, and the next valid byte is a key again.
      {{"\xff"}, {""}},
      {{"\x80q"}, {"", "q"}},
      {{"\xc3("}, {"", "("}},
      {{"\xc0\xaf"}, {"", ""}},                  // overlong
      {{"\xed\xa0\x80"}, {"", "", ""}},          // surrogate
      {{"\xf4\x90\x80\x80"}, {"", "", "", ""}},  // beyond U+10FFFF
      {{"\xc2\x85"}, {""}},                      // a C1 control
  });
}

}  // namespace
