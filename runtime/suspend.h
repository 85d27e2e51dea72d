// The Commands that give the terminal up: to a child in the foreground, with the request
// the loop carries out for it, or for a stop (ctrl+z).
#pragma once

#include <functional>

#include "runtime/error.h"
#include "runtime/message.h"
#include "runtime/process.h"

namespace rt {

/// The Msg of SuspendCmd: the loop gives the terminal back as for SuspendAndRun, stops the
/// process group as a terminal's stop key would, and once continued takes the terminal
/// back and draws afresh (with a fresh size); Update never sees it.
struct SuspendMsg {};

/// A Command whose Msg suspends the run (the ctrl+z of full-screen programs).
Cmd SuspendCmd();

/// Turns the outcome of a SuspendAndRun child into the program's Msg.
using ExecCallback = std::function<Msg(MaybeError)>;

/// The request that SuspendAndRun's Command yields. The runtime carries it out on the UI
/// thread (terminal released, child run on it, terminal taken back), then hands this Msg
/// to Update (nothing recognises it) and after it the callback's Msg.
struct ExecRequestMsg {
  ChildSpec child;
  ExecCallback done;
};

/// A Command that hands the terminal to child until it exits.
Cmd SuspendAndRun(ChildSpec child, ExecCallback done);

}  // namespace rt
