#include "tui/state.h"

#include "runtime/path.h"
#include "tui/names.h"

namespace tui {

std::string StateDir() {
  // A relative value is to be ignored, as the XDG base directories ask: it would name a
  // different folder from each working directory.
  const std::string state = rt::GetEnv("XDG_STATE_HOME").value_or("");
  if (state.starts_with('/')) return rt::JoinPath({state, stateDirName});
  const std::string home = rt::HomeDir();
  if (home.empty()) return "";
  return rt::JoinPath({home, ".local", "state", stateDirName});
}

std::string InStateDir(std::string_view name) {
  const std::string dir = StateDir();
  if (dir.empty()) return "";
  return rt::JoinPath({dir, name});
}

}  // namespace tui
