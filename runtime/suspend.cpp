/*
 * Wraps each request to give up the terminal in a zero-delay tick, whose message the loop acts on.
 */
#include "runtime/suspend.h"

#include <chrono>
#include <utility>

namespace rt {

Cmd SuspendCmd() {
  return TickCmd(std::chrono::milliseconds(0), SuspendMsg{});
}

Cmd SuspendAndRun(ChildSpec child, ExecCallback done) {
  return TickCmd(std::chrono::milliseconds(0), ExecRequestMsg{std::move(child), std::move(done)});
}

}  // namespace rt
