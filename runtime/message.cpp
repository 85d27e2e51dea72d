#include "runtime/message.h"

#include <thread>

namespace rt {

Msg Tick::operator()() const {
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  return msg;
}

Cmd TickCmd(std::chrono::milliseconds delay, Msg msg) {
  return Tick{delay, std::move(msg)};
}

Cmd QuitCmd() {
  return TickCmd(std::chrono::milliseconds(0), QuitMsg{});
}

Cmd SuspendAndRun(ChildSpec child, ExecCallback done) {
  return TickCmd(std::chrono::milliseconds(0), ExecRequestMsg{std::move(child), std::move(done)});
}

}  // namespace rt
