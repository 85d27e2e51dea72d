#include "runtime/message.h"

namespace rt {

Cmd QuitCmd() {
  return [] { return Msg(QuitMsg{}); };
}

Cmd SuspendAndRun(ChildSpec child, ExecCallback done) {
  return [child = std::move(child), done = std::move(done)] {
    return Msg(ExecRequestMsg{child, done});
  };
}

}  // namespace rt
