// What the two ways of starting a child share: posix_spawn's setup objects and the
// argument vector.
#pragma once

#include <spawn.h>

#include <string>
#include <vector>

#include "runtime/process.h"

namespace rt {

/// posix_spawn's attribute and file action objects, destroyed on every way out.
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

/// The child's argv: its path as the program name, then its arguments, then null. The
/// pointers are into child, which must outlive the vector.
inline std::vector<char*> ArgvOf(const ChildSpec& child) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(child.path.c_str()));
  for (const std::string& arg : child.args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

}  // namespace rt
