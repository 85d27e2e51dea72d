#include "tui/vesk.h"

#include "runtime/lookpath.h"
#include "runtime/path.h"
#include "runtime/process.h"
#include "runtime/text.h"
#include "tui/names.h"

namespace tui {

std::optional<std::string> FindVesk() {
  return rt::LookPath("vesk", rt::SearchPath());
}

namespace {

std::optional<rt::ProcessResult> queryVersion(const std::string& veskPath) {
  // A tool found through an empty or relative PATH entry is whatever sits in the current
  // directory: it is shown, never run.
  if (rt::IsRelativePath(veskPath)) return std::nullopt;
  // The checks wait for it at start: past its bound it is killed at once.
  return rt::RunProcess(
      rt::ChildSpec{veskPath, {"--version"}},
      rt::RunOptions{rt::Capture::standardOutput, versionQueryBound, std::chrono::milliseconds(0)});
}

}  // namespace

std::string VeskVersionAt(const std::string& veskPath) {
  const std::optional<rt::ProcessResult> run = queryVersion(veskPath);
  if (!run || run->err) return "";
  return rt::TrimSpace(run->output);
}

std::string VeskVersionDetail(const std::string& veskPath) {
  const std::optional<rt::ProcessResult> run = queryVersion(veskPath);
  if (run && run->timedOut) {
    return "(version query timed out after " +
           std::to_string(
               std::chrono::duration_cast<std::chrono::seconds>(versionQueryBound).count()) +
           " s)";
  }
  if (!run || run->err) return "";
  return rt::TrimSpace(run->output);
}

std::string getVeskVersion() {
  const std::optional<std::string> vesk = FindVesk();
  return vesk ? VeskVersionAt(*vesk) : "";
}

ValidationRun RunValidation(std::chrono::milliseconds bound) {
  const std::optional<std::string> vesk = FindVesk();
  if (!vesk) return ValidationRun{"", rt::Error{"vesk not found in PATH"}};
  // Whatever sits in the current directory under that name is not run.
  if (rt::IsRelativePath(*vesk)) {
    const std::string why =
        "vesk not run: found only relative to the current directory (" + *vesk + ")";
    return ValidationRun{why, rt::Error{why}};
  }
  rt::ProcessResult run =
      rt::RunProcess(rt::ChildSpec{*vesk, {"profile", "validate", std::string(profileName)}},
                     rt::RunOptions{rt::Capture::combined, bound});
  std::string output = rt::TrimSpace(run.output);
  // The screen shows the output, not the status; a hung tool has nothing to say, so the
  // timeout is what it shows.
  if (run.timedOut && run.err) output = run.err->message + (output.empty() ? "" : "\n" + output);
  return ValidationRun{std::move(output), std::move(run.err)};
}

}  // namespace tui
