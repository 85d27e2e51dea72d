/*
 * Runs the program under test in a pseudo-terminal and lets tests type into it and look at the
 * screen it draws. Start forks the program and then a reader thread, which feeds what the program
 * writes to a libvterm emulator and wakes the waiters. The emulator, the raw output and the screen
 * flags are shared under mu: the queries lock it, while rowLocked and dumpLocked expect it to be
 * held. WaitUntil repeats a condition until a deadline, and the other screen waits are built on
 * it. RunDetached stands apart: it runs the program without a terminal, over pipes, and leaves the
 * emulator alone.
 */
#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "runtime/path.h"
#include "runtime/utf8.h"
#include "tests/fixtures/testenv.h"

namespace e2e {

namespace fs = std::filesystem;

// The emulator calls back into the E2E that owns it, always with its lock held (the emulator
// is fed only under the lock).
struct EmulatorCallbacks {
  // Runs inside vterm_input_write, so mu is already held; locking it here would deadlock.
  static int TermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<E2E*>(user);
    if (prop == VTERM_PROP_ALTSCREEN) self->altScreen = value->boolean != 0;
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible = value->boolean != 0;
    return 1;
  }
  // Only counts the lines pushed off the top of the screen; their cells are not kept.
  static int Scrollback(int, const VTermScreenCell*, void* user) {
    ++static_cast<E2E*>(user)->scrolled;
    return 1;
  }
  // The emulator's answers to terminal queries go back to the program.
  static void Output(const char* bytes, size_t len, void* user) {
    auto* self = static_cast<E2E*>(user);
    // Set only while Answer() runs: the reply is then collected for the test and not written to
    // the program.
    if (self->answers != nullptr) {
      self->answers->append(bytes, len);
      return;
    }
    const int fd = self->master;
    while (len > 0) {
      const ssize_t n = ::write(fd, bytes, len);
      if (n < 0 && errno == EINTR) continue;
      // The rest of the answer is dropped when the write fails, as it can once the program has
      // ended.
      if (n <= 0) return;
      bytes += n;
      len -= static_cast<size_t>(n);
    }
  }
};

namespace {

// The entries are positional, in libvterm's order: damage, moverect, movecursor, settermprop,
// bell, resize, sb_pushline, sb_popline. Damage needs no callback because the screen is read cell
// by cell when a test asks.
const VTermScreenCallbacks screenCallbacks = {nullptr,
                                              nullptr,
                                              nullptr,
                                              EmulatorCallbacks::TermProp,
                                              nullptr,
                                              nullptr,
                                              EmulatorCallbacks::Scrollback,
                                              nullptr};

// The character of a cell with its combining marks, as UTF-8; empty for a cell nothing was written
// to.
std::string cellText(const VTermScreenCell& cell) {
  std::string text;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    // libvterm stores this value in the second column of a double-width character; it is not a
    // code point.
    if (cell.chars[i] == static_cast<uint32_t>(-1)) break;
    rt::AppendUtf8(text, cell.chars[i]);
  }
  return text;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ')
    s.pop_back();
  return s;
}

// Makes every directory below path writable and searchable, so a test that took permissions
// away cannot keep its folder from being removed.
void unlockTree(const fs::path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a link to a directory outside the tree leaves that
  // directory's permissions as they are.
  if (!fs::is_directory(fs::symlink_status(path, ec))) return;
  // Must come before the listing, which needs read and search permission on this directory.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  for (const auto& entry : fs::directory_iterator(path, ec))
    unlockTree(entry.path());
}

// Follows the shell's convention: exit code 3 gives 3, an end by SIGKILL (9) gives 137. A status
// that is neither gives -1.
int statusCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// The result points into the buffers of strings, so that vector must outlive it and stay unchanged
// until execve. The closing null is how execve finds the end of the array.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings)
    out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

// "#FF4646" is read as 0xFF4646 and split into r 255, g 70, b 70; the "#" is optional.
Rgb Rgb::Hex(std::string_view hex) {
  if (!hex.empty() && hex[0] == '#') hex.remove_prefix(1);
  const unsigned long v = std::strtoul(std::string(hex).c_str(), nullptr, 16);
  return Rgb{static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF),
             static_cast<int>(v & 0xFF)};
}

// GoogleTest finds this by its name and argument type, so a failed colour comparison prints
// "#FF4646" instead of raw bytes.
void PrintTo(const Rgb& rgb, std::ostream* os) {
  // Holds "#", six digits and the terminating zero, which is enough while each part is within 0 to
  // 255.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", rgb.r, rgb.g, rgb.b);
  *os << buf;
}

// The folders and the emulator are set up before Start(), because the child changes into workDir
// and the reader thread writes to vt at once.
E2E::E2E(Options opts) : options(std::move(opts)), rows(options.rows), cols(options.cols) {
  std::string pattern = (fs::temp_directory_path() / "vesk-e2e-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
  }
  root = pattern;
  home = root + "/home";
  binDir = root + "/bin";
  workDir = root + "/work";
  for (const std::string& dir : {home, binDir, workDir})
    fs::create_directories(dir);

  vt = vterm_new(rows, cols);
  vterm_set_utf8(vt, 1);
  vterm_output_set_callback(vt, EmulatorCallbacks::Output, this);
  screen = vterm_obtain_screen(vt);
  // libvterm's screen layer follows a switch to the alternate screen only when this is enabled;
  // without it altScreen would stay unset.
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_set_callbacks(screen, &screenCallbacks, this);
  vterm_screen_reset(screen, 1);

  if (options.start) Start();
}

// The order matters: end the program, join the reader, and only then close master and free vt,
// which the reader uses.
E2E::~E2E() {
  // Once WaitExit has reaped the program its process id may belong to another process, so it is
  // not signalled again.
  if (pid > 0 && !waitStatus) {
    // With asJob, pid is the parent that waits for the job. Killing that parent does not kill the
    // job, which has a group of its own.
    if (jobPid > 0) ::kill(jobPid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  stopReading = true;
  // The reader polls for at most 50 ms at a time, so it notices stopReading soon and the join does
  // not hang on a silent terminal.
  if (reader.joinable()) reader.join();
  if (master >= 0) ::close(master);
  vterm_free(vt);
  if (!root.empty()) {
    unlockTree(root);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
}

void E2E::WriteFile(const std::string& relToHome, std::string_view content, unsigned mode) {
  const fs::path path = fs::path(home) / relToHome;
  fs::create_directories(path.parent_path());
  // The temporary stream is closed at the end of this statement, so the content is written before
  // a mode that may forbid writing is set.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  fs::permissions(path, static_cast<fs::perms>(mode));
}

// The mode is set on the last directory only; parents made on the way get the default one.
void E2E::MakeDir(const std::string& relToHome, unsigned mode) {
  const fs::path path = fs::path(home) / relToHome;
  fs::create_directories(path);
  fs::permissions(path, static_cast<fs::perms>(mode));
}

// Puts an executable into binDir, which is the whole PATH of the program unless options.path is
// given.
void E2E::WriteScript(const std::string& name, std::string_view body) {
  const fs::path path = fs::path(binDir) / name;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << body;
  fs::permissions(path, static_cast<fs::perms>(0755));
}

// A file that cannot be opened gives nullopt, an empty one gives an empty string.
std::optional<std::string> E2E::ReadFile(const std::string& relToHome) const {
  std::ifstream in(fs::path(home) / relToHome, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Built from scratch, so the tests' own environment does not leak into the program apart from the
// sanitizer variables. options.env is applied last and can replace HOME or PATH.
std::vector<std::string> E2E::environment() const {
  std::string path;
  if (options.path.empty()) {
    path = binDir;
  } else {
    for (size_t i = 0; i < options.path.size(); ++i)
      path += (i > 0 ? ":" : "") + options.path[i];
  }
  // The emulator reads UTF-8, and so does the program in a UTF-8 locale.
  std::map<std::string, std::string> vars = {{"HOME", home}, {"PATH", path}, {"LANG", "C.UTF-8"}};
  // An empty option leaves the variable unset, which is not the same to a program as an empty
  // value.
  if (!options.term.empty()) vars["TERM"] = options.term;
  if (!options.colorterm.empty()) vars["COLORTERM"] = options.colorterm;
  // The sanitizers' settings pass through, so a sanitized binary reports as the tests do.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (std::optional<std::string> value = rt::GetEnv(name)) vars[name] = *value;
  }
  for (const auto& [name, value] : options.env)
    vars[name] = value;
  std::vector<std::string> env;
  for (const auto& [name, value] : vars)
    env.push_back(name + "=" + value);
  return env;
}

void E2E::Start() {
  if (pid != 0) {
    ADD_FAILURE() << "the program was already started";
    return;
  }
  // The strings and pointer arrays are made before the fork, so the child has nothing to allocate
  // between fork and execve.
  std::vector<std::string> env = environment();
  std::vector<std::string> args = {VESK_TUI_BINARY};
  std::vector<char*> envp = pointers(env);
  std::vector<char*> argv = pointers(args);
  // Handed to forkpty so that the terminal has its size before the program first asks for it.
  struct winsize ws {};
  ws.ws_row = static_cast<unsigned short>(options.rows);
  ws.ws_col = static_cast<unsigned short>(options.cols);

  int jobPipe[2] = {-1, -1};
  if (options.asJob && ::pipe2(jobPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  // The child gets the new terminal as its controlling terminal and as its standard input, output
  // and error; the parent gets the other end in master.
  const pid_t child = ::forkpty(&master, nullptr, nullptr, &ws);
  if (child < 0) {
    ADD_FAILURE() << "forkpty: " << std::strerror(errno);
    return;
  }
  if (child == 0 && options.asJob) {
    // The shell's part: the job in a group of its own, given the terminal; its process id
    // to the test; its end as this process's own.
    const pid_t job = ::fork();
    if (job < 0) ::_exit(126);
    // Parent and job both call setpgid for the job, so the group exists whichever of them runs
    // first.
    if (job > 0) {
      ::setpgid(job, job);
      if (::write(jobPipe[1], &job, sizeof job) != sizeof job) ::_exit(126);
      int status = 0;
      // Without WUNTRACED this wait ends only when the job does, so a job that is merely stopped
      // keeps this process alive and Stopped() can observe it.
      while (::waitpid(job, &status, 0) < 0) {
        if (errno != EINTR) ::_exit(126);
      }
      ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    ::signal(SIGTTOU, SIG_IGN);  // the job may not be in the foreground yet
    if (::setpgid(0, 0) != 0 || ::tcsetpgrp(STDIN_FILENO, ::getpid()) != 0) ::_exit(126);
    ::signal(SIGTTOU, SIG_DFL);
  }
  // Reached by the direct child, or by the job when asJob is set. Exit code 126 means that the
  // setup failed, 127 that execve did.
  if (child == 0) {
    if (::chdir(workDir.c_str()) != 0) ::_exit(126);
    // Both the soft and the hard limit are set, so an unprivileged program cannot raise it again.
    // A write beyond it raises SIGXFSZ, or fails with EFBIG if that signal is ignored.
    if (options.fileSizeLimit) {
      const struct rlimit limit { *options.fileSizeLimit, *options.fileSizeLimit };
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    // An ignored signal stays ignored across execve, so the program starts with it ignored.
    for (int sig : options.ignoredSignals) {
      if (::signal(sig, SIG_IGN) == SIG_ERR) ::_exit(126);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  pid = child;
  // The write end is closed before the read: if the child dies without writing the id, the read
  // then meets end of file instead of blocking.
  if (options.asJob) {
    ::close(jobPipe[1]);
    pid_t job = 0;
    if (::read(jobPipe[0], &job, sizeof job) == sizeof job) {
      jobPid = job;
    } else {
      ADD_FAILURE() << "the job's process id did not come";
    }
    ::close(jobPipe[0]);
  }
  reader = std::thread([this] { readLoop(); });
}

// The one place that reads the terminal while it runs. poll and read are called without the lock,
// so queries are not held up while the program is silent.
void E2E::readLoop() {
  char buf[8192];
  while (!stopReading) {
    struct pollfd p {
      master, POLLIN, 0
    };
    const int ready = ::poll(&p, 1, 50);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    std::lock_guard<std::mutex> lock(mu);
    if (n <= 0) {  // EIO once the last holder of the terminal's other end is gone
      eof = true;
      changed.notify_all();
      return;
    }
    output.append(buf, static_cast<size_t>(n));
    // The callbacks run inside this call, on this thread and with mu held. A chunk may end in the
    // middle of an escape sequence; the emulator keeps its parsing state until the next one.
    vterm_input_write(vt, buf, static_cast<size_t>(n));
    vterm_screen_flush_damage(screen);
    changed.notify_all();
  }
}

// Runs the program to its end with no controlling terminal, its input empty and its two outputs
// collected apart. One deadline covers both the reading and the wait for the exit.
DetachedRun E2E::RunDetached(const std::vector<std::string>& args,
                             std::chrono::milliseconds timeout) {
  DetachedRun run;
  std::vector<std::string> env = environment();
  std::vector<std::string> command = {VESK_TUI_BINARY};
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> envp = pointers(env);
  std::vector<char*> argv = pointers(command);
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return run;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    const int null = ::open("/dev/null", O_RDONLY);
    // The copies made by dup2 do not carry close-on-exec, so descriptors 0 to 2 survive execve
    // while the pipe ends they came from close.
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0) {
      ::_exit(126);
    }
    if (::chdir(workDir.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (child < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    ::close(out[0]);
    ::close(err[0]);
    return run;
  }

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  // Both pipes are drained together, since a program blocked on a full stderr would never finish
  // its stdout. End of file comes only when no write end is left, which is why the parent has
  // closed its own copies.
  while (open > 0 && std::chrono::steady_clock::now() < deadline) {
    if (::poll(fds, 2, 50) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so a finished pipe stays in the array without waking
        // the loop.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& p : fds) {
    if (p.fd >= 0) ::close(p.fd);
  }
  int status = 0;
  pid_t done = 0;
  // Closed outputs do not mean the program has ended, so it gets what remains of the time.
  while ((done = ::waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  // The status is filled in only here; a run killed at the deadline keeps the value that
  // DetachedRun starts with.
  if (done == child) {
    run.status = statusCode(status);
  } else {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  return run;
}

void E2E::Send(std::string_view bytes) {
  if (master < 0) {
    ADD_FAILURE() << "the program is not running in a terminal";
    return;
  }
  // A write may take only part of the bytes, so the loop goes on with the rest.
  while (!bytes.empty()) {
    const ssize_t n = ::write(master, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ADD_FAILURE() << "write to the terminal: " << std::strerror(errno);
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Tries the named keys first, then "ctrl+" with a letter, then "alt+" with any key known here,
// then a single character. Anything else gives nullopt, so a misspelt name such as "entr" is
// reported by Key() and not typed.
std::optional<std::string> E2E::KeyBytes(std::string_view name) {
  // std::less<> lets find take the string_view without building a string.
  static const std::map<std::string, std::string, std::less<>> named = {
      {"enter", "\r"},
      {"tab", "\t"},
      {"esc", "\x1b"},
      {"backspace", "\x7f"},
      {"space", " "},
      {"shift+tab", "\x1b[Z"},
      {"up", "\x1b[A"},
      {"down", "\x1b[B"},
      {"right", "\x1b[C"},
      {"left", "\x1b[D"},
      {"home", "\x1b[H"},
      {"end", "\x1b[F"},
      {"insert", "\x1b[2~"},
      {"delete", "\x1b[3~"},
      {"pgup", "\x1b[5~"},
      {"pgdown", "\x1b[6~"},
      {"f1", "\x1bOP"},
      {"f2", "\x1bOQ"},
      {"f3", "\x1bOR"},
      {"f4", "\x1bOS"},
      {"f5", "\x1b[15~"},
      {"f6", "\x1b[17~"},
      {"f7", "\x1b[18~"},
      {"f8", "\x1b[19~"},
      {"f9", "\x1b[20~"},
      {"f10", "\x1b[21~"},
      {"f11", "\x1b[23~"},
      {"f12", "\x1b[24~"},
      {"ctrl+up", "\x1b[1;5A"},
      {"ctrl+down", "\x1b[1;5B"},
      {"ctrl+right", "\x1b[1;5C"},
      {"ctrl+left", "\x1b[1;5D"},
      {"ctrl+home", "\x1b[1;5H"},
      {"ctrl+end", "\x1b[1;5F"},
      {"shift+up", "\x1b[1;2A"},
      {"shift+down", "\x1b[1;2B"},
      {"shift+right", "\x1b[1;2C"},
      {"shift+left", "\x1b[1;2D"},
  };
  if (auto it = named.find(name); it != named.end()) return it->second;
  if (name.starts_with("ctrl+") && name.size() == 6 && name[5] >= 'a' && name[5] <= 'z') {
    // Ctrl with a letter is the letter's place in the alphabet: "ctrl+a" gives 1 and "ctrl+r"
    // gives 18.
    return std::string(1, static_cast<char>(name[5] - 'a' + 1));
  }
  if (name.starts_with("alt+") && name.size() > 4) {
    // Alt sends escape before the key's own bytes, so "alt+x" gives "\x1b" and "x".
    if (std::optional<std::string> key = KeyBytes(name.substr(4))) return "\x1b" + *key;
    return std::nullopt;
  }
  // Anything else of one character (a UTF-8 sequence included) is typed as it is.
  const unsigned char lead = static_cast<unsigned char>(name.empty() ? 0 : name[0]);
  // The lead byte tells the length of a UTF-8 sequence: 0xE2, the first byte of "│", means 3. A
  // name of any other length is not one character.
  const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (!name.empty() && name.size() == length && lead >= 0x20 && lead != 0x7F) {
    return std::string(name);
  }
  return std::nullopt;
}

void E2E::Key(std::string_view name) {
  const std::optional<std::string> bytes = KeyBytes(name);
  if (!bytes) {
    ADD_FAILURE() << "no key named \"" << name << "\"";
    return;
  }
  Send(*bytes);
  // Escape is read alone only when nothing follows it at once.
  if (name == "esc") std::this_thread::sleep_for(120ms);
}

// The caller holds mu. colOfByte, when given, receives the screen column of each byte: for "│a" it
// holds 0, 0, 0, 1, because the line takes three bytes but one column.
std::string E2E::rowLocked(int row, std::vector<int>* colOfByte) const {
  std::string text;
  for (int col = 0; col < cols; ++col) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
    std::string ch = cellText(cell);
    // Blank cells become spaces, so that text after a gap keeps its place.
    if (ch.empty()) ch = " ";
    if (colOfByte != nullptr) colOfByte->insert(colOfByte->end(), ch.size(), col);
    text += ch;
    // The second column of a double-width character has no text of its own and would add a false
    // space.
    if (cell.width == 2) ++col;
  }
  return text;
}

std::string E2E::Row(int row) const {
  std::lock_guard<std::mutex> lock(mu);
  if (row < 0 || row >= rows) return "";
  return rtrim(rowLocked(row, nullptr));
}

// All rows are read under one lock and so belong to the same moment; separate calls of Row() may
// straddle an update.
std::vector<std::string> E2E::Rows() const {
  std::lock_guard<std::mutex> lock(mu);
  std::vector<std::string> out;
  for (int row = 0; row < rows; ++row)
    out.push_back(rtrim(rowLocked(row, nullptr)));
  return out;
}

// The caller holds mu. WaitUntil calls this with its lock taken, where Dump() would deadlock.
std::string E2E::dumpLocked() const {
  std::ostringstream out;
  out << "screen " << cols << "x" << rows << (altScreen ? ", alternate screen" : ", main screen")
      << (cursorVisible ? ", cursor shown" : ", cursor hidden") << (eof ? ", program gone" : "")
      << ":\n";
  for (int row = 0; row < rows; ++row) {
    char num[16];
    std::snprintf(num, sizeof num, "%2d|", row);
    out << num << rtrim(rowLocked(row, nullptr)) << "\n";
  }
  return out.str();
}

std::string E2E::Dump() const {
  std::lock_guard<std::mutex> lock(mu);
  return dumpLocked();
}

bool E2E::Shows(std::string_view text) const {
  return Find(text).has_value();
}

// Gives row and screen column of the first match from the top. Each row is searched by itself, so
// text that wraps is not found. Rows keep their trailing blanks here, so a search such as "> cmd-0
// " can match at the end of an item.
std::optional<std::pair<int, int>> E2E::Find(std::string_view text) const {
  std::lock_guard<std::mutex> lock(mu);
  for (int row = 0; row < rows; ++row) {
    std::vector<int> colOfByte;
    const std::string line = rowLocked(row, &colOfByte);
    const size_t at = line.find(text);
    if (at != std::string::npos) return std::make_pair(row, colOfByte[at]);
  }
  return std::nullopt;
}

Cell E2E::CellAt(int row, int col) const {
  std::lock_guard<std::mutex> lock(mu);
  VTermScreenCell raw{};
  vterm_screen_get_cell(screen, VTermPos{row, col}, &raw);
  Cell cell;
  cell.text = cellText(raw);
  cell.width = raw.width;
  cell.bold = raw.attrs.bold != 0;
  cell.italic = raw.attrs.italic != 0;
  cell.underline = raw.attrs.underline != 0;
  cell.reverse = raw.attrs.reverse != 0;
  // A default colour is left unset, which tells it from a colour the program chose.
  if (!VTERM_COLOR_IS_DEFAULT_FG(&raw.fg)) {
    // Palette colours are turned into RGB too, so they compare with Rgb::Hex like direct ones.
    vterm_screen_convert_color_to_rgb(screen, &raw.fg);
    cell.fg = Rgb{raw.fg.rgb.red, raw.fg.rgb.green, raw.fg.rgb.blue};
  }
  if (!VTERM_COLOR_IS_DEFAULT_BG(&raw.bg)) {
    vterm_screen_convert_color_to_rgb(screen, &raw.bg);
    cell.bg = Rgb{raw.bg.rgb.red, raw.bg.rgb.green, raw.bg.rgb.blue};
  }
  return cell;
}

bool E2E::AltScreen() const {
  std::lock_guard<std::mutex> lock(mu);
  return altScreen;
}

bool E2E::CursorVisible() const {
  std::lock_guard<std::mutex> lock(mu);
  return cursorVisible;
}

int E2E::ScrolledLines() const {
  std::lock_guard<std::mutex> lock(mu);
  return scrolled;
}

std::string E2E::Output() const {
  std::lock_guard<std::mutex> lock(mu);
  return output;
}

// Asked through master, which on Linux reports the settings of the program's end of the terminal.
std::optional<struct termios> E2E::TerminalMode() const {
  struct termios mode {};
  if (master < 0 || ::tcgetattr(master, &mode) != 0) return std::nullopt;
  return mode;
}

void E2E::SetTerminalMode(const struct termios& mode) {
  if (master < 0 || ::tcsetattr(master, TCSANOW, &mode) != 0) {
    ADD_FAILURE() << "tcsetattr: " << std::strerror(errno);
  }
}

// Feeds the emulator as if the program had written the bytes; they are not added to what Output()
// returns.
void E2E::Emulate(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(mu);
  vterm_input_write(vt, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen);
}

// The lock is held throughout, so no output of the program can mix its replies into the answer.
// The pointer to the local string is cleared before the lock is released.
std::string E2E::Answer(std::string_view query) {
  std::lock_guard<std::mutex> lock(mu);
  std::string answer;
  answers = &answer;
  vterm_input_write(vt, query.data(), query.size());
  vterm_screen_flush_damage(screen);
  answers = nullptr;
  return answer;
}

bool E2E::Stopped() const {
  // With asJob, pid is only the waiting parent; the state of interest is the job's.
  const pid_t program = jobPid > 0 ? jobPid : pid;
  std::ifstream in("/proc/" + std::to_string(program) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t end = stat.rfind(')');  // the state follows the command name in parentheses
  // In "1234 (name) T 1" the state stands two characters after the parenthesis. rfind is used
  // because the name may hold a ")" itself. A process that is gone gives an empty text and so
  // false.
  return program > 0 && end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T';
}

testing::AssertionResult E2E::WaitUntil(const std::function<bool()>& done, std::string_view what,
                                        std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Checked before the deadline, so the condition is tried at least once even with a timeout of
    // zero.
    if (done()) return testing::AssertionSuccess();
    // Locked only after done() has returned, because Shows, Find and Row take mu themselves. A
    // notification sent in between is missed, and the short slice below makes up for it.
    std::unique_lock<std::mutex> lock(mu);
    if (std::chrono::steady_clock::now() >= deadline) {
      return testing::AssertionFailure()
             << "waited " << timeout.count() << " ms for " << what << "\n"
             << dumpLocked();
    }
    // Output wakes the wait; the slice bounds it for conditions that change without output.
    changed.wait_for(lock, 20ms);
  }
}

testing::AssertionResult E2E::WaitFor(std::string_view text, std::chrono::milliseconds timeout) {
  return WaitUntil([&] { return Shows(text); }, "\"" + std::string(text) + "\" to show", timeout);
}

// Succeeds at once if the text is not on the screen yet, so a test should first see it shown.
testing::AssertionResult E2E::WaitGone(std::string_view text, std::chrono::milliseconds timeout) {
  return WaitUntil([&] { return !Shows(text); }, "\"" + std::string(text) + "\" to go", timeout);
}

// The row must equal the text, not just contain it. Row() drops trailing spaces, so a text that
// ends in one cannot match.
testing::AssertionResult E2E::WaitRow(int row, std::string_view text,
                                      std::chrono::milliseconds timeout) {
  return WaitUntil([&] { return Row(row) == text; },
                   "row " + std::to_string(row) + " to read \"" + std::string(text) + "\"",
                   timeout);
}

void E2E::Resize(int newCols, int newRows) {
  {
    // The emulator is resized before the terminal: TIOCSWINSZ sends the program SIGWINCH, and what
    // it then draws must meet a screen of the new size.
    std::lock_guard<std::mutex> lock(mu);
    vterm_set_size(vt, newRows, newCols);
    rows = newRows;
    cols = newCols;
  }
  struct winsize ws {};
  ws.ws_row = static_cast<unsigned short>(newRows);
  ws.ws_col = static_cast<unsigned short>(newCols);
  if (master >= 0 && ::ioctl(master, TIOCSWINSZ, &ws) != 0) {
    ADD_FAILURE() << "TIOCSWINSZ: " << std::strerror(errno);
  }
}

void E2E::Signal(int sig) {
  if (pid <= 0 || waitStatus) {
    ADD_FAILURE() << "the program is not running";
    return;
  }
  ::kill(jobPid > 0 ? jobPid : pid, sig);
}

// Returns the raw wait status, not the exit code. The status is stored when the program is reaped,
// so later calls return the same one.
std::optional<int> E2E::WaitExit(std::chrono::milliseconds timeout) {
  if (pid <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!waitStatus) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      waitStatus = status;
    } else if (std::chrono::steady_clock::now() >= deadline) {
      return std::nullopt;
    } else {
      std::this_thread::sleep_for(5ms);
    }
  }
  // Everything the program wrote is read before its end is reported.
  std::unique_lock<std::mutex> lock(mu);
  // If another process still holds the terminal open, end of file does not come; the wait then
  // stops at the deadline and the status is returned all the same.
  changed.wait_until(lock, deadline, [&] { return eof; });
  return waitStatus;
}

// An end by a signal is compared as 128 plus its number, so SIGTERM (15) is expected as 143.
testing::AssertionResult E2E::ExitsWith(int code, std::chrono::milliseconds timeout) {
  const std::optional<int> status = WaitExit(timeout);
  if (!status) {
    return testing::AssertionFailure()
           << "the program did not end within " << timeout.count() << " ms\n"
           << Dump();
  }
  if (statusCode(*status) != code) {
    return testing::AssertionFailure()
           << "the program ended with " << statusCode(*status) << ", not " << code << "\n"
           << Dump();
  }
  return testing::AssertionSuccess();
}

int E2E::Cols() const {
  std::lock_guard<std::mutex> lock(mu);
  return cols;
}

// Returns the text inside the first frame on the screen, one string per row, or nothing while the
// frame is incomplete. Each cell is read under its own lock, so the program may redraw in between;
// callers should repeat the call until it gives what they expect.
std::vector<std::string> FrameLines(const E2E& app) {
  const auto top = app.Find("╭");
  const auto bottom = app.Find("╰");
  if (!top || !bottom) return {};
  const std::string edge = "│";
  const Rgb noteColour = Rgb::Hex("#666666");
  std::vector<std::string> lines;
  for (int row = top->first + 1; row < bottom->first; ++row) {
    int first = -1, last = -1;
    for (int col = 0; col < app.Cols(); ++col) {
      // The outermost edges on the row count as the frame; one between them is part of the
      // content.
      if (app.CellAt(row, col).text != edge) continue;
      if (first < 0) first = col;
      last = col;
    }
    // A row without two edges means that the frame is only partly drawn, so the whole result is
    // given up.
    if (first < 0 || last == first) return {};
    std::string inside;
    // Starts two columns after the left edge, which skips the edge and the column of padding
    // beside it.
    for (int col = first + 2; col < last; ++col) {
      const Cell cell = app.CellAt(row, col);
      // The notes beside the items (plain gray) are left out; the italic gray lines of the
      // list itself ("(empty)", "↓ 3 more") stay.
      const bool note = cell.fg == noteColour && !cell.italic;
      // A note is replaced by spaces and not cut out, so text after it keeps its column; notes at
      // the end are trimmed below.
      inside += cell.text.empty() || note ? " " : cell.text;
      if (cell.width == 2) ++col;
    }
    while (!inside.empty() && inside.back() == ' ')
      inside.pop_back();
    lines.push_back(inside);
  }
  return lines;
}

std::string ReadFixture(const std::string& relToFixtures) {
  const std::string path = testenv::FixturePath(relToFixtures);
  // EXPECT and not ASSERT, which GoogleTest allows only in functions that return void.
  EXPECT_TRUE(fs::is_regular_file(path)) << "missing fixture " << relToFixtures;
  return testenv::ReadFile(path);
}

}  // namespace e2e
