#include "runtime/handover.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <vector>

extern char** environ;

namespace rt {
namespace {

// posix_spawn's attribute and file action objects, destroyed on every way out.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

MaybeError RunHandedOver(const ChildSpec& child, int inFd, int outFd) {
  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(&setup.actions, inFd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, outFd, STDOUT_FILENO);

  // The child starts with every signal unblocked and the ones this process catches or may
  // ignore back at their defaults.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig :
       {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH, SIGCONT, SIGPIPE}) {
    sigaddset(&defaults, sig);
  }
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(child.path.c_str()));
  for (const std::string& arg : child.args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int rc =
      posix_spawn(&pid, child.path.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  if (rc != 0) return SystemError("start", child.path, rc);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return SystemError("wait", child.path, errno);
  }
  return WaitStatusError(status);
}

}  // namespace rt
