// Where the program keeps files of its own (backups, the draft), as the XDG base
// directories place them.
#pragma once

#include <string>
#include <string_view>

namespace tui {

/// $XDG_STATE_HOME/vesk-tui when XDG_STATE_HOME is an absolute path, else
/// $HOME/.local/state/vesk-tui; "" when neither names a folder (no home directory).
std::string StateDir();

/// The path of name in StateDir(); "" when there is no such folder.
std::string InStateDir(std::string_view name);

}  // namespace tui
