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

// The clipboard programs to try for this session, in order.
std::vector<ChildSpec> readers() {
  if (!envOr("WAYLAND_DISPLAY", "").empty()) return {{"wl-paste", {"--no-newline"}}};
  return {{"xclip", {"-selection", "clipboard", "-o"}}, {"xsel", {"--clipboard", "--output"}}};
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
