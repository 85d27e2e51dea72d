#include "runtime/internal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "runtime/process.h"

namespace rt {
namespace {

constexpr const char* altEnter = "\x1b[?1049h";
constexpr const char* altLeave = "\x1b[?1049l";
constexpr const char* clearScreen = "\x1b[H\x1b[2J";
constexpr const char* cursorHide = "\x1b[?25l";
constexpr const char* cursorShow = "\x1b[?25h";
constexpr const char* resetAttrs = "\x1b[0m";
// Reports the program does not ask for, which whatever ran before (or during a hand-over)
// may have left on: every mouse reporting mode and encoding, and the keypad's application
// mode.
constexpr const char* reportsOff =
    "\x1b[?9l\x1b[?1000l\x1b[?1001l\x1b[?1002l\x1b[?1003l\x1b[?1005l\x1b[?1006l\x1b[?1015l"
    "\x1b>";
// Bracketed paste, on while the program holds the terminal: a paste then arrives marked,
// and none of its bytes can be read as a key.
constexpr const char* pasteOn = "\x1b[?2004h";
constexpr const char* pasteOff = "\x1b[?2004l";
// Line wrapping, off while the program holds the terminal: a character that the terminal
// shows wider than the program counted it can then push no cell onto the next row, however
// near the last column it stands.
constexpr const char* wrapOff = "\x1b[?7l";
constexpr const char* wrapOn = "\x1b[?7h";

// What another program on the terminal may have left set that changes where text lands,
// how it is written or what the keys send: a soft reset for all it covers, then each of
// those modes by name for terminals that do not know the soft reset: replace rather than
// insert, absolute cursor positions, normal cursor keys, no left and right margins, the
// whole screen as the scroll region, line wrapping on (the usual default, which a soft
// reset turns off on some terminals) and the ordinary character set.
constexpr const char* modesReset =
    "\x1b[!p\x1b[4l\x1b[?6l\x1b[?1l\x1b[?69l\x1b[r\x1b[?7h\x1b(B\x0f";

int sysOpen(const char* path, int flags) {
  return ::open(path, flags);
}
int sysGetWinSize(int fd, struct winsize* size) {
  return ::ioctl(fd, TIOCGWINSZ, size);
}

// What a fatal signal needs to put the terminal back: filled in before it is armed and read
// only by the handler, which makes async-signal-safe calls alone.
struct FatalRestore {
  std::atomic<bool> armed{false};
  int inFd = -1;
  int outFd = -1;
  struct termios mode {};
  char bytes[64] = {};
  size_t len = 0;
};
FatalRestore fatal;
static_assert(std::atomic<bool>::is_always_lock_free);

// Every signal whose default ends the process, but for those the loop ends the run on
// (signals.h) and SIGKILL, which cannot be caught. A signal found ignored stays ignored, but
// the faults, which come first: a real fault is never ignored (the system ends the process
// at once, terminal and all), so they are caught even when ignored, and the handler then
// lets only one sent by another process go by.
constexpr int fatalSignals[] = {SIGSEGV, SIGABRT,   SIGBUS,  SIGFPE,   SIGILL,  SIGQUIT,
                                SIGUSR1, SIGUSR2,   SIGALRM, SIGXCPU,  SIGTRAP, SIGSYS,
                                SIGPROF, SIGVTALRM, SIGPWR,  SIGSTKFLT};
constexpr int faultCount = 5;
constexpr int fatalCount = sizeof(fatalSignals) / sizeof(fatalSignals[0]);
struct sigaction fatalPrevious[fatalCount];
bool fatalCaught[fatalCount];   // false for a signal left ignored, which ends nothing
bool fatalIgnored[fatalCount];  // found ignored: one sent from outside does nothing
int fatalInstalls = 0;          // Terminals holding the handlers; changed on the UI thread only

// True when the signal came from another process by kill or the like (not from a fault, nor
// from this process's own abort or raise).
bool sentFromOutside(const siginfo_t* info) {
  return info != nullptr && info->si_code <= 0 && info->si_pid != ::getpid();
}

void onFatalSignal(int sig, siginfo_t* info, void*) {
  for (int i = 0; i < fatalCount; ++i) {
    if (fatalSignals[i] == sig && fatalIgnored[i] && sentFromOutside(info)) return;
  }
  TerminateRunningChildren();
  if (fatal.armed.exchange(false)) {
    size_t done = 0;
    while (done < fatal.len) {
      const ssize_t n = ::write(fatal.outFd, fatal.bytes + done, fatal.len - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno != EINTR) {
        break;
      }
    }
    ::tcsetattr(fatal.inFd, TCSANOW, &fatal.mode);
  }
  // Hand the signal on as if this handler had never been there (the default action unless
  // someone else had one), so the process still dies of it.
  for (int i = 0; i < fatalCount; ++i) {
    if (fatalSignals[i] != sig) continue;
    struct sigaction previous = fatalPrevious[i];
    if (previous.sa_handler == SIG_IGN) previous.sa_handler = SIG_DFL;
    ::sigaction(sig, &previous, nullptr);
  }
  ::raise(sig);
}

void installFatalHandlers() {
  if (fatalInstalls++ != 0) return;
  struct sigaction action {};
  action.sa_sigaction = onFatalSignal;
  action.sa_flags = SA_ONSTACK | SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < fatalCount; ++i) {
    ::sigaction(fatalSignals[i], nullptr, &fatalPrevious[i]);
    fatalIgnored[i] = fatalPrevious[i].sa_handler == SIG_IGN;
    fatalCaught[i] = i < faultCount || !fatalIgnored[i];
    if (fatalCaught[i]) ::sigaction(fatalSignals[i], &action, nullptr);
  }
}

void removeFatalHandlers() {
  fatal.armed.store(false);
  if (--fatalInstalls != 0) return;
  for (int i = 0; i < fatalCount; ++i) {
    if (fatalCaught[i]) ::sigaction(fatalSignals[i], &fatalPrevious[i], nullptr);
  }
}

}  // namespace

const TerminalSys& SystemTerminalSys() {
  static const TerminalSys real{sysOpen,     ::isatty,      ::tcgetattr,
                                ::tcsetattr, sysGetWinSize, ::write};
  return real;
}

struct termios RawMode(const struct termios& from) {
  struct termios raw = from;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  // Frames move the cursor by absolute positions and never send a line feed, so output
  // needs no post-processing.
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

Result<std::unique_ptr<Terminal>> Terminal::Open(const TerminalConfig& config) {
  std::unique_ptr<Terminal> t(new Terminal());
  t->sys = config.sys != nullptr ? config.sys : &SystemTerminalSys();
  t->altScreen = config.altScreen;
  std::string inName = "standard input";
  if (config.inputFd >= 0) {
    t->inFd = config.inputFd;
  } else if (t->sys->isatty(STDIN_FILENO) == 1) {
    t->inFd = STDIN_FILENO;
  } else {
    inName = "/dev/tty";
    t->ownedIn = Fd(t->sys->open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!t->ownedIn) return SystemError("open", "/dev/tty", errno);
    t->inFd = t->ownedIn.Get();
  }
  t->outFd = config.outputFd >= 0 ? config.outputFd : STDOUT_FILENO;
  t->outIsTerminal = t->sys->isatty(t->outFd) == 1;

  if (t->sys->tcgetattr(t->inFd, &t->original) != 0) {
    return Error{"raw mode on " + inName + ": " + ErrnoText(errno)};
  }
  const struct termios raw = RawMode(t->original);
  if (t->sys->tcsetattr(t->inFd, TCSANOW, &raw) != 0) {
    return Error{"raw mode on " + inName + ": " + ErrnoText(errno)};
  }
  t->held = true;
  installFatalHandlers();
  t->fatalHandlers = true;
  t->armFatalRestore();
  (void)t->Write(t->enterBytes());
  return t;
}

Terminal::~Terminal() {
  (void)Release();
  if (fatalHandlers) removeFatalHandlers();
}

TermSize Terminal::Size() const {
  struct winsize ws {};
  const int fd = outIsTerminal ? outFd : inFd;
  if (sys->getWinSize(fd, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return TermSize{};
  return TermSize{ws.ws_col, ws.ws_row};
}

MaybeError Terminal::Write(std::string_view bytes) const {
  while (!bytes.empty()) {
    const ssize_t n = sys->write(outFd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd p {
        outFd, POLLOUT, 0
      };
      ::poll(&p, 1, 100);
    } else {
      return Error{"write terminal: " + ErrnoText(n < 0 ? errno : EIO)};
    }
  }
  return std::nullopt;
}

std::string Terminal::enterBytes() const {
  std::string bytes;
  if (altScreen) bytes += altEnter;
  bytes += reportsOff;
  bytes += pasteOn;
  bytes += wrapOff;
  bytes += resetAttrs;
  bytes += clearScreen;
  bytes += cursorHide;
  return bytes;
}

std::string Terminal::leaveBytes() const {
  std::string bytes = wrapOn;
  bytes += pasteOff;
  bytes += resetAttrs;
  bytes += cursorShow;
  if (altScreen) bytes += altLeave;
  return bytes;
}

void Terminal::armFatalRestore() {
  fatal.armed.store(false);
  const std::string bytes = leaveBytes();
  std::memcpy(fatal.bytes, bytes.data(), bytes.size());
  fatal.len = bytes.size();
  fatal.inFd = inFd;
  fatal.outFd = outFd;
  fatal.mode = original;
  fatal.armed.store(true);
}

MaybeError Terminal::Release() {
  if (!held) return std::nullopt;
  held = false;
  fatal.armed.store(false);
  MaybeError err = Write(leaveBytes());
  if (sys->tcsetattr(inFd, TCSADRAIN, &original) != 0) {
    err = Error{"restore terminal mode: " + ErrnoText(errno)};
  }
  return err;
}

MaybeError Terminal::TakeBack() {
  std::string bytes;
  // Still held means the process was stopped and continued from outside: whatever ran
  // meanwhile may have left the alternate screen or stayed on it, so leave it first and
  // enter it afresh, which also keeps the main screen's saved cursor.
  if (held && altScreen) bytes += altLeave;
  bytes += modesReset;
  const struct termios raw = RawMode(original);
  if (sys->tcsetattr(inFd, TCSANOW, &raw) != 0) {
    return Error{"raw mode: " + ErrnoText(errno)};
  }
  held = true;
  armFatalRestore();
  bytes += enterBytes();
  return Write(bytes);
}

}  // namespace rt
