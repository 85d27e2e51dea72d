// The steps and probes that several end-to-end tests share.
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/e2e/harness.h"

namespace e2e {

namespace {

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines)
    out += "\n  [" + line + "]";
  return out;
}

}  // namespace

// The script and profile are written before Start, so they are in place when the program first
// looks; with nullopt no profile is written here.
void StartWith(E2E& app, const std::optional<std::string>& profile) {
  app.WriteScript("vesk", ReadFixture("bin/vesk"));
  if (profile) app.WriteFile(profileFile, *profile);
  app.Start();
}

testing::AssertionResult WaitForDashboard(E2E& app, std::chrono::milliseconds timeout) {
  return app.WaitFor(dashboardHelp, timeout);
}

// The timeout covers only the wait for the dashboard; the editor gets WaitFor's default. Tab is
// not sent if the dashboard never shows.
testing::AssertionResult OpenEditor(E2E& app, std::chrono::milliseconds timeout) {
  if (testing::AssertionResult shown = WaitForDashboard(app, timeout); !shown) return shown;
  app.Key("tab");
  return app.WaitFor(editorHelp);
}

void Press(E2E& app, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys)
    app.Key(key);
}

// The whole row must equal text; a row that merely contains it does not count.
bool ShowsRow(const E2E& app, const std::string& text) {
  const std::vector<std::string> rows = app.Rows();
  return std::find(rows.begin(), rows.end(), text) != rows.end();
}

testing::AssertionResult WaitForRow(E2E& app, const std::string& text,
                                    std::chrono::milliseconds timeout) {
  return app.WaitUntil([&] { return ShowsRow(app, text); }, "a row reading \"" + text + "\"",
                       timeout);
}

testing::AssertionResult WaitList(E2E& app, const std::vector<std::string>& expected) {
  testing::AssertionResult shown = app.WaitUntil([&] { return FrameLines(app) == expected; },
                                                 "the list to read:" + joined(expected));
  // The frame is read afresh here, so it may differ from the one the last poll compared.
  if (!shown) shown << "it reads:" << joined(FrameLines(app));
  return shown;
}

bool RawMode(const E2E& app) {
  const auto mode = app.TerminalMode();
  // Both flags must be clear; a terminal whose mode can't be read counts as not raw.
  return mode && (mode->c_lflag & (ICANON | ECHO)) == 0;
}

std::optional<Frame> IntactFrame(const E2E& app) {
  const auto topLeft = app.Find("╭");
  const auto bottomLeft = app.Find("╰");
  if (!topLeft || !bottomLeft || bottomLeft->second != topLeft->second) return std::nullopt;
  const auto topRight = app.Find("╮");
  // A missing top right corner gives right = -1, which the f.right <= f.left test rejects before
  // any cell is read there.
  const Frame f{topLeft->first, bottomLeft->first, topLeft->second,
                topRight ? topRight->second : -1};
  if (f.bottom <= f.top || f.right <= f.left || app.CellAt(f.top, f.right).text != "╮" ||
      app.CellAt(f.bottom, f.right).text != "╯") {
    return std::nullopt;
  }
  // Only the rows between the corners: top 2 and bottom 5 check rows 3 and 4.
  for (int row = f.top + 1; row < f.bottom; ++row) {
    if (app.CellAt(row, f.left).text != "│" || app.CellAt(row, f.right).text != "│") {
      return std::nullopt;
    }
  }
  return f;
}

// The version query is answered before body, so body runs only for other calls.
std::string VeskScript(const std::string& body) {
  return "#!/bin/sh\nPATH=/usr/bin:/bin\n"
         "if [ \"$1\" = --version ]; then echo 'vesk 1.0'; exit 0; fi\n" +
         body + "\n";
}

RecordedPids::~RecordedPids() {
  for (pid_t pid : Pids())
    ::kill(pid, SIGKILL);
}

std::vector<pid_t> RecordedPids::Pids() const {
  std::vector<pid_t> pids;
  // With no file yet the text is empty and the result has no pids.
  std::istringstream in(app.ReadFile("pids").value_or(""));
  for (long pid = 0; in >> pid;)
    pids.push_back(static_cast<pid_t>(pid));
  return pids;
}

bool RecordedPids::AnyAlive() const {
  for (pid_t pid : Pids()) {
    // Signal 0 delivers nothing and only asks whether the pid exists, so a zombie still counts
    // here, unlike in Running.
    if (::kill(pid, 0) == 0) return true;
  }
  return false;
}

int RecordedPids::Running() const {
  int n = 0;
  for (pid_t pid : Pids()) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) continue;
    // The name in parentheses may itself hold spaces or ')', so the last ')' is the one that ends
    // it: in "42 (a) b) Z 1" the state is two characters on, Z, and is not counted.
    const auto close = text.rfind(')');
    if (close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z') ++n;
  }
  return n;
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // A directory that can't be opened gives an empty list instead of throwing.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace e2e
