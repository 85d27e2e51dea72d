#include "tui/checks.h"

#include "runtime/path.h"

namespace tui {

std::string wrapperPath() { return rt::JoinPath({rt::HomeDir(), ".local", "bin", "scrivlet"}); }

// Placeholders until the checks land.
std::vector<CheckResult> RunChecks() { return {}; }
std::string getVeskVersion() { return {}; }
std::string findRealScrivlet(const std::string&) { return {}; }

}  // namespace tui
