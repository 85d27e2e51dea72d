#include "tui/model.h"

#include <sys/stat.h>

#include <cerrno>

#include "runtime/text.h"
#include "runtime/width.h"
#include "tui/save.h"
#include "tui/styles.h"

namespace tui {
namespace {

constexpr const char* unsavedWarning = "Unsaved changes! Press Q to force quit, or s to save.";
constexpr const char* helpLine = "  q:quit  Tab:switch tabs";

// Lines that are not the body: header, two blank lines and the bottom line.
constexpr int frameRows = 4;

bool fileExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

int countLines(const std::string& text) {
  int lines = 1;
  for (char c : text)
    lines += c == '\n';
  return lines;
}

// Lines wider than width cells are broken into pieces that fit, each after the first
// indented like the line itself, so a long error keeps its reason on screen.
std::string wrapLines(const std::string& text, int width) {
  constexpr std::string_view indent = "  ";
  if (width <= static_cast<int>(indent.size()) + 1) return text;
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string rest = text.substr(start, end - start);
    bool first = true;
    while (true) {
      const std::string piece = first ? rest : std::string(indent) + rest;
      const std::string fits = rt::CutToWidth(piece, width);
      const size_t taken = fits.size() - (first ? 0 : indent.size());
      if (fits.size() == piece.size() || taken == 0) {
        out += piece;
        break;
      }
      out += fits + "\n";
      rest.erase(0, taken);
      first = false;
    }
    if (end == text.size()) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

std::string bottomLine(const Model& m) {
  auto text = [&](const std::string& line) {
    return wrapLines("  " + rt::ShowControls(line, true), m.width);
  };
  if (!m.errMsg.empty()) return errorStyle.Render(text(m.errMsg));
  if (!m.statusMsg.empty()) return successStyle.Render(text(m.statusMsg));
  return helpStyle.Render(helpLine);
}

}  // namespace

Model NewModelFrom(std::string profilePath, Profile profile, std::string loadError,
                   std::vector<CheckResult> checks) {
  Model m;
  m.dashboard = NewDashboardModel(std::move(checks));
  m.editor = NewEditorModel(profile);
  m.profile = std::move(profile);
  m.saves = std::make_shared<SaveQueue>(loadError.empty() ? "" : profilePath);
  m.profilePath = std::move(profilePath);
  if (!loadError.empty()) m.errMsg = "Profile not loaded: " + loadError;
  return m;
}

Model NewModel() {
  rt::Result<std::string> path = DefaultProfilePath();
  const std::string profilePath = path.Ok() ? path.Value() : std::string();
  Profile profile;
  std::string loadError;
  if (!profilePath.empty()) {
    rt::Result<Profile> loaded = LoadProfile(profilePath);
    if (loaded.Ok()) {
      profile = std::move(loaded).Value();
    } else if (fileExists(profilePath)) {
      loadError = loaded.Err().message;  // a missing file is no error: the first save makes it
    }
  }
  return NewModelFrom(profilePath, std::move(profile), loadError, RunChecks());
}

std::pair<Model, rt::Cmd> Model::Update(const rt::Msg& msg) const& {
  Model copy = *this;
  return std::move(copy).Update(msg);
}

std::pair<Model, rt::Cmd> Model::Update(const rt::Msg& msg) && {
  Model m = std::move(*this);
  if (const auto* key = rt::MsgAs<rt::KeyEvent>(msg)) {
    const std::string& k = key->key;
    if (k == "Q") {
      m.quitting = true;
      return {std::move(m), rt::QuitCmd()};
    }
    if (k == "q" || k == "ctrl+c") {
      if (m.dirty) {
        m.statusMsg = unsavedWarning;
        return {std::move(m), nullptr};
      }
      m.quitting = true;
      return {std::move(m), rt::QuitCmd()};
    }
    if (k == "s" && m.tab == tabEditor) {
      m.editor.SyncToProfile(m.profile);
      m.statusMsg = "Saving...";
      rt::Cmd save = saveAndValidateCmd(m.saves, m.profilePath, m.profile);
      return {std::move(m), std::move(save)};
    }
    if (k == "tab") {
      m.tab = m.tab == tabDashboard ? tabEditor : tabDashboard;
      m.statusMsg.clear();
      m.errMsg.clear();
      return {std::move(m), nullptr};
    }
  } else if (const auto* saved = rt::MsgAs<saveResultMsg>(msg)) {
    if (saved->err) {
      m.errMsg = "Save failed: " + saved->err->message;
    } else {
      m.dirty = false;
      m.statusMsg = "Saved & validated: " + saved->output;
      m.errMsg.clear();
    }
    return {std::move(m), nullptr};
  } else if (const auto* size = rt::MsgAs<rt::ResizeEvent>(msg)) {
    m.width = size->width;
    m.height = size->height;
    return {std::move(m), nullptr};
  }

  rt::Cmd cmd;
  if (m.tab == tabDashboard) {
    std::tie(m.dashboard, cmd) = m.dashboard.Update(msg);
  } else {
    std::tie(m.editor, cmd) = std::move(m.editor).Update(msg);
    m.dirty = true;
  }
  return {std::move(m), std::move(cmd)};
}

std::string Model::View() const {
  if (quitting) return "";
  std::string screen = titleStyle.Render(dirty ? " vesk-tui * " : " vesk-tui ");
  screen += "  ";
  for (size_t i = 0; i < mainTabNames.size(); ++i) {
    if (i > 0) screen += " ";
    const rt::Style& style = static_cast<mainTab>(i) == tab ? activeTabStyle : tabStyle;
    screen += style.Render(mainTabNames[i]);
  }
  screen += "\n\n";
  const std::string bottom = bottomLine(*this);
  if (tab == tabDashboard) {
    screen += dashboard.View();
  } else {
    // Leave room for the header and the bottom line; 0 rows known means no bound.
    const int rows = height > 0 ? height - frameRows - (countLines(bottom) - 1) : 0;
    screen += editor.View(height > 0 ? std::max(rows, 1) : 0);
  }
  screen += "\n\n";
  screen += bottom;
  return screen;
}

}  // namespace tui
