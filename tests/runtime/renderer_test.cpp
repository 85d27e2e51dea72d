// What the renderer writes: exact bytes for the cases whose bytes matter, and for every
// other change the screen its bytes leave in a terminal emulator, which must be the screen
// that drawing the new frame from scratch gives.
#include "runtime/internal/renderer.h"

#include "runtime/width.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// One call of Frame and the bytes expected from it. The steps of a case go to one renderer in
// order, so bytes depends on what the steps before left on the screen: a repeated view expects "",
// while the same view as a first step expects a clear and a full draw.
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

// Cursor home, then erase the display. The table below expects it in front of a full draw: on a
// renderer's first frame, after a size change and after Invalidate.
const std::string clear = "\x1b[H\x1b[2J";

// Positions in the expected moves are row;column counted from 1, so changing the d of "abcdef"
// gives a move to 1;4 and one X. The bytes also fix which of two correct outputs is chosen: in
// "aXcX" the unchanged c between columns 2 and 4 is sent again because it is one byte, where a
// move past it would take six. A renderer change that keeps the picture but picks other bytes
// fails here.
const Case cases[] = {
    {"first frame clears and draws every non-empty line",
     {{"ab\n\ncd", 10, 5, clear + "\x1b[1;1Hab\x1b[3;1Hcd"}}},
    {"an unchanged frame writes nothing",
     {{"ab\ncd", 10, 5, clear + "\x1b[1;1Hab\x1b[2;1Hcd"}, {"ab\ncd", 10, 5, ""}}},
    {"only the changed cells are rewritten",
     {{"abcdef\ncd\nef", 10, 5, clear + "\x1b[1;1Habcdef\x1b[2;1Hcd\x1b[3;1Hef"},
      {"abcXef\ncd\nef", 10, 5, "\x1b[1;4HX"}}},
    {"cells between two runs are written again where that is shorter than a move",
     {{"abcdefghijklmnop", 20, 2, clear + "\x1b[1;1Habcdefghijklmnop"},
      {"aXcXefghijklmnoX", 20, 2, "\x1b[1;2HXcX\x1b[1;16HX"}}},
    {"a line that became shorter is erased from its new end",
     {{"abcdef\ncd", 10, 5, clear + "\x1b[1;1Habcdef\x1b[2;1Hcd"},
      {"abc\n", 10, 5, "\x1b[1;4H\x1b[K\x1b[2;1H\x1b[K"}}},
    {"a changed line is written whole where that is shorter",
     {{"abcdef", 10, 5, clear + "\x1b[1;1Habcdef"}, {"ABCDEF", 10, 5, "\x1b[1;1HABCDEF"}}},
    {"lines past the end of a shorter frame are cleared",
     {{"ab\ncd\nef", 10, 5, clear + "\x1b[1;1Hab\x1b[2;1Hcd\x1b[3;1Hef"},
      {"ab", 10, 5, "\x1b[2;1H\x1b[J"}}},
    {"the empty frame erases everything",
     {{"ab\ncd", 10, 5, clear + "\x1b[1;1Hab\x1b[2;1Hcd"},
      {"", 10, 5, "\x1b[1;1H\x1b[K\x1b[2;1H\x1b[J"}}},
    {"a line wider than the terminal is cut with the mark in its last cell, and a full row is "
     "not erased",
     {{"abcdefgh", 5, 3, clear + "\x1b[1;1Habcd…"},
      {"abcdeXYZ", 5, 3, ""},
      {"aXcdX", 5, 3, "\x1b[1;2HXcdX"}}},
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
    {"a styled line ends in one reset, not two",
     {{"\x1b[1mab\x1b[0m\n\x1b[1mcd", 10, 2,
       clear + "\x1b[1;1H\x1b[1mab\x1b[0m\x1b[2;1H\x1b[1mcd\x1b[0m"}}},
    {"a changed styled run is written in its attributes, and they are reset after it",
     {{"| \x1b[1;33m> \x1b[0mone |\n|   two |", 20, 2,
       clear + "\x1b[1;1H| \x1b[1;33m> \x1b[0mone |\x1b[2;1H|   two |"},
      {"|   one |\n| \x1b[1;33m> \x1b[0mtwo |", 20, 2, "\x1b[1;3H  \x1b[2;3H\x1b[1;33m> \x1b[0m"}}},
    {"a styled line cut at the edge keeps its reset",
     {{"\x1b[1mabcdef\x1b[0m", 4, 2, clear + "\x1b[1;1H\x1b[1mabc…\x1b[0m"}}},
    {"plain spaces at a line's end are left to erasing the rest of the row",
     {{"ab   \ncd", 10, 5, clear + "\x1b[1;1Hab\x1b[2;1Hcd"},
      {"abc      \n", 10, 5, "\x1b[1;3Hc\x1b[2;1H\x1b[K"}}},
    {"spaces in a colour at a line's end are written",
     {{"\x1b[44mab  \x1b[0m  ", 10, 2, clear + "\x1b[1;1H\x1b[44mab  \x1b[0m"}}},
    {"after a character of disputed width the cursor moves to where the next cell is counted",
     {{"a\u2714\ufe0fb", 10, 2, clear + "\x1b[1;1Ha\u2714\ufe0f\x1b[1;4Hb"},
      {"a\u2714\ufe0fc", 10, 2, "\x1b[1;4Hc"},
      {"a\u2764\ufe0fc", 10, 2, "\x1b[1;2H\u2764\ufe0f\x1b[1;4H"}}},
    {"wide characters count two cells and one straddling the edge is dropped",
     {{"\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97", 5, 2, clear + "\x1b[1;1H\xe4\xb8\xad\xe6\x96\x87…"},
      {"\xe4\xb8\xad", 5, 2, "\x1b[1;3H\x1b[K"}}},
};

// Shows ESC as \e, so that a failure message prints the sequences as text instead of having the
// terminal act on them.
std::string visible(const std::string& bytes) {
  std::string out;
  for (char c : bytes)
    out += c == '\x1b' ? std::string("\\e") : std::string(1, c);
  return out;
}

TEST(Renderer, WritesExactBytesForEachFrame) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new renderer per case, kept across its steps: a step is drawn against the screen of the
    // step before, and no screen carries over into the next case.
    rt::Renderer renderer;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      if (step.invalidate) renderer.Invalidate();
      EXPECT_EQ(visible(renderer.Frame(step.view, step.cols, step.rows)), visible(step.bytes))
          << "step " << i;
    }
  }
}

// An emulated terminal screen, read back cell by cell.
class Screen {
 public:
  Screen(int cols, int rows) : cols(cols), rows(rows), vt(vterm_new(rows, cols)) {
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    // The 1 asks for a hard reset, which gives the screen a defined blank state before the first
    // Write.
    vterm_screen_reset(screen, 1);
  }
  // The destructor frees vt, so a copied Screen would free the same terminal twice.
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  ~Screen() { vterm_free(vt); }

  void Write(const std::string& bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }

  // Each row as its cells: the character ("_" for an erased cell, which differs from a
  // written space) and, where set, the attributes in braces.
  // Each cell as Rows describes it, the right half of a wide character as "".
  std::vector<std::vector<std::string>> Grid() const {
    std::vector<std::vector<std::string>> out(static_cast<size_t>(rows));
    for (int row = 0; row < rows; ++row) {
      for (int col = 0; col < cols; ++col) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
        out[static_cast<size_t>(row)].push_back(describe(cell));
        // A wide character fills two columns but is read once. The added "" and the extra step
        // keep index and column equal, so callers can use [row][col]; the bound keeps a row from
        // getting more than cols entries.
        if (cell.width == 2 && col + 1 < cols) {
          out[static_cast<size_t>(row)].push_back("");
          ++col;
        }
      }
    }
    return out;
  }

  std::vector<std::string> Rows() const {
    std::vector<std::string> out;
    for (int row = 0; row < rows; ++row) {
      std::string line;
      for (int col = 0; col < cols; ++col) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
        line += describe(cell);
        if (cell.width == 2) ++col;
      }
      out.push_back(line);
    }
    return out;
  }

 private:
  // Turns a cell into text: its code points up to the first zero, then its attributes. ASCII stays
  // as it is and other code points are written in decimal, so a bold e with U+0301 becomes "eU+769
  // {b}". Default colours are left out, which leaves an unstyled cell without braces.
  std::string describe(VTermScreenCell& cell) const {
    std::string text;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      const uint32_t cp = cell.chars[i];
      if (cp < 0x80) {
        text += static_cast<char>(cp);
      } else {
        text += "U+" + std::to_string(cp) + " ";
      }
    }
    if (text.empty()) text = "_";
    std::string attrs;
    if (cell.attrs.bold) attrs += "b";
    if (cell.attrs.italic) attrs += "i";
    if (cell.attrs.underline) attrs += "u";
    if (cell.attrs.reverse) attrs += "r";
    if (!VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) attrs += " fg" + rgb(cell.fg);
    if (!VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) attrs += " bg" + rgb(cell.bg);
    return attrs.empty() ? text : text + "{" + attrs + "}";
  }
  // Taken by value because the conversion overwrites its argument; the cell's own colour keeps its
  // form.
  std::string rgb(VTermColor color) const {
    vterm_screen_convert_color_to_rgb(screen, &color);
    return std::to_string(color.rgb.red) + "," + std::to_string(color.rgb.green) + "," +
           std::to_string(color.rgb.blue);
  }

  int cols, rows;
  VTerm* vt;
  VTermScreen* screen;
};

// Draws the frames in turn into one screen; after each, the screen must be the one that
// drawing that frame on a fresh terminal gives.
void expectSameAsFresh(const std::vector<std::string>& frames, int cols, int rows) {
  // These two live through the whole sequence, so a frame is written as a difference on top of
  // what the earlier ones left. They must stay in step: bytes that did not reach screen would
  // leave the renderer comparing with a picture the terminal does not show.
  rt::Renderer renderer;
  Screen screen(cols, rows);
  for (size_t i = 0; i < frames.size(); ++i) {
    const std::string bytes = renderer.Frame(frames[i], cols, rows);
    screen.Write(bytes);
    rt::Renderer freshRenderer;
    Screen fresh(cols, rows);
    fresh.Write(freshRenderer.Frame(frames[i], cols, rows));
    // ASSERT rather than EXPECT, since after a mismatch the later frames would build on a wrong
    // screen. It returns from this function alone, so a loop in the caller goes on to its next
    // entry.
    ASSERT_EQ(screen.Rows(), fresh.Rows())
        << "frame " << i << ": " << visible(frames[i]) << "\nbytes: " << visible(bytes);
  }
}

const std::string wide1 = "\xe4\xb8\xad", wide2 = "\xe6\x96\x87";  // two wide characters
const std::string acute = "\xcc\x81", grave = "\xcc\x80";          // combining marks

// Frames whose transitions are hard to get right. In the right-edge entry, 5 columns wide, "abc"
// and a wide character fill the row exactly, while "abcd" and one would need columns 5 and 6. In
// the entry on other sequences, the 0 in "1;0;4" cancels the bold before it, so that frame looks
// the same as the next one, which has a plain 4.
const struct {
  const char* name;
  int cols, rows;
  std::vector<std::string> frames;
} replays[] = {
    {"the cursor marker moves between styled rows",
     20,
     3,
     {"\x1b[2m|\x1b[0m \x1b[1;33m> \x1b[0mone \x1b[2m|\x1b[0m\n\x1b[2m|\x1b[0m   two "
      "\x1b[2m|\x1b[0m",
      "\x1b[2m|\x1b[0m   one \x1b[2m|\x1b[0m\n\x1b[2m|\x1b[0m \x1b[1;33m> \x1b[0mtwo "
      "\x1b[2m|\x1b[0m"}},
    {"lines become shorter, longer and empty",
     12,
     3,
     {"abcdefghij\nxyz\n", "abc\nxyzuvw\nq", "\nx\nabcdefghijkl", "abcdefghijkl\n\n"}},
    {"a background colour is not carried into the erased rest of a row",
     12,
     2,
     {"\x1b[44mabcdefgh\x1b[0m", "\x1b[44mab\x1b[0m", "\x1b[44mabcd", "ab\x1b[44m"}},
    {"wide characters replaced by narrow ones, in part and whole, and shifted",
     10,
     2,
     {wide1 + wide2 + "ab", "a" + wide2 + "ab", wide1 + "x" + wide2 + "b", "ab" + wide1 + wide2,
      "a" + wide1 + wide2 + "b", wide2 + wide2 + wide2, "abcdefgh"}},
    {"a wide character at the right edge, dropped when it would straddle it",
     5,
     2,
     {"abc" + wide1, "ab" + wide1 + "c", "abcd" + wide1, "a" + wide1 + wide2,
      "abcde\nxyz" + wide1}},
    {"combining marks added, changed and removed",
     10,
     2,
     {"cafe" + acute + "s", "cafe" + grave + "s", "cafes", "ca" + acute + "fe", wide1 + acute + "x",
      wide1 + "x", "e" + acute + acute}},
    {"the last cell of the last row",
     4,
     2,
     {"abcd\nefgh", "Xbcd\nefgX", "Xbc\nef" + wide1, "abcd"}},
    {"the same look spelled in other sequences",
     10,
     1,
     {"\x1b[1m\x1b[31mab\x1b[0mcd", "\x1b[1;31mab\x1b[0mcd", "\x1b[1;0;4mab\x1b[mcd",
      "\x1b[4mab\x1b[0mcd"}},
    {"a line holding another escape is drawn whole",
     20,
     2,
     {"\x1b]8;;x\x1b\\link\x1b]8;;\x1b\\ text", "\x1b]8;;x\x1b\\lonk\x1b]8;;\x1b\\ text",
      "plain text", "\x1b[?25lhidden text"}},
    {"frames that grow and shrink", 6, 4, {"a", "a\nb\nc\nd", "a\n\nc", "", "x\ny\nz\nw"}},
};

TEST(Renderer, LeavesTheScreenThatAFreshDrawGives) {
  for (const auto& replay : replays) {
    SCOPED_TRACE(replay.name);
    expectSameAsFresh(replay.frames, replay.cols, replay.rows);
  }
}

// Many frames made of random pieces, each changing a little or a lot from the one before:
// every transition must give the fresh screen.
TEST(Renderer, RandomFramesLeaveTheScreenThatAFreshDrawGives) {
  const std::string pieces[] = {"a",        "b",       " ",
                                wide1,      wide2,     "e" + acute,
                                "\x1b[1m",  "\x1b[0m", "\x1b[38;2;1;2;3m",
                                "\x1b[44m", "\x1b[7m", "xyz",
                                "\x1b[0;3m"};
  // The fixed seed gives the same frames on the next run, so a failing frame number can be
  // reproduced.
  std::mt19937 random(12345);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  const int cols = 9, rows = 3;
  std::vector<std::vector<std::string>> lines(rows);  // each line as its pieces
  std::vector<std::string> frames;
  for (int frame = 0; frame < 2000; ++frame) {
    for (std::vector<std::string>& line : lines) {
      if (pick(3) != 0) continue;  // most lines stay as they were
      if (pick(2) == 0) line.clear();
      const size_t count = pick(8);
      // The + 1 allows insertion at the end and keeps pick from dividing by 0 on an empty line.
      for (size_t i = 0; i < count; ++i)
        line.insert(line.begin() + pick(line.size() + 1), pieces[pick(std::size(pieces))]);
    }
    std::string view;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) view += "\n";
      for (const std::string& piece : lines[i])
        view += piece;
    }
    frames.push_back(view);
  }
  expectSameAsFresh(frames, cols, rows);
}

// The search resumes after the inserted text, so a replacement that contains from is not replaced
// again. from must not be empty, as it would match wherever the search resumes and the loop would
// not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A character whose width terminals differ on, drawn on a terminal that makes it one cell
// or two (the bytes replayed with a stand-in of that width): whatever it decides, no cell
// outside the character's own changes, neither on its row nor on the rows around it. The
// frame reaches the last column, where one cell more would wrap.
TEST(Renderer, ACharacterOfDisputedWidthChangesNoCellOutsideItsOwn) {
  // A corner, ten dashes and a corner make 12 cells, the value of cols below. The middle row " ok
  // @ ye " matches it at the counted width: 1 + 4 + 2 + 4 + 1.
  const std::string top = "\u256d" + replaceAll("----------", "-", "\u2500") + "\u256e";
  const std::string bottom = "\u2570" + replaceAll("----------", "-", "\u2500") + "\u256f";
  const std::string side = "\u2502";
  const struct {
    const char* name;
    std::string character;
    int counted;                      // the cells the program counts it
    std::vector<std::string> frames;  // "@" stands for the character
  } cases[] = {
      {"an emoji presentation sequence, counted two",
       "\u2714\ufe0f",
       2,
       {top + "\n" + side + " ok @ ye " + side + "\n" + bottom + "\nbelow",
        top + "\n" + side + " ok @ yo " + side + "\n" + bottom + "\nbelow",
        top + "\n" + side + " OK @ yo " + side + "\n" + bottom + "\nbelow",
        top + "\n" + side + " @       " + side + "\n" + bottom,
        top + "\n" + side + " @       " + side + "\n" + side + " @ @     " + side}},
      {"a text presentation sequence, counted one",
       "\u2714\ufe0e",
       1,
       {top + "\n" + side + " ok @ yes " + side + "\n" + bottom + "\nbelow",
        top + "\n" + side + " ok @ yos " + side + "\n" + bottom + "\nbelow",
        top + "\n" + side + " @@@@     " + side + "\n" + bottom}},
  };
  const int cols = 12, rows = 4;
  for (const auto& c : cases) {
    for (const int shownWidth : {1, 2}) {
      SCOPED_TRACE(std::string(c.name) + ", shown " + std::to_string(shownWidth) + " wide");
      // The emulator has one fixed width for the character, so a character of settled width takes
      // its place. One of the two widths agrees with counted and the other does not, which covers
      // both kinds of terminal.
      const std::string standIn = shownWidth == 2 ? wide1 : "x";
      // The reference frame holds one # per counted cell, so its other characters stand in the
      // columns the renderer plans for.
      const std::string counted = c.counted == 2 ? "##" : "#";
      rt::Renderer renderer;
      Screen screen(cols, rows);
      for (const std::string& frame : c.frames) {
        // The renderer gets the real character and plans with its counted width; the swap is made
        // afterwards in its output, so the shown width affects the terminal alone.
        const std::string bytes = renderer.Frame(replaceAll(frame, "@", c.character), cols, rows);
        screen.Write(replaceAll(bytes, c.character, standIn));
        rt::Renderer freshRenderer;
        Screen fresh(cols, rows);
        fresh.Write(freshRenderer.Frame(replaceAll(frame, "@", counted), cols, rows));
        const auto got = screen.Grid(), want = fresh.Grid();
        // The cells that are the character's own, on the terminal or as counted.
        std::vector<std::vector<bool>> own(rows, std::vector<bool>(cols, false));
        size_t start = 0;
        for (int row = 0; row < rows; ++row) {
          const size_t end = std::min(frame.find('\n', start), frame.size());
          const std::string line = frame.substr(start, end - start);
          for (size_t at = line.find('@'); at != std::string::npos; at = line.find('@', at + 1)) {
            // The column is the width of the text before the @, with earlier ones at their counted
            // width. The byte offset would not do, since the border character takes three bytes:
            // in the row with " ok @ ye " the @ is at byte 7 but in column 5, so columns 5 and 6
            // are marked.
            const int col = rt::CellWidth(replaceAll(line.substr(0, at), "@", counted));
            for (int k = 0; k < std::max(c.counted, shownWidth) && col + k < cols; ++k)
              own[row][col + k] = true;
          }
          start = end + 1;
          // After the last line start lies one past the end of the frame, where substr would
          // throw. Rows below a short frame keep own false and are compared too.
          if (end == frame.size()) break;
        }
        for (int row = 0; row < rows; ++row) {
          for (int col = 0; col < cols; ++col) {
            if (own[row][col]) continue;
            EXPECT_EQ(got[row][col], want[row][col])
                << "row " << row << ", column " << col << " after " << visible(frame);
          }
        }
      }
    }
  }
}

// The first frame has more lines than the 4 rows, and the later ones shrink, empty and refill the
// screen. A line feed on the bottom row would scroll it, and the renderer's record would no longer
// match the terminal.
TEST(Renderer, NeverWritesALineFeedOrCarriageReturn) {
  rt::Renderer renderer;
  const std::string frames[] = {"a\nb\nc\nd\ne\nf", "a\nB\nc", "", "x\ny\nz\nw"};
  for (const std::string& frame : frames) {
    const std::string bytes = renderer.Frame(frame, 3, 4);
    EXPECT_EQ(bytes.find_first_of("\r\n"), std::string::npos) << visible(bytes);
  }
}

// CursorBelow depends on the height of the frame drawn last, which is why the results of Frame can
// be ignored here. Two lines put the cursor on row 3. With five lines on five rows there is no row
// 6, so a line break is expected, unlike in the output of Frame.
TEST(Renderer, CursorBelowTheLastFrame) {
  rt::Renderer renderer;
  renderer.Frame("a\nb", 10, 5);
  EXPECT_EQ(visible(renderer.CursorBelow()), visible("\x1b[3;1H"));
  renderer.Frame("a\nb\nc\nd\ne", 10, 5);  // fills the screen: the line below needs a scroll
  EXPECT_EQ(visible(renderer.CursorBelow()), visible("\x1b[5;1H\r\n"));
}

}  // namespace
