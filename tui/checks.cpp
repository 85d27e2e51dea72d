/*
 * Looks on this machine for what a sandboxed launch needs and reports each finding as a labelled
 * CheckResult. RunChecks calls the checks in a fixed order, and a missing thing becomes a failed
 * result, not an error. Three of them share the wrapper's path but ask different things: whether
 * the file exists, whether the search path finds it first, and whether there is another scrivlet
 * besides it. The labels are also keys, by which FixAdvice finds its text.
 */
#include "tui/checks.h"

#include <sys/stat.h>

#include <array>
#include <ctime>

#include "profile/profile.h"
#include "runtime/lookpath.h"
#include "runtime/path.h"
#include "tui/names.h"
#include "tui/vesk.h"

namespace tui {
namespace {

// The file's modification date in the local time zone, as YYYY-MM-DD.
std::string modificationDate(const struct stat& st) {
  ::tzset();  // the zone as it is now, not as it was on the first conversion
  std::tm local{};
  if (::localtime_r(&st.st_mtim.tv_sec, &local) == nullptr) return "";
  char text[32];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return std::string(text, n);
}

// label must equal the text its check gives to passed or failed, letter for letter; otherwise
// FixAdvice finds nothing.
struct CheckAdvice {
  std::string_view label;
  std::string_view fix;
};

// The same advice as the README's table of checks.
constexpr std::array<CheckAdvice, 6> advice = {{
    {"vesk installed", "install the sandbox tool, or add its directory to PATH"},
    {"profile installed",
     "save once from the Editor tab (the directory must exist) or create the profile with the "
     "tool"},
    {"wrapper installed", "install the launcher wrapper at ~/.local/bin/scrivlet"},
    {"wrapper first on PATH",
     "put ~/.local/bin (spelled out, not ~) before any other directory holding a scrivlet"},
    {"scrivlet binary", "install the agent itself and add its directory to PATH"},
    {"velmora credentials", "log in with the agent, or create the directory ~/.velmora"},
}};

CheckResult passed(std::string label, std::string detail) {
  return CheckResult{std::move(label), StatusOK, std::move(detail)};
}

CheckResult failed(std::string label, std::string detail) {
  return CheckResult{std::move(label), StatusFail, std::move(detail)};
}

CheckResult veskCheck() {
  const std::optional<std::string> vesk = FindVesk();
  if (!vesk) return failed("vesk installed", "not found in PATH");
  const std::string version = VeskVersionDetail(*vesk);
  // Finding the tool is enough to pass; an empty version only shortens the detail to the path.
  return passed("vesk installed", version.empty() ? *vesk : *vesk + " " + version);
}

CheckResult profileCheck(const std::string& path) {
  struct stat st;
  // Only presence is asked: the profile is not opened or decoded, and any error of stat reads as
  // not found.
  if (::stat(path.c_str(), &st) != 0) return failed("profile installed", "not found");
  return passed("profile installed", path + " (" + modificationDate(st) + ")");
}

CheckResult wrapperCheck(const std::string& wrapper) {
  struct stat st;
  if (::stat(wrapper.c_str(), &st) != 0) return failed("wrapper installed", "not found");
  return passed("wrapper installed", wrapper);
}

CheckResult wrapperFirstCheck(const std::string& wrapper) {
  const std::optional<std::string> found = rt::LookPath("scrivlet", rt::SearchPath());
  if (!found) return failed("wrapper first on PATH", "scrivlet not in PATH");
  // The paths are compared as text. With the home directory /home/u, a scrivlet found at
  // /opt/bin/scrivlet fails, and another spelling of the wrapper's own path would not match
  // either.
  if (*found != wrapper) return failed("wrapper first on PATH", "resolves to " + *found);
  return passed("wrapper first on PATH", *found);
}

CheckResult agentCheck(const std::string& wrapper) {
  const std::string agent = findRealScrivlet(wrapper);
  if (agent.empty()) return failed("scrivlet binary", "real scrivlet not found");
  return passed("scrivlet binary", agent);
}

CheckResult credentialsCheck() {
  const std::string dir = rt::JoinPath({rt::HomeDir(), ".velmora"});
  struct stat st;
  // stat follows links, so a link to a directory passes; a plain file of that name does not.
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return failed("velmora credentials", "no ~/.velmora directory");
  }
  return passed("velmora credentials", dir);
}

}  // namespace

std::string_view FixAdvice(std::string_view checkLabel) {
  for (const CheckAdvice& a : advice) {
    if (a.label == checkLabel) return a.fix;
  }
  return {};
}

std::string WrapperPath() {
  return rt::JoinPath({rt::HomeDir(), ".local", "bin", "scrivlet"});
}

std::string findRealScrivlet(const std::string& wrapperPath) {
  for (const std::string& entry : rt::SplitPathList(rt::SearchPath())) {
    // Unlike the lookup, any file will do: execute bits are not asked for.
    for (const char* name : {"scrivlet", "scrivlet.exe"}) {
      std::string candidate = rt::JoinPath({entry, name});
      struct stat st;
      // Both names are tried in one directory before the next, so an earlier scrivlet.exe wins
      // over a later scrivlet. The wrapper is told apart by its path's text, so wrapperPath must
      // be spelled as the joined entry is.
      if (::stat(candidate.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && candidate != wrapperPath) {
        return candidate;
      }
    }
  }
  return "";
}

// The first check asks the tool its version, so the Dashboard runs this inside rt::ChildCmd and
// not in its update.
std::vector<CheckResult> RunChecks() {
  const std::string wrapper = WrapperPath();
  std::vector<CheckResult> results;
  results.push_back(veskCheck());
  // Without a home directory there is no profile path, and no result for it.
  const rt::Result<std::string> profile = pf::DefaultProfilePath(profileFileName);
  if (profile.Ok()) results.push_back(profileCheck(profile.Value()));
  results.push_back(wrapperCheck(wrapper));
  results.push_back(wrapperFirstCheck(wrapper));
  results.push_back(agentCheck(wrapper));
  results.push_back(credentialsCheck());
  return results;
}

}  // namespace tui
