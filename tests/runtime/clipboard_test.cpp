/*
 * These tests run rt::ReadClipboard against small shell scripts on a private PATH, and tell from
 * the text that comes back which script ran. The environment picks the candidates: WAYLAND_DISPLAY
 * and TMUX are set or cleared around each read, as is PATH. The paste tests go further and drive a
 * TextInput through a key press, the Command it returns and the Msg that Command yields.
 */
#include "runtime/internal/clipboard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/process.h"
#include "runtime/textinput.h"
#include "tests/fixtures/testenv.h"

namespace {

// Stand-in clipboard programs: each prints its own text, but only when called with the
// arguments it expects.
std::string standIn(const std::string& args, const std::string& printed) {
  // "$*" joins the arguments with spaces, so one string comparison checks them all. A wrong call
  // exits 3 and prints nothing, which shows up as a failed read. The printed text is printf's
  // format: the two characters \n in it become a newline there.
  return "[ \"$*\" = \"" + args + "\" ] || exit 3\nprintf '" + printed + "'";
}
const std::string xclip = standIn("-selection clipboard -o", "from xclip\\n");
const std::string xsel = standIn("--clipboard --output", "from xsel");
const std::string wlPaste = standIn("--no-newline", "from wl-paste");
const std::string tmux = standIn("save-buffer -", "from tmux\\n");

// A session whose PATH holds only the stand-ins a test puts in bin/.
class ClipboardTest : public testing::Test {
 protected:
  void install(const std::string& name, const std::string& body) const {
    dir.Script("bin/" + name, body);
  }

  // The order of these members matters: bin is made inside dir, and path needs bin. Destruction
  // runs the other way, so the environment guards go before the directory that PATH names.
  testenv::TempDir dir;
  const std::string bin = dir.Dir("bin");
  testenv::ScopedEnv path{"PATH", bin};
  // The session running the tests may itself be under Wayland or inside tmux; without these two,
  // its variables would change which program is chosen.
  testenv::ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
  testenv::ScopedEnv inTmux{"TMUX", std::nullopt};
};

TEST_F(ClipboardTest, ReadsWithTheSessionsProgram) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> installed;
    bool underWayland;
    bool insideTmux;
    // nullopt means that nothing could be read, which is not the same as an empty clipboard.
    std::optional<std::string> read;
  } cases[] = {
      {"xclip, output kept whole", {{"xclip", xclip}}, false, false, "from xclip\n"},
      {"xsel", {{"xsel", xsel}}, false, false, "from xsel"},
      {"xclip before xsel", {{"xsel", xsel}, {"xclip", xclip}}, false, false, "from xclip\n"},
      {"wl-paste under Wayland",
       {{"xclip", xclip}, {"wl-paste", wlPaste}},
       true,
       false,
       "from wl-paste"},
      {"wl-paste only under Wayland", {{"wl-paste", wlPaste}}, false, false, std::nullopt},
      {"none installed", {}, false, false, std::nullopt},
      {"none installed under Wayland", {}, true, false, std::nullopt},
      // tmux's paste buffer stands in only when no desktop clipboard program is found.
      {"tmux inside tmux", {{"tmux", tmux}}, false, true, "from tmux\n"},
      {"tmux inside tmux under Wayland", {{"tmux", tmux}}, true, true, "from tmux\n"},
      {"tmux only inside tmux", {{"tmux", tmux}}, false, false, std::nullopt},
      {"xclip before tmux", {{"tmux", tmux}, {"xclip", xclip}}, false, true, "from xclip\n"},
      {"xsel before tmux", {{"tmux", tmux}, {"xsel", xsel}}, false, true, "from xsel"},
      {"wl-paste before tmux",
       {{"tmux", tmux}, {"wl-paste", wlPaste}},
       true,
       true,
       "from wl-paste"},
      {"inside tmux with nothing installed", {}, false, true, std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh directory for each case, so that a program installed by an earlier one cannot be
    // found. These guards cover the fixture's own for one turn of the loop.
    testenv::TempDir session;
    testenv::ScopedEnv sessionPath{"PATH", session.Dir("bin")};
    testenv::ScopedEnv display{
        "WAYLAND_DISPLAY", c.underWayland ? std::optional<std::string>("wayland-0") : std::nullopt};
    testenv::ScopedEnv tmuxSession{
        "TMUX",
        c.insideTmux ? std::optional<std::string>("/tmp/tmux-1000/default,4242,0") : std::nullopt};
    for (const auto& [name, body] : c.installed)
      session.Script("bin/" + name, body);
    EXPECT_EQ(rt::ReadClipboard(), c.read) << c.name;
  }
}

TEST_F(ClipboardTest, AHugeClipboardReadsAsItsFirstMebibyteWithoutTheCutNote) {
  install("xclip", "PATH=/usr/bin:/bin; head -c 3000000 /dev/zero | tr '\\0' c");
  const std::optional<std::string> read = rt::ReadClipboard();
  ASSERT_TRUE(read.has_value());
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both huge strings on a failure; the
  // size is enough.
  EXPECT_TRUE(*read == std::string(rt::maxOutputBytes, 'c')) << read->size() << " bytes";
}

TEST_F(ClipboardTest, FailingProgramReadsNothing) {
  // Output that came before a failing exit is dropped, not returned as a partial clipboard.
  install("xclip", "echo partial; exit 1");
  EXPECT_EQ(rt::ReadClipboard(), std::nullopt);
}

TEST_F(ClipboardTest, HangingProgramIsGivenUpOn) {
  // With exec the sleep takes the shell's place, so no child outlives the shell and holds the
  // output open. The full path is needed as PATH has no sleep.
  install("xclip", "exec /bin/sleep 60");
  EXPECT_EQ(rt::ReadClipboard(), std::nullopt);
}

// An empty PATH entry means the current directory, where an xclip that would answer properly is
// waiting. Alone, that entry yields nothing. With bin after it, the search goes on to xsel,
// although xclip comes first when both are found.
TEST_F(ClipboardTest, ProgramFoundThroughEmptyPathEntryIsNotRun) {
  install("xsel", xsel);
  dir.Script("cwd/xclip", xclip);
  testenv::ScopedCwd cwd(dir.At("cwd"));
  {
    testenv::ScopedEnv relative{"PATH", ":/nonexistent"};
    EXPECT_EQ(rt::ReadClipboard(), std::nullopt);
  }
  testenv::ScopedEnv mixed{"PATH", ":" + bin};
  EXPECT_EQ(rt::ReadClipboard(), "from xsel");
}

// The whole paste road: "ctrl+v", the Command run as the runtime would, its Msg back.
class PasteRoadTest : public ClipboardTest {
 protected:
  // EXPECT_TRUE does not end the function, so the missing Command is checked again before it is
  // called. The Msg goes to the input that Update returned, not to the one the key was sent to.
  static rt::TextInput afterPaste(rt::TextInput in) {
    in.Focus();
    auto [asked, cmd] = in.Update(rt::KeyEvent{"ctrl+v"});
    EXPECT_TRUE(cmd);
    if (!cmd) return asked;
    return asked.Update(cmd()).first;
  }
};

TEST_F(PasteRoadTest, InsertsTheClipboardFilteredAndCut) {
  install("xclip", "printf 'one\\ttwo\\nthree'");
  rt::TextInput in;
  // The limit counts what is already there: "a" and "one two" make 8 characters, the tab having
  // become a space, and the rest of the clipboard is cut off.
  in.SetCharLimit(8);
  in.SetValue("a");
  const rt::TextInput pasted = afterPaste(in);
  EXPECT_EQ(pasted.Value(), "aone two");
  EXPECT_EQ(pasted.Position(), 8);
}

TEST_F(PasteRoadTest, NothingInstalledInsertsNothing) {
  rt::TextInput in;
  in.SetValue("ab");
  const rt::TextInput pasted = afterPaste(in);
  EXPECT_EQ(pasted.Value(), "ab");
  EXPECT_EQ(pasted.Position(), 2);
  // afterPaste focused its own copy, so this one needs focus too before the views can be compared.
  in.Focus();
  EXPECT_EQ(pasted.View(), in.View());
}

}  // namespace
