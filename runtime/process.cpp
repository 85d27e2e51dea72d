#include "runtime/process.h"

#include <sys/wait.h>

#include <csignal>
#include <cstring>

namespace rt {

MaybeError WaitStatusError(int status) {
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return std::nullopt;
    return Error{"exit status " + std::to_string(WEXITSTATUS(status))};
  }
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    const char* name = sigabbrev_np(sig);
    std::string text = "killed by signal " + std::to_string(sig);
    if (name != nullptr) text += std::string(" (SIG") + name + ")";
    return Error{text};
  }
  return Error{"unexpected wait status " + std::to_string(status)};
}

// Placeholder until the process runner lands.
ProcessResult RunProcess(const ChildSpec& child, const RunOptions&) {
  return ProcessResult{"", Error{"start " + child.path + ": not implemented"}, false};
}

}  // namespace rt
