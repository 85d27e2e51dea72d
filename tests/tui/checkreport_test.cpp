#include "tui/checkreport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/text.h"
#include "tests/fixtures/json_records.h"

namespace tui {
namespace {

const std::vector<CheckResult> allPass = {
    {"vesk installed", StatusOK, "/usr/bin/vesk vesk 0.9.0"},
    {"velmora credentials", StatusOK, "/home/me/.velmora"},
};

// A failing check with a detail from outside: an escape sequence, a bidirectional
// override, a quote, a backslash and a second line from the tool.
const std::vector<CheckResult> hostile = {
    {"vesk installed", StatusOK, "/opt/\x1b[2Jbin/vesk vesk \"1.0\"\\beta\nbuilt today"},
    {"wrapper first on PATH", StatusFail, "resolves to /tmp/\u202Escrivlet"},
};

// Restores the Unicode glyph set when a case ends.
struct GlyphSetFor {
  // The destructor sets Unicode outright rather than the set in force before, so nested guards
  // would not restore the outer one.
  explicit GlyphSetFor(rt::GlyphSet set) { rt::SetGlyphSet(set); }
  ~GlyphSetFor() { rt::SetGlyphSet(rt::GlyphSet::unicode); }
};

TEST(CheckReportTest, TextHasALineForEachCheckAndTheFixOfEachFailure) {
  const struct {
    const char* name;
    std::vector<CheckResult> checks;
    rt::GlyphSet glyphs;
    std::string text;
    int status;
  } cases[] = {
      {"all pass", allPass, rt::GlyphSet::unicode,
       "✓ vesk installed  /usr/bin/vesk vesk 0.9.0\n"
       "✓ velmora credentials  /home/me/.velmora\n",
       0},
      {"one fails, ASCII marks",
       {allPass[0], {"velmora credentials", StatusFail, "no ~/.velmora directory"}},
       rt::GlyphSet::ascii,
       "v vesk installed  /usr/bin/vesk vesk 0.9.0\n"
       "x velmora credentials  no ~/.velmora directory\n"
       "  to fix: log in with the agent, or create the directory ~/.velmora\n",
       1},
      {"hostile detail", hostile, rt::GlyphSet::unicode,
       "✓ vesk installed  /opt/␛[2Jbin/vesk vesk \"1.0\"\\beta\n"
       "    built today\n"
       "✗ wrapper first on PATH  resolves to /tmp/<U+202E>scrivlet\n"
       "  to fix: put ~/.local/bin (spelled out, not ~) before any other directory holding a "
       "scrivlet\n",
       1},
      {"hostile detail, ASCII", hostile, rt::GlyphSet::ascii,
       "v vesk installed  /opt/^[[2Jbin/vesk vesk \"1.0\"\\beta\n"
       "    built today\n"
       "x wrapper first on PATH  resolves to /tmp/<U+202E>scrivlet\n"
       "  to fix: put ~/.local/bin (spelled out, not ~) before any other directory holding a "
       "scrivlet\n",
       1},
      {"a status never produced counts as failed",
       {{"scrivlet binary", StatusUnknown, ""}},
       rt::GlyphSet::unicode,
       "✗ scrivlet binary  \n"
       "  to fix: install the agent itself and add its directory to PATH\n",
       1},
  };
  // Exit status is 1 as soon as one check is not OK: the second row has one pass and one failure
  // and expects 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The guard needs a name: an unnamed temporary would be destroyed at the end of this
    // statement, and the ASCII rows would render with Unicode marks.
    const GlyphSetFor glyphs(c.glyphs);
    EXPECT_EQ(CheckReportText(c.checks), c.text);
    EXPECT_EQ(CheckExitStatus(c.checks), c.status);
  }
}

TEST(CheckReportTest, JsonParsesBackToTheChecksShownSafe) {
  const std::vector<CheckResult> checks = {
      hostile[0],
      hostile[1],
      {"velmora credentials", StatusFail, "no ~/.velmora directory"},
  };
  const std::optional<std::vector<testenv::JsonRecord>> parsed =
      testenv::ReadJsonRecords(CheckReportJson(checks));
  // The escape is expected as U+241B, so this case relies on the Unicode set being in force. A
  // passing check keeps its fix key, with an empty value.
  const std::vector<testenv::JsonRecord> want = {
      {{"label", "vesk installed"},
       {"status", "ok"},
       {"detail", "/opt/\u241b[2Jbin/vesk vesk \"1.0\"\\beta\nbuilt today"},
       {"fix", ""}},
      {{"label", "wrapper first on PATH"},
       {"status", "fail"},
       {"detail", "resolves to /tmp/<U+202E>scrivlet"},
       {"fix",
        "put ~/.local/bin (spelled out, not ~) before any other directory holding a scrivlet"}},
      {{"label", "velmora credentials"},
       {"status", "fail"},
       {"detail", "no ~/.velmora directory"},
       {"fix", "log in with the agent, or create the directory ~/.velmora"}},
  };
  // Stops the case here on a failed parse, since the next line dereferences the optional.
  ASSERT_TRUE(parsed) << CheckReportJson(checks);
  EXPECT_EQ(*parsed, want) << CheckReportJson(checks);
  // An empty optional never equals a vector, so this also proves that the report of no checks
  // parses.
  EXPECT_EQ(testenv::ReadJsonRecords(CheckReportJson({})), std::vector<testenv::JsonRecord>{});
  // No byte of it can act on a terminal: every control is escaped.
  for (const char c : CheckReportJson(checks)) {
    // Without the cast, UTF-8 bytes such as 0xE2 are negative where char is signed and would fail
    // the comparison.
    EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
  }
}

}  // namespace
}  // namespace tui
