// Reading the system clipboard through the session's clipboard program.
#pragma once

#include <optional>
#include <string>

namespace rt {

/// The clipboard's text, or none when no clipboard program could read it. Runs a child
/// process with a time bound; call it off the UI thread.
std::optional<std::string> ReadClipboard();

}  // namespace rt
