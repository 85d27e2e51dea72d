#include "runtime/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "runtime/spawn.h"

extern char** environ;

namespace rt {
namespace {

using Clock = std::chrono::steady_clock;

// A file descriptor closed on every way out.
class Fd {
 public:
  explicit Fd(int value = -1) : fd(value) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd; }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

 private:
  int fd;
};

// Lays out the child's descriptors and signal state. Everything this process opens is
// close-on-exec, and descriptors from 3 up are closed anyway, so a child started on one
// thread never inherits a pipe that belongs to a child started on another.
void prepareChild(SpawnSetup& setup, int writeEnd, const RunOptions& options) {
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, writeEnd, STDOUT_FILENO);
  if (options.capture == Capture::Combined) {
    posix_spawn_file_actions_adddup2(&setup.actions, writeEnd, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

  // The caller's thread may block or ignore signals; the child starts clean.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  // A bounded child leads a process group of its own, so that the kill on timeout also
  // reaches whatever it started (a script's own children).
  if (options.timeout) {
    posix_spawnattr_setpgroup(&setup.attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&setup.attr, flags);
}

// Appends what can be read now; returns false at end of file or on a read error.
bool readAvailable(int fd, std::string& out) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

// Milliseconds left before the deadline (0 once passed), or -1 for no deadline.
int pollWait(const std::optional<Clock::time_point>& deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

MaybeError WaitStatusError(int status) {
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return std::nullopt;
    return Error{"exit status " + std::to_string(WEXITSTATUS(status))};
  }
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    const char* name = sigabbrev_np(sig);
    std::string text = "killed by signal " + std::to_string(sig);
    if (name != nullptr) text += std::string(" (SIG") + name + ")";
    return Error{text};
  }
  return Error{"unexpected wait status " + std::to_string(status)};
}

ProcessResult RunProcess(const ChildSpec& child, const RunOptions& options) {
  ProcessResult result;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    result.err = SystemError("start", child.path, errno);
    return result;
  }
  Fd readEnd(ends[0]);
  Fd writeEnd(ends[1]);
  // Only this side reads without blocking; the child's end stays as children expect it.
  ::fcntl(readEnd.get(), F_SETFL, ::fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);

  std::vector<char*> argv = ArgvOf(child);

  pid_t pid = 0;
  {
    SpawnSetup setup;
    prepareChild(setup, writeEnd.get(), options);
    // posix_spawn reports a failed exec as its return value: nothing runs a shell and
    // nothing searches PATH.
    const int rc =
        posix_spawn(&pid, child.path.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    if (rc != 0) {
      result.err = SystemError("start", child.path, rc);
      return result;
    }
  }
  writeEnd.reset();  // end of file comes once every writer in the child's family is done

  // The pid descriptor wakes the loop when the child itself has ended, so a grandchild
  // that keeps the pipe open cannot hold the caller. Without one (an old kernel) the loop
  // reads to end of file and then checks on the child every few milliseconds.
  Fd exitFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  std::optional<Clock::time_point> deadline;
  if (options.timeout) deadline = Clock::now() + *options.timeout;

  bool pipeOpen = true;
  int status = 0;
  for (;;) {
    pollfd fds[2] = {{pipeOpen ? readEnd.get() : -1, POLLIN, 0}, {exitFd.get(), POLLIN, 0}};
    int wait = pollWait(deadline);
    if (!pipeOpen && exitFd.get() < 0 && (wait < 0 || wait > 10)) wait = 10;
    if (::poll(fds, 2, wait) < 0 && errno != EINTR) {
      result.err = SystemError("wait", child.path, errno);
      break;
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      pipeOpen = readAvailable(readEnd.get(), result.output);
    }
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (pipeOpen) readAvailable(readEnd.get(), result.output);  // written before it ended
      break;
    }
    if (done < 0 && errno != EINTR) {
      result.err = SystemError("wait", child.path, errno);
      return result;
    }
    if (deadline && Clock::now() >= *deadline) {
      ::kill(-pid, SIGKILL);  // the child's process group: the child and what it started
      ::kill(pid, SIGKILL);
      result.timedOut = true;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
  }
  if (result.err) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return result;
  }
  if (result.timedOut) {
    result.err = Error{"timed out after " + std::to_string(options.timeout->count()) + " ms"};
    return result;
  }
  result.err = WaitStatusError(status);
  return result;
}

}  // namespace rt
