// The signals a run listens for, recorded by their handlers and read by the loop through a
// wake-up descriptor.
#pragma once

#include <csignal>

namespace rt {

/// True when sig was ignored when this process started (as a shell's `trap ''` or nohup
/// leaves it), whatever the process has done with it since.
bool IgnoredAtStart(int sig);

/// The signals a child gets at their default: every one but SIGKILL and SIGSTOP, less those
/// this process was started with ignored, which its children keep ignored as it does (what
/// runs under nohup launches what survives the hang-up too). SIGCHLD is always among them:
/// left ignored, the system would discard the exit statuses of the child's own children.
sigset_t ChildDefaultSignals();

/// What the signals received since the last look ask of the loop.
enum SignalNeed : unsigned {
  signalStop = 1,      // interrupt, termination or hang-up: end the run
  signalResize = 2,    // the terminal's size changed
  signalContinue = 4,  // the process was continued after a stop
  signalSuspend = 8,   // a stop was asked for from outside
};

/// Handlers for SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGCONT and SIGTSTP while it lives; the
/// previous handlers come back when it goes. Only one may live at a time. Of the four that
/// would end or stop the run, one found ignored is left ignored: it does nothing, as the
/// parent asked. SIGWINCH and SIGCONT, which do nothing by default, are watched anyway.
class SignalWatch {
 public:
  /// Installs the handlers; each records its need and writes one byte to wakeFd.
  explicit SignalWatch(int wakeFd);
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;
  ~SignalWatch();

  /// The needs recorded since the last call (a mask of SignalNeed), cleared.
  unsigned TakePending();

  /// While quiet, interrupt and termination do nothing and a stop request stops the process
  /// at once (its default). Interrupt and termination get a handler that does nothing, not
  /// "ignore", so a child started meanwhile still gets them with their default effect; one
  /// found ignored stays ignored, and so reaches the child ignored.
  void SetQuiet(bool quiet);

  /// Stops the process (its whole process group when wholeGroup, as the terminal's stop key
  /// does) as a stop request would by default; returns once it is continued.
  void StopHere(bool wholeGroup = false);
};

}  // namespace rt
