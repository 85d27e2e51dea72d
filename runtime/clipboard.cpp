#include "runtime/clipboard.h"

#include <cstdlib>
#include <vector>

#include "runtime/process.h"

namespace rt {
namespace {

std::string envOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : fallback;
}

// The clipboard programs to try for this session, in order. Inside tmux without a
// desktop clipboard program, tmux's own paste buffer is the clipboard.
std::vector<ChildSpec> readers() {
  std::vector<ChildSpec> programs;
  if (!envOr("WAYLAND_DISPLAY", "").empty()) {
    programs = {{"wl-paste", {"--no-newline"}}};
  } else {
    programs = {{"xclip", {"-selection", "clipboard", "-o"}},
                {"xsel", {"--clipboard", "--output"}}};
  }
  if (!envOr("TMUX", "").empty()) programs.push_back({"tmux", {"save-buffer", "-"}});
  return programs;
}

}  // namespace

std::optional<std::string> ReadClipboard() {
  const std::string pathList = envOr("PATH", "");
  for (ChildSpec child : readers()) {
    const std::optional<std::string> found = LookPath(child.path, pathList);
    // A program found through "." or a relative entry depends on the working directory,
    // which may be anyone's; it is not run.
    if (!found || IsRelativePath(*found)) continue;
    child.path = *found;
    ProcessResult result = RunProcess(child, {Capture::Stdout, clipboardTimeout});
    if (result.err) return std::nullopt;
    return std::move(result.output);
  }
  return std::nullopt;
}

}  // namespace rt
