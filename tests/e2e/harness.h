// Drives the real binary in a pseudo-terminal and reads its screen through a terminal
// emulator.
//
//   e2e::E2E app({.cols = 80, .rows = 24});
//   ASSERT_TRUE(app.WaitFor("Dashboard"));
//   app.Key("tab");
//   EXPECT_TRUE(app.WaitFor("Editor"));
//
// Each E2E has a fresh temporary folder (removed afterwards) holding the program's HOME,
// working directory and a bin directory that is its whole PATH by default. To put files in
// place before the program starts, pass .start = false, write them, then call Start().
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

typedef struct VTerm VTerm;
typedef struct VTermScreen VTermScreen;

namespace e2e {

using namespace std::chrono_literals;

/// How long the waits wait unless told otherwise.
inline constexpr std::chrono::milliseconds defaultWait = 5s;

/// A colour as the emulated terminal shows it.
struct Rgb {
  int r = 0, g = 0, b = 0;
  /// The colour "#RRGGBB".
  static Rgb Hex(std::string_view hex);
  bool operator==(const Rgb&) const = default;
};
void PrintTo(const Rgb& rgb, std::ostream* os);

/// One cell of the emulated screen.
struct Cell {
  std::string text;  // the cell's character (with any combining marks); "" when blank
  int width = 1;     // 2 for the first half of a wide character
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool reverse = false;
  std::optional<Rgb> fg;  // none for the terminal's default colour
  std::optional<Rgb> bg;  // none for the terminal's default colour
};

/// How the program is started.
struct Options {
  int cols = 80;
  int rows = 24;
  /// The PATH entries, in order; empty for the temporary bin directory alone (a PATH of
  /// its own, even an empty one, can be given through env).
  std::vector<std::string> path = {};
  std::string term = "xterm-256color";  // empty to leave TERM unset
  std::string colorterm = "truecolor";  // empty to leave COLORTERM unset
  /// Further environment variables, or replacements of the ones above (name, value).
  std::vector<std::pair<std::string, std::string>> env = {};
  /// The largest file the program may write, in bytes (RLIMIT_FSIZE); none for no limit.
  std::optional<unsigned long> fileSizeLimit = std::nullopt;
  /// Signals the program is started with ignored, as a shell's trap '' or nohup leaves them.
  std::vector<int> ignoredSignals = {};
  /// Run the program as a job-control shell runs a job: in a process group of its own in
  /// the foreground of the terminal, under a parent in the same session, so that a stop
  /// request stops it (the program otherwise leads its own session, whose stop requests
  /// the system discards). Signal and Stopped then concern the program, not that parent.
  bool asJob = false;
  /// Start the program at once; when false, prepare files and call Start() (or RunDetached).
  bool start = true;
};

/// What a run without any terminal left behind.
struct DetachedRun {
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
  int status = -1;  // exit code; 128+N when killed by signal N; -1 when it did not end in time
};

/// The program under test, running in a pseudo-terminal read by a terminal emulator.
class E2E {
 public:
  explicit E2E(Options options = {});
  E2E(const E2E&) = delete;
  E2E& operator=(const E2E&) = delete;
  /// Kills the program if it still runs and removes the temporary folder.
  ~E2E();

  // The temporary folder and its parts.
  const std::string& Root() const { return root; }
  const std::string& Home() const { return home; }
  const std::string& BinDir() const { return binDir; }
  const std::string& WorkDir() const { return workDir; }

  /// Writes a file at a path relative to HOME, making its directories.
  void WriteFile(const std::string& relToHome, std::string_view content, unsigned mode = 0644);
  /// Makes a directory (and its parents) at a path relative to HOME.
  void MakeDir(const std::string& relToHome, unsigned mode = 0755);
  /// Writes an executable script into the bin directory; body includes its "#!" line.
  void WriteScript(const std::string& name, std::string_view body);
  /// The content of a file relative to HOME; none when it cannot be read.
  std::optional<std::string> ReadFile(const std::string& relToHome) const;

  /// Starts the program in the pseudo-terminal (once).
  void Start();
  /// Runs the program with no terminal at all: a new session, standard input /dev/null,
  /// standard output and error captured, args after the program name. Use instead of
  /// Start().
  DetachedRun RunDetached(const std::vector<std::string>& args = {},
                          std::chrono::milliseconds timeout = defaultWait);

  /// Writes bytes to the terminal as they are.
  void Send(std::string_view bytes);
  /// Types text in one go, as a fast typist or a paste would.
  void Type(std::string_view text) { Send(text); }
  /// Presses a key by its name: "enter", "tab", "esc", "up", "ctrl+c", "alt+q", "f5", "q".
  /// After "esc" it pauses briefly so the next key is not read as Alt with it.
  void Key(std::string_view name);
  /// The bytes a terminal sends for a key name; none for a name it does not know.
  static std::optional<std::string> KeyBytes(std::string_view name);

  /// The text of a row (0 is the top), without trailing blanks.
  std::string Row(int row) const;
  /// Every row, trailing blanks dropped.
  std::vector<std::string> Rows() const;
  /// The whole screen with row numbers and the terminal's state, for failure messages.
  std::string Dump() const;
  /// True when some row contains text.
  bool Shows(std::string_view text) const;
  /// Row and column (in cells) where text first appears.
  std::optional<std::pair<int, int>> Find(std::string_view text) const;
  /// The cell at row and column.
  Cell CellAt(int row, int col) const;
  /// The terminal's width in cells.
  int Cols() const;
  /// True while the alternate screen is shown.
  bool AltScreen() const;
  /// True while the cursor is visible.
  bool CursorVisible() const;
  /// Lines scrolled off the top of the main screen so far.
  int ScrolledLines() const;
  /// Every byte the program has written.
  std::string Output() const;
  /// The pseudo-terminal's current mode (as the program set it or left it).
  std::optional<struct termios> TerminalMode() const;
  /// Sets the pseudo-terminal's mode, as another program on the terminal might.
  void SetTerminalMode(const struct termios& mode);
  /// Feeds bytes to the emulator as if the terminal had received them from elsewhere
  /// (what another program would draw while this one is stopped).
  void Emulate(std::string_view bytes);
  /// The emulator's answer to a query (a mode or setting request), sent to it as if from the
  /// program; the answer goes to the test, not to the program.
  std::string Answer(std::string_view query);

  /// Waits until some row contains text.
  testing::AssertionResult WaitFor(std::string_view text,
                                   std::chrono::milliseconds timeout = defaultWait);
  /// Waits until no row contains text.
  testing::AssertionResult WaitGone(std::string_view text,
                                    std::chrono::milliseconds timeout = defaultWait);
  /// Waits until row reads exactly text (trailing blanks dropped).
  testing::AssertionResult WaitRow(int row, std::string_view text,
                                   std::chrono::milliseconds timeout = defaultWait);
  /// Waits until done() holds; what names it in the failure message.
  testing::AssertionResult WaitUntil(const std::function<bool()>& done, std::string_view what,
                                     std::chrono::milliseconds timeout = defaultWait);

  /// Changes the terminal's size; the program gets SIGWINCH.
  void Resize(int cols, int rows);
  /// Sends the program a signal.
  void Signal(int sig);
  /// Waits for the program to end and its output to be read; its wait status, or none
  /// when it did not end in time.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout = defaultWait);
  /// Waits for the program to end and checks it exited with code.
  testing::AssertionResult ExitsWith(int code, std::chrono::milliseconds timeout = defaultWait);
  /// True while the program is stopped by a signal.
  bool Stopped() const;
  /// The program's process id; 0 before Start.
  pid_t Pid() const { return pid; }

 private:
  std::vector<std::string> environment() const;
  void readLoop();
  std::string rowLocked(int row, std::vector<int>* cols) const;
  std::string dumpLocked() const;
  friend struct EmulatorCallbacks;  // the emulator's callbacks, in harness.cpp

  Options options;
  std::string root, home, binDir, workDir;
  pid_t pid = 0;
  pid_t jobPid = 0;  // the program when it runs as a job; pid is then its parent
  int master = -1;
  std::optional<int> waitStatus;

  mutable std::mutex mu;
  std::condition_variable changed;
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  int rows = 0, cols = 0;
  std::string output;
  std::string* answers = nullptr;  // while set, the emulator's answers go here
  bool altScreen = false;
  bool cursorVisible = true;
  int scrolled = 0;
  bool eof = false;
  std::atomic<bool> stopReading{false};
  std::thread reader;
};

/// The lines inside the first framed box on the screen, without its border, its one
/// column of padding, the notes drawn beside a list's items and trailing blanks; empty
/// when no whole frame is shown.
std::vector<std::string> FrameLines(const E2E& app);

/// The content of a file under tests/fixtures; a test failure when it is missing.
std::string ReadFixture(const std::string& relToFixtures);

// ---------------------------------------------------------------------------------------
// What several end-to-end tests share: the program's fixed texts and paths, the steps to a
// screen, and probes of the screen and of what the tests' scripts leave behind
// (tests/e2e/steps.cpp).

/// Where the program keeps the profile, relative to HOME.
inline const std::string profileFile = ".config/vesk/profiles/scrivlet-velmora.json";
/// The Dashboard's help line, the start of the Editor's, and the bottom line with nothing
/// to say.
inline const std::string dashboardHelp = "l:launch  v:validate  r:refresh  Tab:editor";
inline const std::string editorHelp = "1-4:sub-tab";
inline const std::string helpLine = "  q:quit  Tab:switch tabs  ?:help";

/// Puts the stand-in tool in the bin directory and, when given, the profile in place; then
/// starts the program.
void StartWith(E2E& app, const std::optional<std::string>& profile);
/// Waits for the Dashboard's help line.
testing::AssertionResult WaitForDashboard(E2E& app,
                                          std::chrono::milliseconds timeout = defaultWait);
/// Waits for the Dashboard (up to timeout), switches to the Editor tab and waits for its
/// help line.
testing::AssertionResult OpenEditor(E2E& app, std::chrono::milliseconds timeout = defaultWait);
/// Presses each key in turn.
void Press(E2E& app, std::initializer_list<std::string_view> keys);

/// True when some row reads exactly text (trailing blanks dropped).
bool ShowsRow(const E2E& app, const std::string& text);
/// Waits until some row reads exactly text.
testing::AssertionResult WaitForRow(E2E& app, const std::string& text,
                                    std::chrono::milliseconds timeout = defaultWait);
/// Waits until the first framed box holds exactly these lines (see FrameLines).
testing::AssertionResult WaitList(E2E& app, const std::vector<std::string>& expected);
/// True while the terminal is in the program's mode: no line editing, no echo.
bool RawMode(const E2E& app);

/// Where a framed box stands on the screen (rows and columns of its corners).
struct Frame {
  int top, bottom, left, right;
};
/// The first framed box when its frame is whole: corners on one rectangle and every row
/// between them holding an edge in the same two columns; none when it is broken.
std::optional<Frame> IntactFrame(const E2E& app);

/// A stand-in tool that answers the version query at once and runs body when asked to
/// validate. Its PATH is its own: the program's holds the bin directory only.
std::string VeskScript(const std::string& body);
/// A line for a test's script: records its process id in HOME/pids.
inline const std::string recordPid = "echo $$ >> \"$HOME/pids\"\n";

/// The processes that a test's scripts recorded in HOME/pids, one a line; killed when this
/// ends, whatever the program did with them.
class RecordedPids {
 public:
  explicit RecordedPids(const E2E& app) : app(app) {}
  ~RecordedPids();
  RecordedPids(const RecordedPids&) = delete;
  RecordedPids& operator=(const RecordedPids&) = delete;

  /// The ids recorded so far.
  std::vector<pid_t> Pids() const;
  /// True while some recorded process is still there, a zombie included.
  bool AnyAlive() const;
  /// How many recorded processes still run (zombies count as gone).
  int Running() const;

 private:
  const E2E& app;
};

/// The names in a directory, sorted; empty when there is no such directory.
std::vector<std::string> FilesIn(const std::string& dir);

}  // namespace e2e
