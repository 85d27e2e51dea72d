// The Command that hands the terminal to a child in the foreground, and the request the
// loop carries out for it.
#pragma once

#include <functional>

#include "runtime/error.h"
#include "runtime/message.h"
#include "runtime/process.h"

namespace rt {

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
