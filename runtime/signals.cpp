#include "runtime/internal/signals.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace rt {
namespace {

std::atomic<int> wakeTarget{-1};
std::atomic<unsigned> pending{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free);

// The signals the process was started with ignored. Read while the program's static objects
// are built, before main runs and makes choices of its own (it ignores SIGPIPE and SIGXFSZ
// for itself, and its children must not inherit that).
struct StartIgnored {
  sigset_t set;
  StartIgnored() {
    sigemptyset(&set);
    for (int sig = 1; sig < NSIG; ++sig) {
      struct sigaction now {};
      if (::sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) sigaddset(&set, sig);
    }
  }
};
const StartIgnored startIgnored;

struct Watched {
  int sig;
  SignalNeed need;
  bool keepsIgnore;  // one found ignored is left so: else it would end or stop the run
};
constexpr Watched watched[] = {
    {SIGINT, signalStop, true},       {SIGTERM, signalStop, true},
    {SIGHUP, signalStop, true},       {SIGWINCH, signalResize, false},
    {SIGCONT, signalContinue, false}, {SIGTSTP, signalSuspend, true},
};
constexpr int watchedCount = sizeof(watched) / sizeof(watched[0]);
struct sigaction previous[watchedCount];
bool leftIgnored[watchedCount];  // found ignored and left so: no handler is ever installed

void onSignal(int sig) {
  const int savedErrno = errno;
  for (const Watched& w : watched) {
    if (w.sig == sig) pending.fetch_or(w.need);
  }
  const int fd = wakeTarget.load();
  if (fd >= 0) {
    const char byte = 's';
    (void)!::write(fd, &byte, 1);  // a full pipe already holds a wake-up
  }
  errno = savedErrno;
}

void doNothing(int) {}

void setHandler(int sig, void (*handler)(int)) {
  for (int i = 0; i < watchedCount; ++i) {
    if (watched[i].sig == sig && leftIgnored[i]) return;
  }
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  ::sigaction(sig, &action, nullptr);
}

}  // namespace

bool IgnoredAtStart(int sig) {
  return sigismember(&startIgnored.set, sig) == 1;
}

sigset_t ChildDefaultSignals() {
  sigset_t defaults;
  sigfillset(&defaults);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGCHLD && IgnoredAtStart(sig)) sigdelset(&defaults, sig);
  }
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  return defaults;
}

SignalWatch::SignalWatch(int wakeFd) {
  pending.store(0);
  wakeTarget.store(wakeFd);
  struct sigaction action {};
  action.sa_handler = onSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < watchedCount; ++i) {
    ::sigaction(watched[i].sig, nullptr, &previous[i]);
    leftIgnored[i] = watched[i].keepsIgnore && previous[i].sa_handler == SIG_IGN;
    if (!leftIgnored[i]) ::sigaction(watched[i].sig, &action, nullptr);
  }
}

SignalWatch::~SignalWatch() {
  for (int i = 0; i < watchedCount; ++i)
    ::sigaction(watched[i].sig, &previous[i], nullptr);
  wakeTarget.store(-1);
}

unsigned SignalWatch::TakePending() {
  return pending.exchange(0);
}

void SignalWatch::SetQuiet(bool quiet) {
  setHandler(SIGINT, quiet ? doNothing : onSignal);
  setHandler(SIGTERM, quiet ? doNothing : onSignal);
  setHandler(SIGTSTP, quiet ? SIG_DFL : onSignal);
}

void SignalWatch::StopHere(bool wholeGroup) {
  setHandler(SIGTSTP, SIG_DFL);
  if (wholeGroup) {
    ::kill(0, SIGTSTP);
  } else {
    ::raise(SIGTSTP);
  }
  setHandler(SIGTSTP, onSignal);
}

}  // namespace rt
