/*
 * Spawns a child on the given descriptors with a reset signal state, then blocks until it ends and
 * turns its wait status into the result.
 */
#include "runtime/internal/handover.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <vector>

#include "runtime/internal/signals.h"
#include "runtime/internal/spawn.h"

extern char** environ;

namespace rt {

MaybeError RunHandedOver(const ChildSpec& child, int inFd, int outFd) {
  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(&setup.actions, inFd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, outFd, STDOUT_FILENO);

  // The child starts with every signal unblocked and at its default, but for those this
  // process was started with ignored.
  sigset_t none;
  sigemptyset(&none);
  const sigset_t defaults = ChildDefaultSignals();
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  // The mask and default set above take effect only with these flags.
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv = ArgvOf(child);

  pid_t pid = 0;
  const int rc =
      posix_spawn(&pid, child.path.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  // posix_spawn returns the error number rather than setting errno, so rc is what gets reported.
  if (rc != 0) return SystemError("start", child.path, rc);

  int status = 0;
  // A signal handled meanwhile can interrupt the wait; without the retry this would return before
  // the child ended.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return SystemError("wait", child.path, errno);
  }
  return WaitStatusError(status);
}

}  // namespace rt
