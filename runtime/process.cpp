#include "runtime/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include "runtime/fd.h"
#include "runtime/internal/spawn.h"

extern char** environ;

namespace rt {
namespace {

using Clock = std::chrono::steady_clock;

// The process groups of the children being waited for, 0 in a free slot. A table of
// atomics rather than a locked set, so that a signal handler may read it. More slots than
// children can run at once: one for each worker thread and a few for the UI thread.
std::array<std::atomic<pid_t>, 256> runningGroups{};
// For each slot: its child has ended and its output is closed, but the end of the program
// holds it unreaped (EndRunningChildren).
std::array<std::atomic<bool>, 256> groupDone{};
static_assert(std::atomic<pid_t>::is_always_lock_free);

// Set for good once the program ends its children; then released once they are killed.
std::atomic<bool> ending{false};
// Children being started and not yet recorded: the end of the program waits for them, so
// that none is started unseen just as the others are sent SIGTERM.
std::atomic<int> starting{0};
std::atomic<bool> endReleased{false};

// A slot index that is no slot.
constexpr size_t noSlot = runningGroups.size();

// Records group as running; the slot it took, or noSlot when the table is full.
size_t trackGroup(pid_t group) {
  for (size_t i = 0; i < runningGroups.size(); ++i) {
    pid_t free = 0;
    if (runningGroups[i].compare_exchange_strong(free, group)) return i;
  }
  return noSlot;
}

// A running child's process group, recorded while it lives. Forgotten before the child
// is reaped: until then its id cannot be given to another process or group.
class TrackedGroup {
 public:
  explicit TrackedGroup(pid_t group) : slot(trackGroup(group)) {}
  ~TrackedGroup() { Forget(); }
  TrackedGroup(const TrackedGroup&) = delete;
  TrackedGroup& operator=(const TrackedGroup&) = delete;
  // The child has ended: while the program ends its children, the group is held (and the
  // child left unreaped) until they have been sent SIGKILL.
  void Forget() {
    if (slot == noSlot) return;
    if (ending.load()) {
      groupDone[slot].store(true);
      endReleased.wait(false);
    }
    groupDone[slot].store(false);
    runningGroups[slot].store(0);
    slot = noSlot;
  }

 private:
  size_t slot;  // noSlot when the group is not recorded
};

// Lays out the child's descriptors and signal state. Everything this process opens is
// close-on-exec, and descriptors from 3 up are closed anyway, so a child started on one
// thread never inherits a pipe that belongs to a child started on another.
void prepareChild(SpawnSetup& setup, int writeEnd, const RunOptions& options) {
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, writeEnd, STDOUT_FILENO);
  if (options.capture == Capture::combined) {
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
  // The child leads a session of its own, and so a process group: a kill on timeout or at
  // the end of the program also reaches whatever it started (a script's own children), and
  // with no controlling terminal it can neither be stopped by reading the terminal nor
  // open /dev/tty to draw over the screen.
  posix_spawnattr_setflags(&setup.attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
}

// Appends what can be read now, up to maxOutputBytes in all; reads and drops the rest,
// so that the child is never held up by a full pipe. Returns false at end of file or on a
// read error.
bool readAvailable(int fd, std::string& out, bool& cut) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      const size_t room = maxOutputBytes - std::min(out.size(), maxOutputBytes);
      out.append(buf, std::min(room, static_cast<size_t>(n)));
      if (static_cast<size_t>(n) > room) cut = true;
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

// "60 s" for whole seconds, else "300 ms".
std::string durationText(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

void signalGroups(int sig) {
  for (std::atomic<pid_t>& group : runningGroups) {
    const pid_t g = group.load();
    if (g > 0) ::kill(-g, sig);
  }
}

}  // namespace

void TerminateRunningChildren() {
  // A child being started is recorded within moments: its starter holds the asynchronous
  // signals back meanwhile (StartingChild), so this never waits on its own thread but for
  // a fault, and then no longer than the bound.
  for (int waited = 0; starting.load() > 0 && waited < 200; ++waited) {
    const timespec millisecond{0, 1000 * 1000};
    ::nanosleep(&millisecond, nullptr);
  }
  signalGroups(SIGTERM);
}

void EndRunningChildren(std::chrono::milliseconds grace) {
  if (ending.exchange(true)) return;
  const Clock::time_point until = Clock::now() + grace;
  while (starting.load() > 0 && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  signalGroups(SIGTERM);
  auto allDone = [] {
    for (size_t i = 0; i < runningGroups.size(); ++i) {
      if (runningGroups[i].load() > 0 && !groupDone[i].load()) return false;
    }
    return true;
  };
  while (!allDone() && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // What ignored SIGTERM, in any group whose leader is still unreaped.
  signalGroups(SIGKILL);
  endReleased.store(true);
  endReleased.notify_all();
}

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

namespace {

// Counts a child being started until it is recorded (or not started after all). This
// thread holds back the signals that end the program meanwhile, so that a handler that
// waits for the count to fall (TerminateRunningChildren) runs on another thread; the
// faults stay deliverable, as a real fault cannot be held back.
class StartingChild {
 public:
  StartingChild() {
    sigset_t held;
    sigfillset(&held);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT})
      sigdelset(&held, fault);
    pthread_sigmask(SIG_BLOCK, &held, &before);
    starting.fetch_add(1);
  }
  ~StartingChild() { Done(); }
  StartingChild(const StartingChild&) = delete;
  StartingChild& operator=(const StartingChild&) = delete;
  void Done() {
    if (!counted) return;
    starting.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    counted = false;
  }

 private:
  bool counted = true;
  sigset_t before;
};

}  // namespace

ProcessResult RunProcess(const ChildSpec& child, const RunOptions& options) {
  ProcessResult result;
  // Counted before ending is read: the end of the program either sees this start coming
  // and waits for it to be recorded, or is seen here and nothing starts.
  StartingChild startingChild;
  if (ending.load()) {
    result.err = Error{"not started: the program is ending"};
    return result;
  }
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    result.err = SystemError("start", child.path, errno);
    return result;
  }
  Fd readEnd(ends[0]);
  Fd writeEnd(ends[1]);
  // Only this side reads without blocking; the child's end stays as children expect it.
  ::fcntl(readEnd.Get(), F_SETFL, ::fcntl(readEnd.Get(), F_GETFL) | O_NONBLOCK);

  std::vector<char*> argv = ArgvOf(child);

  pid_t pid = 0;
  {
    SpawnSetup setup;
    prepareChild(setup, writeEnd.Get(), options);
    // posix_spawn reports a failed exec as its return value: nothing runs a shell and
    // nothing searches PATH.
    const int rc =
        posix_spawn(&pid, child.path.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    if (rc != 0) {
      result.err = SystemError("start", child.path, rc);
      return result;
    }
  }
  writeEnd.Close();  // end of file comes once every writer in the child's family is done

  // The pid descriptor wakes the loop when the child itself has ended, so a grandchild
  // that keeps the pipe open cannot hold the caller. Without one (an old kernel) the loop
  // reads to end of file and then checks on the child every few milliseconds.
  Fd exitFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  std::optional<Clock::time_point> deadline;
  if (options.timeout) deadline = Clock::now() + *options.timeout;

  TrackedGroup group(pid);
  startingChild.Done();
  // Recorded only after the end of the program stopped waiting for it (a start that took
  // longer than the whole grace): the sweep has passed it by.
  if (endReleased.load()) ::kill(-pid, SIGKILL);
  bool pipeOpen = true;
  bool ended = false;
  bool waitFailed = false;
  // Once timed out: SIGTERM has gone to the group, SIGKILL follows at killAt unless the
  // child and whatever holds its output have ended by then.
  std::optional<Clock::time_point> killAt;
  for (;;) {
    pollfd fds[2] = {{pipeOpen ? readEnd.Get() : -1, POLLIN, 0},
                     {ended ? -1 : exitFd.Get(), POLLIN, 0}};
    // While the program ends its children, one that has ended waits for its family to let
    // go of the output, looking every few milliseconds for the end to be over.
    const bool endUnderway = ending.load() && !endReleased.load();
    int wait = pollWait(killAt ? killAt : deadline);
    if ((ended ? endUnderway : !pipeOpen && exitFd.Get() < 0) && (wait < 0 || wait > 10)) {
      wait = 10;
    }
    if (::poll(fds, 2, wait) < 0 && errno != EINTR) {
      result.err = SystemError("wait", child.path, errno);
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      break;
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      pipeOpen = readAvailable(readEnd.Get(), result.output, result.cut);
    }
    if (!ended) {
      // Ended, but left unreaped until its group is forgotten.
      siginfo_t info{};
      const int checked =
          ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
      if (checked == 0 && info.si_pid == pid) {
        ended = true;
        if (pipeOpen) {
          pipeOpen =
              readAvailable(readEnd.Get(), result.output, result.cut);  // written before it ended
        }
      } else if (checked < 0 && errno != EINTR) {
        result.err = SystemError("wait", child.path, errno);
        waitFailed = true;
        break;
      }
    }
    // A child that ends on its own is done, whatever it left running; one that was told to
    // end (by a timeout, or by the end of the program) is given until killAt, or until the
    // end's SIGKILL, for its family to let go of the output.
    const bool familyHeld = pipeOpen && (killAt || (ending.load() && !endReleased.load()));
    if (ended && !familyHeld) break;
    const Clock::time_point now = Clock::now();
    if (killAt && now >= *killAt) break;
    if (!killAt && deadline && now >= *deadline) {
      ::kill(-pid, SIGTERM);  // the child's process group: the child and what it started
      killAt = now + options.killGrace;
      result.timedOut = true;
    }
  }
  // The child is not reaped yet, so its group id is still its own: what ignored SIGTERM
  // ends here.
  if (killAt) ::kill(-pid, SIGKILL);
  if (killAt && !ended) ::kill(pid, SIGKILL);
  group.Forget();
  if (waitFailed) return result;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (result.cut) {
    if (!result.output.ends_with('\n')) result.output += '\n';
    result.output += outputCutNote;
  }
  if (result.err) return result;
  if (result.timedOut) {
    result.err = Error{"timed out after " + durationText(*options.timeout)};
    return result;
  }
  result.err = WaitStatusError(status);
  return result;
}

}  // namespace rt
