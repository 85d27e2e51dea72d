// Reading the system clipboard through the session's clipboard program.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace rt {

/// How long a clipboard program may take before it is given up on.
inline constexpr std::chrono::milliseconds clipboardTimeout{2000};

/// The clipboard's text (at most its first maxOutputBytes), or none when no clipboard
/// program could read it. Under Wayland
/// (WAYLAND_DISPLAY set) reads with "wl-paste --no-newline", otherwise with the first of
/// "xclip -selection clipboard -o" and "xsel --clipboard --output" found on PATH; inside
/// tmux (TMUX set) when none of those is found, with "tmux save-buffer -". The program
/// runs as RunProcess runs a child (its own session, standard input from /dev/null) and is
/// killed after clipboardTimeout; one found only
/// through a relative PATH entry is not run. Call it off the UI thread.
std::optional<std::string> ReadClipboard();

}  // namespace rt
