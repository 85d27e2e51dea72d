// The exact bytes the renderer writes for a sequence of frames.
#include "runtime/renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Step {
  std::string view;
  int cols;
  int rows;
  std::string bytes;        // what drawing view must write
  bool invalidate = false;  // forget the screen before this step
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

const std::string clear = "\x1b[H\x1b[2J";

const Case cases[] = {
    {"first frame clears and draws every non-empty line",
     {{"ab\n\ncd", 10, 5, clear + "\x1b[1;1Hab\x1b[3;1Hcd"}}},
    {"an unchanged frame writes nothing",
     {{"ab\ncd", 10, 5, clear + "\x1b[1;1Hab\x1b[2;1Hcd"}, {"ab\ncd", 10, 5, ""}}},
    {"only the changed line is rewritten, its rest erased",
     {{"ab\ncd\nef", 10, 5, clear + "\x1b[1;1Hab\x1b[2;1Hcd\x1b[3;1Hef"},
      {"ab\nx\nef", 10, 5, "\x1b[2;1Hx\x1b[K"}}},
    {"a line that became empty is erased",
     {{"ab\ncd", 10, 5, clear + "\x1b[1;1Hab\x1b[2;1Hcd"}, {"ab\n", 10, 5, "\x1b[2;1H\x1b[K"}}},
    {"lines past the end of a shorter frame are cleared",
     {{"ab\ncd\nef", 10, 5, clear + "\x1b[1;1Hab\x1b[2;1Hcd\x1b[3;1Hef"},
      {"ab", 10, 5, "\x1b[2;1H\x1b[J"}}},
    {"the empty frame erases everything",
     {{"ab\ncd", 10, 5, clear + "\x1b[1;1Hab\x1b[2;1Hcd"},
      {"", 10, 5, "\x1b[1;1H\x1b[K\x1b[2;1H\x1b[J"}}},
    {"a line wider than the terminal is cut, and a full row is not erased",
     {{"abcdefgh", 5, 3, clear + "\x1b[1;1Habcde"},
      {"abcdeXYZ", 5, 3, ""},
      {"abcdX", 5, 3, "\x1b[1;1HabcdX"}}},
    {"a frame taller than the terminal stops at its last row",
     {{"1\n2\n3\n4\n5", 4, 3, clear + "\x1b[1;1H1\x1b[2;1H2\x1b[3;1H3"}, {"1\n2\n3\n9", 4, 3, ""}}},
    {"the last cell of the last row is written with nothing after it",
     {{"ab\ncd", 2, 2, clear + "\x1b[1;1Hab\x1b[2;1Hcd"}, {"ab\nxy", 2, 2, "\x1b[2;1Hxy"}}},
    {"a size change draws in full",
     {{"ab", 10, 5, clear + "\x1b[1;1Hab"},
      {"ab", 12, 5, clear + "\x1b[1;1Hab"},
      {"ab", 12, 6, clear + "\x1b[1;1Hab"}}},
    {"after Invalidate the same frame is drawn in full",
     {{"ab", 10, 5, clear + "\x1b[1;1Hab"}, {"ab", 10, 5, clear + "\x1b[1;1Hab", true}}},
    {"a styled line has its attributes reset before the erase",
     {{"x", 10, 2, clear + "\x1b[1;1Hx"},
      {"\x1b[1mab\x1b[0m", 10, 2, "\x1b[1;1H\x1b[1mab\x1b[0m\x1b[0m\x1b[K"}}},
    {"a styled line cut at the edge keeps its reset",
     {{"\x1b[1mabcdef\x1b[0m", 4, 2, clear + "\x1b[1;1H\x1b[1mabcd\x1b[0m\x1b[0m"}}},
    {"wide characters count two cells and one straddling the edge is dropped",
     {{"\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97", 5, 2, clear + "\x1b[1;1H\xe4\xb8\xad\xe6\x96\x87"},
      {"\xe4\xb8\xad", 5, 2, "\x1b[1;1H\xe4\xb8\xad\x1b[K"}}},
};

std::string visible(const std::string& bytes) {
  std::string out;
  for (char c : bytes)
    out += c == '\x1b' ? std::string("\\e") : std::string(1, c);
  return out;
}

TEST(Renderer, WritesExactBytesForEachFrame) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rt::Renderer renderer;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      if (step.invalidate) renderer.Invalidate();
      EXPECT_EQ(visible(renderer.Frame(step.view, step.cols, step.rows)), visible(step.bytes))
          << "step " << i;
    }
  }
}

TEST(Renderer, NeverWritesALineFeedOrCarriageReturn) {
  rt::Renderer renderer;
  const std::string frames[] = {"a\nb\nc\nd\ne\nf", "a\nB\nc", "", "x\ny\nz\nw"};
  for (const std::string& frame : frames) {
    const std::string bytes = renderer.Frame(frame, 3, 4);
    EXPECT_EQ(bytes.find_first_of("\r\n"), std::string::npos) << visible(bytes);
  }
}

TEST(Renderer, CursorBelowTheLastFrame) {
  rt::Renderer renderer;
  renderer.Frame("a\nb", 10, 5);
  EXPECT_EQ(visible(renderer.CursorBelow()), visible("\x1b[3;1H"));
  renderer.Frame("a\nb\nc\nd\ne", 10, 5);  // fills the screen: the line below needs a scroll
  EXPECT_EQ(visible(renderer.CursorBelow()), visible("\x1b[5;1H\r\n"));
}

}  // namespace
