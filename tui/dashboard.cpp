#include "tui/dashboard.h"

namespace tui {

// Placeholders until the dashboard lands.
DashboardModel NewDashboardModel(std::vector<CheckResult> checks) {
  DashboardModel m;
  m.checks = std::move(checks);
  return m;
}
std::pair<DashboardModel, rt::Cmd> DashboardModel::Update(const rt::Msg&) const {
  return {*this, nullptr};
}
std::string DashboardModel::View() const { return "Dashboard"; }
rt::Cmd launchScrivletCmd() { return nullptr; }
rt::Cmd validateProfileCmd() { return nullptr; }
rt::Cmd refreshChecksCmd() { return nullptr; }
ValidationRun runValidation() { return ValidationRun{"", rt::Error{"not implemented"}}; }

}  // namespace tui
