#include "bench/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <sstream>

#include "runtime/utf8.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings)
    out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

PtySession::PtySession(int c, int r) : rows(r), cols(c) {
  vt = vterm_new(rows, cols);
  vterm_set_utf8(vt, 1);
  vterm_output_set_callback(vt, answer, this);
  screen = vterm_obtain_screen(vt);
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);
}

PtySession::~PtySession() {
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (master >= 0) ::close(master);
  vterm_free(vt);
}

// The emulator's answers to the program's queries go back as input.
void PtySession::answer(const char* bytes, size_t len, void* user) {
  static_cast<PtySession*>(user)->pending.append(bytes, len);
}

// The program is spawned (posix_spawn, which does not copy this process's memory) rather
// than forked: a fork copies the page tables of all the benchmark holds, profiles of
// megabytes among them, and its exec must tear them down again, which the program's time
// would count.
bool PtySession::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::string& dir) {
  std::vector<std::string> args = argv, vars = env;
  std::vector<char*> argp = pointers(args), envp = pointers(vars);
  struct winsize ws {};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128];
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
      ::ptsname_r(master, name, sizeof name) != 0 || ::ioctl(master, TIOCSWINSZ, &ws) != 0) {
    if (master >= 0) ::close(master);
    master = -1;
    return false;
  }
  // A session of its own, whose first terminal opened becomes its controlling terminal: the
  // terminal's end is opened after setsid, as standard input, output and error.
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  ::posix_spawnattr_init(&attr);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, name, O_RDWR, 0);
  ::posix_spawn_file_actions_adddup2(&actions, 0, 1);
  ::posix_spawn_file_actions_adddup2(&actions, 0, 2);
  ::posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t child = 0;
  const int failed = ::posix_spawn(&child, argp[0], &actions, &attr, argp.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  if (failed != 0) {
    ::close(master);
    master = -1;
    return false;
  }
  pid = child;
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  return true;
}

void PtySession::Type(std::string_view bytes) {
  pending.append(bytes);
}

// One round of the loop: waits up to timeoutMs for the terminal, then writes what input
// it takes and reads what output there is. False once the program's end is gone.
bool PtySession::pump(int timeoutMs) {
  if (gone || master < 0) return false;
  struct pollfd p {
    master, static_cast<short>(POLLIN | (Typing() ? POLLOUT : 0)), 0
  };
  const int ready = ::poll(&p, 1, timeoutMs);
  if (ready < 0 && errno == EINTR) return true;
  if (ready <= 0) return ready == 0;
  if ((p.revents & POLLOUT) != 0 && Typing()) {
    const ssize_t n = ::write(master, pending.data() + sent, pending.size() - sent);
    if (n > 0) sent += static_cast<size_t>(n);
    // What is written is let go of only now and then, so that megabytes queued cost
    // time in their length, not in its square.
    if (sent == pending.size() || sent > pending.size() / 2) {
      pending.erase(0, sent);
      sent = 0;
    }
  }
  if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    char buf[65536];
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      vterm_input_write(vt, buf, static_cast<size_t>(n));
      vterm_screen_flush_damage(screen);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      gone = true;  // EIO once the program and its children have let go of the terminal
      return false;
    }
  }
  return true;
}

bool PtySession::WaitUntil(const std::function<bool()>& done, std::chrono::microseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    if (!pump(static_cast<int>(left.count()))) return done();
  }
}

std::string PtySession::Row(int row) const {
  std::string text;
  for (int col = 0; col < cols; ++col) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
    if (cell.chars[0] == 0) text += ' ';
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
      rt::AppendUtf8(text, cell.chars[i]);
    if (cell.width == 2) ++col;
  }
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  return text;
}

bool PtySession::Shows(std::string_view text) const {
  for (int row = 0; row < rows; ++row) {
    if (Row(row).find(text) != std::string::npos) return true;
  }
  return false;
}

std::string PtySession::Dump() const {
  std::ostringstream out;
  for (int row = 0; row < rows; ++row)
    out << Row(row) << "\n";
  return out.str();
}

struct rusage PtySession::Stop() {
  struct rusage usage {};
  if (pid <= 0) return usage;
  ::kill(pid, SIGTERM);
  pending.clear();
  sent = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  int status = 0;
  for (;;) {
    if (!pump(10)) ::usleep(1000);
    const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      break;
    }
  }
  pid = 0;
  return usage;
}

}  // namespace bench
