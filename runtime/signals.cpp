#include "runtime/signals.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace rt {
namespace {

std::atomic<int> wakeTarget{-1};
std::atomic<unsigned> pending{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free);

struct Watched {
  int sig;
  SignalNeed need;
};
constexpr Watched watched[] = {
    {SIGINT, signalStop},     {SIGTERM, signalStop},     {SIGHUP, signalStop},
    {SIGWINCH, signalResize}, {SIGCONT, signalContinue}, {SIGTSTP, signalSuspend},
};
constexpr int watchedCount = sizeof(watched) / sizeof(watched[0]);
struct sigaction previous[watchedCount];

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
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  ::sigaction(sig, &action, nullptr);
}

}  // namespace

SignalWatch::SignalWatch(int wakeFd) {
  pending.store(0);
  wakeTarget.store(wakeFd);
  struct sigaction action {};
  action.sa_handler = onSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < watchedCount; ++i)
    ::sigaction(watched[i].sig, &action, &previous[i]);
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

void SignalWatch::StopHere() {
  setHandler(SIGTSTP, SIG_DFL);
  ::raise(SIGTSTP);
  setHandler(SIGTSTP, onSignal);
}

}  // namespace rt
