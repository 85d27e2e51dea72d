// The signals a run listens for, recorded by their handlers and read by the loop through a
// wake-up descriptor.
#pragma once

namespace rt {

/// What the signals received since the last look ask of the loop.
enum SignalNeed : unsigned {
  signalStop = 1,      // interrupt, termination or hang-up: end the run
  signalResize = 2,    // the terminal's size changed
  signalContinue = 4,  // the process was continued after a stop
  signalSuspend = 8,   // a stop was asked for from outside
};

/// Handlers for SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGCONT and SIGTSTP while it lives; the
/// previous handlers come back when it goes. Only one may live at a time.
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
  /// "ignore", so a child started meanwhile still gets them with their default effect.
  void SetQuiet(bool quiet);

  /// Stops the process as a stop request would by default; returns once it is continued.
  void StopHere();
};

}  // namespace rt
