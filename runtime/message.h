// The vocabulary between models and the runtime: Messages, Commands and the runtime's own
// Messages.
#pragma once

#include <any>
#include <chrono>
#include <functional>
#include <string>

#include "runtime/error.h"
#include "runtime/key.h"
#include "runtime/process.h"

namespace rt {

/// Any value delivered to a model's Update; told apart by its type.
using Msg = std::any;

/// A deferred action that yields exactly one Msg, run off the UI thread.
/// An empty Cmd is "no command".
using Cmd = std::function<Msg()>;

/// A Command that only yields msg once delay has passed (at once for no delay). The loop
/// keeps it as a deadline of its own instead of running it, so a timer costs no thread and
/// never waits behind other work; called directly, it sleeps.
struct Tick {
  std::chrono::milliseconds delay{0};
  Msg msg;
  Msg operator()() const;
};

/// A Command that yields msg after delay, kept by the loop (see Tick).
Cmd TickCmd(std::chrono::milliseconds delay, Msg msg);

/// A Command whose work waits on child processes (a tool, a clipboard program). The loop
/// runs it on workers of their own, so that however many of them hang, no other Command
/// (a write above all) waits behind them; called directly, it runs the work.
struct ChildWork {
  std::function<Msg()> work;
  Msg operator()() const { return work(); }
};

/// A Command that runs work as ChildWork.
Cmd ChildCmd(std::function<Msg()> work);

/// The Msg of a Command that threw, unless it says otherwise (OnThrowCmd): the exception's
/// text.
struct CommandFailedMsg {
  Error err;
};

/// cmd, except that when it throws it yields failed(the exception's text) instead of
/// CommandFailedMsg; a ChildCmd stays one.
Cmd OnThrowCmd(Cmd cmd, std::function<Msg(Error)> failed);

/// The exception being handled (call it in a catch block) as the text a user reads:
/// "cannot allocate memory" for std::bad_alloc, the system's reason for a
/// std::system_error, what() for any other std::exception, "unknown failure" otherwise.
Error CaughtError();

/// The Msg as a T, or null when it holds another type.
template <class T>
const T* MsgAs(const Msg& msg) {
  return std::any_cast<T>(&msg);
}

/// One key press: "q", " ", "enter", "ctrl+c", "alt+q" (runtime/key); the unnamed key
/// (KeyCode::none, named "") for a key the decoder has no name for.
struct KeyEvent {
  Key key;
};

/// A bracketed paste, whole: the bytes the terminal sent between its start and end
/// markers, never read as keys. Of a long paste only the first bytes are kept (the key
/// decoder's pasteLimit); cut tells that more came and was dropped.
struct PasteEvent {
  std::string text;
  bool cut = false;
};

/// The terminal's size in cells.
struct ResizeEvent {
  int width = 0;
  int height = 0;
};

/// The Msg of QuitCmd: the loop ends after the current update; Update never sees it.
struct QuitMsg {};

/// A Command whose Msg ends the loop.
Cmd QuitCmd();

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
