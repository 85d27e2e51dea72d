#include "runtime/internal/clipboard.h"

#include <vector>

#include "runtime/lookpath.h"
#include "runtime/path.h"
#include "runtime/process.h"

namespace rt {
namespace {

// The clipboard programs to try for this session, in order. Inside tmux without a
// desktop clipboard program, tmux's own paste buffer is the clipboard.
std::vector<ChildSpec> readers() {
  std::vector<ChildSpec> programs;
  if (!GetEnv("WAYLAND_DISPLAY").value_or("").empty()) {
    programs = {{"wl-paste", {"--no-newline"}}};
  } else {
    programs = {{"xclip", {"-selection", "clipboard", "-o"}},
                {"xsel", {"--clipboard", "--output"}}};
  }
  if (!GetEnv("TMUX").value_or("").empty()) programs.push_back({"tmux", {"save-buffer", "-"}});
  return programs;
}

}  // namespace

std::optional<std::string> ReadClipboard() {
  const std::string pathList = SearchPath();
  for (ChildSpec child : readers()) {
    const std::optional<std::string> found = LookPath(child.path, pathList);
    // A program found through "." or a relative entry depends on the working directory,
    // which may be anyone's; it is not run.
    if (!found || IsRelativePath(*found)) continue;
    child.path = *found;
    // A paste waits for it: past its bound it is killed at once.
    ProcessResult result = RunProcess(
        child, {Capture::standardOutput, clipboardTimeout, std::chrono::milliseconds(0)});
    if (result.err) return std::nullopt;
    if (result.cut) result.output.resize(maxOutputBytes);  // the note is no clipboard text
    return std::move(result.output);
  }
  return std::nullopt;
}

}  // namespace rt
