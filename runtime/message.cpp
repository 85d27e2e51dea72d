/*
 * Builds Commands whose stored callable type, Tick or ChildWork, tells the loop how to carry them
 * out, and turns a caught exception into an Error.
 */
#include "runtime/message.h"

#include <cerrno>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

namespace rt {

Msg Tick::operator()() const {
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  return msg;
}

Cmd TickCmd(std::chrono::milliseconds delay, Msg msg) {
  return Tick{delay, std::move(msg)};
}

Cmd ChildCmd(std::function<Msg()> work) {
  return ChildWork{std::move(work)};
}

Cmd OnThrowCmd(Cmd cmd, std::function<Msg(Error)> failed) {
  // An empty Cmd must stay empty: wrapped, it would pass for work and throw when called.
  if (!cmd) return cmd;
  // Asked before cmd is moved away; the lambda's own type would hide the ChildWork from the loop.
  const bool child = cmd.target<ChildWork>() != nullptr;
  auto guarded = [cmd = std::move(cmd), failed = std::move(failed)]() -> Msg {
    try {
      return cmd();
    } catch (...) {
      return failed(CaughtError());
    }
  };
  if (child) return ChildCmd(std::move(guarded));
  return guarded;
}

Error CaughtError() {
  try {
    // Rethrows the exception being handled to sort it by type; with none, the program terminates.
    throw;
  } catch (const std::bad_alloc&) {
    return Error{ErrnoText(ENOMEM)};
  } catch (const std::system_error& e) {
    const std::error_code& code = e.code();
    // Codes of other categories are not errno values, so those errors keep what().
    if (code.category() == std::generic_category() || code.category() == std::system_category()) {
      return Error{ErrnoText(code.value())};
    }
    return Error{e.what()};
  } catch (const std::exception& e) {
    return Error{e.what()};
  } catch (...) {
    return Error{"unknown failure"};
  }
}

Cmd QuitCmd() {
  return TickCmd(std::chrono::milliseconds(0), QuitMsg{});
}

Cmd SuspendCmd() {
  return TickCmd(std::chrono::milliseconds(0), SuspendMsg{});
}

Cmd SuspendAndRun(ChildSpec child, ExecCallback done) {
  return TickCmd(std::chrono::milliseconds(0), ExecRequestMsg{std::move(child), std::move(done)});
}

}  // namespace rt
