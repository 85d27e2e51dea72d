#include "runtime/textinput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "runtime/style.h"
#include "runtime/utf8.h"
#include "runtime/width.h"
#include "tests/fixtures/testenv.h"

namespace {

// States are written with "|" where the cursor stands: "ab|c" is the text "abc" with the
// cursor before "c".
rt::TextInput focusedAt(const std::string& state) {
  const size_t bar = state.find('|');
  const std::string before = state.substr(0, bar), whole = before + state.substr(bar + 1);
  rt::TextInput in;
  in.SetValue(before);  // from empty the cursor goes to the end
  in.SetValue(whole);   // and then keeps its place
  in.Focus();
  // No text set on an empty input leaves the cursor at 0, so that takes a key.
  if (before.empty()) in = in.Update(rt::KeyEvent{"home"}).first;
  return in;
}

std::string stateOf(const rt::TextInput& in) {
  const std::string value = in.Value();
  // The cursor counts code points; find the byte where the bar goes.
  size_t byte = 0;
  for (int cp = 0; cp < in.Position() && byte < value.size(); ++cp)
    byte += rt::DecodeUtf8(std::string_view(value).substr(byte)).length;
  return value.substr(0, byte) + "|" + value.substr(byte);
}

rt::TextInput press(const rt::TextInput& in, const std::string& key) {
  return in.Update(testenv::Key(key)).first;
}

// The blink Msg that a Command will yield after the blink interval, read without waiting
// for it; none when the Command is no blink timer.
std::optional<rt::BlinkMsg> timerOf(const rt::Cmd& cmd) {
  const auto* tick = cmd ? cmd.target<rt::Tick>() : nullptr;
  if (tick == nullptr || tick->delay != rt::blinkInterval) return std::nullopt;
  const auto* blink = rt::MsgAs<rt::BlinkMsg>(tick->msg);
  if (blink == nullptr) return std::nullopt;
  return *blink;
}

TEST(TextInputTest, EditingKeys) {
  const struct {
    std::string before, key, after;
  } cases[] = {
      {"ab|c", "right", "abc|"},
      {"abc|", "right", "abc|"},
      {"a|bc", "ctrl+f", "ab|c"},
      {"a|bc", "left", "|abc"},
      {"|abc", "left", "|abc"},
      {"ab|c", "ctrl+b", "a|bc"},
      // word moves skip white space, then the word
      {"|  foo bar", "alt+right", "  foo| bar"},
      {"fo|o bar", "alt+f", "foo| bar"},
      {"foo  |", "alt+right", "foo  |"},
      {"foo bar  |", "alt+left", "foo |bar  "},
      {"foo ba|r", "alt+b", "foo |bar"},
      {"  |foo", "alt+left", "|  foo"},
      // Unicode white space separates words; the cursor counts code points
      {"h\u00e9llo\u00a0w\u00f6rld|", "alt+left", "h\u00e9llo\u00a0|w\u00f6rld"},
      {"|\u4e2d\u6587\u3000x", "alt+right", "\u4e2d\u6587|\u3000x"},
      // word deletes
      {"foo bar  |baz", "alt+backspace", "foo |baz"},
      {"foo|", "ctrl+w", "|"},
      {"   |x", "ctrl+w", "|x"},
      {"|foo", "alt+backspace", "|foo"},
      {"foo|  bar baz", "alt+delete", "foo| baz"},
      {"fo|o bar", "alt+d", "fo| bar"},
      {"foo|", "alt+d", "foo|"},
      // line deletes
      {"ab|cd", "ctrl+k", "ab|"},
      {"ab|cd", "ctrl+u", "|cd"},
      // character deletes
      {"ab|c", "backspace", "a|c"},
      {"|abc", "backspace", "|abc"},
      {"\u00e9\u00e9|", "ctrl+h", "\u00e9|"},
      {"a|bc", "delete", "a|c"},
      {"abc|", "delete", "abc|"},
      {"a|bc", "ctrl+d", "a|c"},
      // jumps
      {"ab|c", "home", "|abc"},
      {"ab|c", "ctrl+a", "|abc"},
      {"a|bc", "end", "abc|"},
      {"a|bc", "ctrl+e", "abc|"},
      // characters are typed at the cursor, Alt ignored
      {"a|c", "b", "ab|c"},
      {"a|", " ", "a |"},
      {"a|", "alt+x", "ax|"},
      {"|", "\u00e9", "\u00e9|"},
      {"x|", "\u4e2d", "x\u4e2d|"},
      {"|", "|", "||"},
      // keys without characters type nothing, not their names
      {"a|b", "up", "a|b"},
      {"a|b", "pgup", "a|b"},
      {"a|b", "f1", "a|b"},
      {"a|b", "alt+enter", "a|b"},
      {"a|b", "tab", "a|b"},
      {"a|b", "shift+tab", "a|b"},
      {"a|b", "ctrl+@", "a|b"},
      {"a|b", "alt+home", "a|b"},
      {"a|b", "", "a|b"},
      {"a|b", "alt+ctrl+a", "a|b"},  // no key is named "alt+" alone
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stateOf(press(focusedAt(c.before), c.key)), c.after)
        << c.before << " + \"" << c.key << "\"";
  }
}

TEST(TextInputTest, UnfocusedInputIgnoresKeys) {
  rt::TextInput in = focusedAt("ab|c");
  in.Blur();
  EXPECT_FALSE(in.Focused());
  for (const std::string key : {"x", "backspace", "left", "ctrl+u", "ctrl+v"}) {
    auto [next, cmd] = in.Update(testenv::Key(key));
    EXPECT_EQ(stateOf(next), "ab|c") << key;
    EXPECT_FALSE(cmd) << key;
  }
}

TEST(TextInputTest, FilterOnSetText) {
  const struct {
    std::string given, kept;
  } cases[] = {
      {"a\tb\nc\rd", "a b c d"},
      {"a\r\nb", "a  b"},
      {std::string("x\0y", 3), "xy"},
      {"x\x01\x1b[31my\x7f", "x[31my"},
      {"\u0085a\u009f", "a"},
      {"a\ufffdb", "ab"},
      {"a\xff\xc3"
       "b",
       "ab"},  // invalid bytes
      {"\u00a0\u00e9\u4e2d", "\u00a0\u00e9\u4e2d"},
  };
  for (const auto& c : cases) {
    rt::TextInput in;
    in.SetValue(c.given);
    EXPECT_EQ(stateOf(in), c.kept + "|") << c.given;
  }
}

TEST(TextInputTest, LimitCountsCodePoints) {
  rt::TextInput in;
  in.SetCharLimit(200);
  in.SetValue(std::string(250, 'x'));
  EXPECT_EQ(in.Value(), std::string(200, 'x'));
  EXPECT_EQ(in.Position(), 200);

  // Dropped characters do not count; the cut is by code points, not bytes.
  rt::TextInput wide;
  wide.SetCharLimit(3);
  wide.SetValue("\x01\u00e9\x02\u4e2d\u00e9\u4e2d");
  EXPECT_EQ(wide.Value(), "\u00e9\u4e2d\u00e9");

  // A full input takes no more characters and does not restart its cursor.
  wide.Focus();
  auto [typed, cmd] = wide.Update(rt::KeyEvent{"z"});
  EXPECT_EQ(stateOf(typed), "\u00e9\u4e2d\u00e9|");
  EXPECT_FALSE(cmd);

  // Lowering the limit cuts the text and keeps the cursor inside it.
  wide.SetCharLimit(1);
  EXPECT_EQ(stateOf(wide), "\u00e9|");
}

TEST(TextInputTest, CursorPlacementOnSetText) {
  const struct {
    std::string before, value, after;
  } cases[] = {
      {"|", "abc", "abc|"},           // empty before: to the end
      {"|", "", "|"},                 //
      {"abc|", "ab", "ab|"},          // beyond the new end: to the end
      {"ab|cd", "x", "x|"},           //
      {"ab|c", "", "|"},              //
      {"a|bc", "xyz", "x|yz"},        // otherwise it keeps its place
      {"abc|", "abcdef", "abc|def"},  // even when it stood at the old end
      {"|abc", "xyz", "|xyz"},        //
      {"ab|c", "ab", "ab|"},          // at the new end exactly
  };
  for (const auto& c : cases) {
    rt::TextInput in = focusedAt(c.before);
    in.SetValue(c.value);
    EXPECT_EQ(stateOf(in), c.after) << c.before << " <- " << c.value;
  }
}

TEST(TextInputTest, DefaultsAndFocus) {
  rt::TextInput in;
  EXPECT_FALSE(in.Focused());
  EXPECT_EQ(in.Value(), "");
  EXPECT_EQ(in.Position(), 0);
  in.Focus();
  EXPECT_TRUE(in.Focused());
  // No limit by default.
  in.SetValue(std::string(1000, 'a'));
  EXPECT_EQ(in.Value().size(), 1000u);
}

// Pasting: "ctrl+v" asks for the clipboard; its Msg inserts the text as if typed.
class PasteTest : public testing::Test {
 protected:
  // The Msg the paste Command of in would yield with text.
  static rt::PasteMsg pasted(const rt::TextInput& in, std::optional<std::string> text) {
    const rt::Cmd cmd = in.Update(rt::KeyEvent{"ctrl+v"}).second;
    const auto* reader = cmd ? cmd.target<rt::PasteReader>() : nullptr;
    EXPECT_NE(reader, nullptr);
    return rt::PasteMsg{reader ? reader->id : -1, std::move(text)};
  }
};

TEST_F(PasteTest, CtrlVOnlyAsksForTheClipboard) {
  const rt::TextInput in = focusedAt("a|b");
  auto [next, cmd] = in.Update(rt::KeyEvent{"ctrl+v"});
  EXPECT_EQ(stateOf(next), "a|b");
  EXPECT_NE(cmd.target<rt::PasteReader>(), nullptr);
}

// The clipboard's text and a bracketed paste's are inserted alike.
TEST_F(PasteTest, InsertsFilteredTextCutToTheLimit) {
  const std::string huge(1 << 20, 'h');
  const struct {
    std::string before;
    int limit;
    std::string clip, after;
  } cases[] = {
      {"a|b", 0, "xy", "axy|b"},
      {"|", 0, "one\ttwo\r\nthree\x1b[0m", "one two  three[0m|"},
      {"ab|", 5, "xyz123", "abxyz|"},
      {"a|b", 5, "12345", "a123|b"},
      {"a|b", 3, "\x01\x02z\u00e9", "az|b"},
      {"a|", 4, huge, "ahhh|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before + " + " + c.clip.substr(0, 20));
    rt::TextInput in = focusedAt(c.before);
    in.SetCharLimit(c.limit);
    auto [fromClipboard, cmd] = in.Update(pasted(in, c.clip));
    EXPECT_EQ(stateOf(fromClipboard), c.after);
    EXPECT_TRUE(timerOf(cmd).has_value()) << "a paste that inserts restarts the blinking";
    auto [bracketed, bracketedCmd] = in.Update(rt::PasteEvent{c.clip});
    EXPECT_EQ(stateOf(bracketed), c.after);
    EXPECT_TRUE(timerOf(bracketedCmd).has_value());
  }
}

TEST_F(PasteTest, NothingHappensWithoutText) {
  rt::TextInput full = focusedAt("ab|");
  full.SetCharLimit(2);
  const struct {
    const char* name;
    rt::TextInput in;
    std::optional<std::string> clip;
  } cases[] = {
      {"unreadable clipboard", focusedAt("a|b"), std::nullopt},
      {"empty clipboard", focusedAt("a|b"), ""},
      {"only dropped characters", focusedAt("a|b"), "\x01\ufffd"},
      {"no room left", full, "x"},
  };
  for (const auto& c : cases) {
    const std::string before = stateOf(c.in);
    auto [next, cmd] = c.in.Update(pasted(c.in, c.clip));
    EXPECT_EQ(stateOf(next), before) << c.name;
    EXPECT_EQ(next.View(), c.in.View()) << c.name;
    EXPECT_FALSE(cmd) << c.name;
    if (!c.clip) continue;
    auto [bracketed, bracketedCmd] = c.in.Update(rt::PasteEvent{*c.clip});
    EXPECT_EQ(stateOf(bracketed), before) << c.name;
    EXPECT_FALSE(bracketedCmd) << c.name;
  }
  rt::TextInput unfocused = focusedAt("a|");
  unfocused.Blur();
  EXPECT_EQ(stateOf(unfocused.Update(rt::PasteEvent{"x"}).first), "a|");
}

TEST_F(PasteTest, ArrivesOnlyAtItsOwnFocusedInput) {
  const rt::TextInput mine = focusedAt("a|");
  const rt::TextInput other = focusedAt("b|");
  const rt::PasteMsg msg = pasted(mine, "x");
  EXPECT_EQ(stateOf(other.Update(msg).first), "b|");

  // A copy shares the id; after Blur the paste is dropped.
  rt::TextInput copy = mine;
  EXPECT_EQ(stateOf(copy.Update(msg).first), "ax|");
  copy.Blur();
  EXPECT_EQ(stateOf(copy.Update(msg).first), "a|");
}

// Blinking. Timers are read through their Command's target, so no test waits for one
// except the one that checks the timer itself.
class BlinkTest : public testing::Test {
 protected:
  void SetUp() override { rt::SetColorProfile(rt::ColorProfile::noColor); }
  void TearDown() override { rt::SetColorProfile(saved); }

  // With the noColor profile the shown cursor is the only escape sequence in a view.
  static bool cursorShown(const rt::TextInput& in) {
    return in.View().find("\x1b[7m") != std::string::npos;
  }

  // Starts a blink cycle; returns the input and its first timer's Msg.
  static std::pair<rt::TextInput, rt::BlinkMsg> started(const rt::TextInput& in) {
    auto [next, cmd] = in.Update(rt::BlinkStartMsg{});
    const auto timer = timerOf(cmd);
    EXPECT_TRUE(timer.has_value());
    return {next, timer.value_or(rt::BlinkMsg{-1, -1})};
  }

  rt::ColorProfile saved = rt::CurrentColorProfile();
};

TEST_F(BlinkTest, BlinkCmdYieldsTheStartMsg) {
  const rt::Msg msg = rt::BlinkCmd()();
  EXPECT_NE(rt::MsgAs<rt::BlinkStartMsg>(msg), nullptr);
}

TEST_F(BlinkTest, PhasesAlternateOnTheCurrentCycle) {
  auto [in, msg] = started(focusedAt("ab|c"));
  ASSERT_TRUE(cursorShown(in));
  for (const bool shownAfter : {false, true, false}) {
    auto [next, cmd] = in.Update(msg);
    EXPECT_EQ(cursorShown(next), shownAfter);
    const auto timer = timerOf(cmd);
    ASSERT_TRUE(timer.has_value());
    EXPECT_EQ(timer->id, msg.id);
    EXPECT_EQ(timer->tag, msg.tag);
    in = next;
    msg = *timer;
  }
}

TEST_F(BlinkTest, StaleAndForeignMsgsAreIgnored) {
  auto [in, first] = started(focusedAt("ab|c"));
  // A second start begins a new cycle; the first cycle's timers no longer count.
  auto [restarted, second] = started(in);
  EXPECT_NE(second.tag, first.tag);
  auto [same, cmd] = restarted.Update(first);
  EXPECT_TRUE(cursorShown(same));
  EXPECT_FALSE(cmd);

  // Another input ignores this one's timers, even where the tags agree.
  auto [other, otherMsg] = started(focusedAt("x|"));
  rt::BlinkMsg foreign = otherMsg;
  foreign.id = second.id;
  ASSERT_NE(foreign.id, otherMsg.id);
  auto [untouched, none] = other.Update(foreign);
  EXPECT_TRUE(cursorShown(untouched));
  EXPECT_FALSE(none);
}

TEST_F(BlinkTest, UnfocusedInputIgnoresBlinking) {
  rt::TextInput in = focusedAt("ab|c");
  auto [blinking, msg] = started(in);
  blinking.Blur();
  EXPECT_FALSE(blinking.Update(rt::BlinkStartMsg{}).second);
  EXPECT_FALSE(blinking.Update(msg).second);
  EXPECT_FALSE(cursorShown(blinking));

  // Focus again: a timer of the cycle before the Blur stays stale.
  blinking.Focus();
  EXPECT_TRUE(cursorShown(blinking));
  EXPECT_FALSE(blinking.Update(msg).second);
}

TEST_F(BlinkTest, MovingOrEditingKeyShowsTheCursorAndRestarts) {
  auto [in, msg] = started(focusedAt("ab|c"));
  const rt::TextInput hidden = in.Update(msg).first;
  ASSERT_FALSE(cursorShown(hidden));
  for (const std::string key : {"left", "right", "home", "x", "backspace", "ctrl+k"}) {
    auto [next, cmd] = hidden.Update(testenv::Key(key));
    EXPECT_TRUE(cursorShown(next)) << key;
    const auto timer = timerOf(cmd);
    ASSERT_TRUE(timer.has_value()) << key;
    EXPECT_NE(timer->tag, msg.tag) << key;
    // The old cycle is over.
    EXPECT_FALSE(next.Update(msg).second) << key;
  }
}

TEST_F(BlinkTest, KeyThatChangesNothingLeavesThePhase) {
  auto [in, msg] = started(focusedAt("|abc"));
  const rt::TextInput hidden = in.Update(msg).first;
  for (const std::string key : {"left", "home", "backspace", "up", "f1"}) {
    auto [next, cmd] = hidden.Update(testenv::Key(key));
    EXPECT_FALSE(cursorShown(next)) << key;
    EXPECT_FALSE(cmd) << key;
  }
  // The cycle carries on.
  EXPECT_TRUE(timerOf(hidden.Update(msg).second).has_value());
}

TEST_F(BlinkTest, KeyRestartsADeadCycle) {
  // Timers went elsewhere and the cycle ended in the hidden phase; a key brings it back.
  auto [in, msg] = started(focusedAt("ab|"));
  const rt::TextInput hidden = in.Update(msg).first;
  auto [next, cmd] = hidden.Update(rt::KeyEvent{"left"});
  const auto timer = timerOf(cmd);
  ASSERT_TRUE(timer.has_value());
  auto [flipped, again] = next.Update(*timer);
  EXPECT_FALSE(cursorShown(flipped));
  EXPECT_TRUE(timerOf(again).has_value());
}

TEST_F(BlinkTest, TimerCalledDirectlySleepsThenYieldsItsMsg) {
  rt::TextInput in = focusedAt("a|");
  const rt::Cmd timer = in.UpdateInPlace(rt::BlinkStartMsg{});
  const rt::BlinkMsg msg = timerOf(timer).value_or(rt::BlinkMsg{-1, -1});
  const auto start = std::chrono::steady_clock::now();
  const rt::Msg out = timer();
  EXPECT_GE(std::chrono::steady_clock::now() - start, rt::blinkInterval);
  const auto* got = rt::MsgAs<rt::BlinkMsg>(out);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->id, msg.id);
  EXPECT_EQ(got->tag, msg.tag);
  EXPECT_EQ(rt::blinkInterval, std::chrono::milliseconds(530));
}

class ViewTest : public testing::Test {
 protected:
  void TearDown() override { rt::SetColorProfile(saved); }
  rt::ColorProfile saved = rt::CurrentColorProfile();
};

TEST_F(ViewTest, CursorAndPlaceholder) {
  rt::SetColorProfile(rt::ColorProfile::trueColor);
  const rt::Style rev = rt::Style().Reverse();
  const rt::Style dim = rt::Style().Foreground(rt::Color::Palette(240));

  rt::TextInput empty;
  empty.SetPlaceholder("enter value...");
  rt::TextInput wideFirst;
  wideFirst.SetPlaceholder("\u00e9t\u00e9");
  rt::TextInput bare;
  rt::TextInput prompted = focusedAt("ab|");
  prompted.SetPrompt("$ ");

  const auto focused = [](rt::TextInput in) {
    in.Focus();
    return in;
  };
  const struct {
    const char* name;
    rt::TextInput in;
    std::string view;
  } cases[] = {
      {"cursor on a character", focusedAt("ab|c"), "> ab" + rev.Render("c")},
      {"cursor after the end", focusedAt("abc|"), "> abc" + rev.Render(" ")},
      {"cursor at the start", focusedAt("|\u4e2dx"), "> " + rev.Render("\u4e2d") + "x"},
      {"placeholder", focused(empty), "> " + rev.Render("e") + dim.Render("nter value...")},
      {"placeholder, first letter of two bytes", focused(wideFirst),
       "> " + rev.Render("\u00e9") + dim.Render("t\u00e9")},
      {"unfocused placeholder", empty, "> " + dim.Render("enter value...")},
      {"empty without placeholder", focused(bare), "> " + rev.Render(" ")},
      {"unfocused text",
       [] {
         rt::TextInput in = focusedAt("a|b");
         in.Blur();
         return in;
       }(),
       "> ab"},
      {"unfocused at the end",
       [] {
         rt::TextInput in = focusedAt("ab|");
         in.Blur();
         return in;
       }(),
       "> ab "},
      {"own prompt", prompted, "$ ab" + rev.Render(" ")},
      {"invisible format characters, under the cursor too", focusedAt("a\u202e|\u200bb"),
       "> a<U+202E>" + rev.Render("<U+200B>") + "b"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.in.View(), c.view) << c.name;
}

// A text wider than the line shows a window around the cursor, moved by half a window as
// the cursor leaves it, with "…" on each side that is cut.
TEST_F(ViewTest, ALongTextScrollsSidewaysToKeepTheCursorInView) {
  rt::SetColorProfile(rt::ColorProfile::trueColor);
  const rt::Style rev = rt::Style().Reverse();
  const rt::Style dim = rt::Style().Foreground(rt::Color::Palette(240));
  const std::string abc = "abcdefghijklmnopqrst";
  rt::TextInput hinted;
  hinted.SetPlaceholder("enter value...");
  hinted.Focus();
  const struct {
    const char* name;
    rt::TextInput in;
    int width;
    std::string view;
  } cases[] = {
      {"fits", focusedAt("abc|"), 10, "> abc" + rev.Render(" ")},
      {"no bound", focusedAt(abc + "|"), 0, "> " + abc + rev.Render(" ")},
      {"at the start", focusedAt("|" + abc), 10, "> " + rev.Render("a") + "bcdefg…"},
      {"past the first window", focusedAt("abcdefg|hijklmnopqrst"), 10,
       "> …defg" + rev.Render("h") + "i…"},
      {"at the end", focusedAt(abc + "|"), 10, "> …pqrst" + rev.Render(" ")},
      {"wide characters, never split", focusedAt("\u65e5\u672c\u8a9e\u4e2d\u6587\u5b57|"), 10,
       "> …\u4e2d\u6587\u5b57" + rev.Render(" ")},
      {"placeholder", hinted, 8, "> " + rev.Render("e") + dim.Render("nter…")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.in.View(c.width), c.view) << c.name;

  // Wherever the cursor stands, the line keeps to the width and shows the cursor, and the
  // window stands still while the cursor walks inside it.
  for (int width = 5; width <= 14; ++width) {
    rt::TextInput in = focusedAt("|" + abc);
    std::string before = in.View(width);
    int moves = 0;
    for (size_t at = 0; at <= abc.size(); ++at) {
      SCOPED_TRACE("width " + std::to_string(width) + ", cursor at " + std::to_string(at));
      const std::string view = in.View(width);
      EXPECT_LE(rt::CellWidth(testenv::StripColours(view)), width);
      const std::string under = at < abc.size() ? abc.substr(at, 1) : " ";
      EXPECT_NE(view.find(rev.Render(under)), std::string::npos) << view;
      if (testenv::StripColours(view) != testenv::StripColours(before)) ++moves;
      before = view;
      in = press(in, "right");
    }
    if (width >= 10) {
      EXPECT_LT(moves, static_cast<int>(abc.size()) / 2) << "the window moves by half windows";
    }
  }
  // A window never starts on a mark of no width: an accent or a variation selector stays
  // with its character, which keeps the line to its width.
  const std::string marked = "a\u2764\ufe0fbe\u0301cde\u0301f\u2764\ufe0fghe\u0301ijk";
  for (int width = 6; width <= 12; ++width) {
    rt::TextInput in = focusedAt("|" + marked);
    for (int at = 0; at <= 24; ++at) {
      SCOPED_TRACE("width " + std::to_string(width) + ", cursor at " + std::to_string(at));
      const std::string view = testenv::StripColours(in.View(width));
      EXPECT_LE(rt::CellWidth(view), width) << view;
      EXPECT_EQ(view.find("\u2026\ufe0f"), std::string::npos) << view;
      EXPECT_EQ(view.find("\u2026\u0301"), std::string::npos) << view;
      in = press(in, "right");
    }
  }
}

TEST_F(ViewTest, HiddenPhaseDrawsPlainText) {
  rt::SetColorProfile(rt::ColorProfile::trueColor);
  const rt::Style dim = rt::Style().Foreground(rt::Color::Palette(240));
  rt::TextInput empty;
  empty.SetPlaceholder("enter value...");
  empty.Focus();
  const struct {
    rt::TextInput in;
    std::string hiddenView;
  } cases[] = {
      {focusedAt("ab|c"), "> abc"},
      {focusedAt("abc|"), "> abc "},
      {empty, "> " + dim.Render("enter value...")},
  };
  for (const auto& c : cases) {
    auto [in, cmd] = c.in.Update(rt::BlinkStartMsg{});
    const auto timer = timerOf(cmd);
    ASSERT_TRUE(timer.has_value());
    EXPECT_EQ(in.Update(*timer).first.View(), c.hiddenView);
  }
}

TEST_F(ViewTest, ExactBytes) {
  rt::TextInput in;
  in.SetPlaceholder("enter value...");
  in.Focus();
  rt::SetColorProfile(rt::ColorProfile::noColor);
  EXPECT_EQ(in.View(), "> \x1b[7me\x1b[0mnter value...");
  EXPECT_EQ(focusedAt("a|b").View(), "> a\x1b[7mb\x1b[0m");
  EXPECT_EQ(focusedAt("ab|").View(), "> ab\x1b[7m \x1b[0m");
  rt::SetColorProfile(rt::ColorProfile::ansi256);
  EXPECT_EQ(in.View(), "> \x1b[7me\x1b[0m\x1b[38;5;240mnter value...\x1b[0m");
}

}  // namespace
