#include "tui/checkreport.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "runtime/text.h"

namespace tui {
namespace {

bool passes(const CheckResult& check) {
  return check.Status == StatusOK;
}

// Outside text as the Dashboard shows it: nothing in it can act on a terminal.
std::string safe(const std::string& text) {
  return rt::ShowControls(text, true);
}

// The text as a JSON string, quotes included. What is left to escape after safe() is the
// quote, the backslash and the line feed; any other control is escaped all the same.
std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The lines of text after its first indented, so that each check's line starts a line.
std::string indentFollowing(std::string text) {
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    text.insert(at + 1, "    ");
  }
  return text;
}

}  // namespace

std::string CheckReportText(const std::vector<CheckResult>& checks) {
  std::string out;
  for (const CheckResult& check : checks) {
    out += std::string(passes(check) ? rt::Glyph("✓", "v") : rt::Glyph("✗", "x")) + " " +
           safe(check.Label) + "  " + indentFollowing(safe(check.Detail)) + "\n";
    const std::string_view fix = FixAdvice(check.Label);
    if (!passes(check) && !fix.empty()) out += "  to fix: " + std::string(fix) + "\n";
  }
  return out;
}

std::string CheckReportJson(const std::vector<CheckResult>& checks) {
  std::string out = "[";
  for (size_t i = 0; i < checks.size(); ++i) {
    const CheckResult& check = checks[i];
    out += std::string(i == 0 ? "\n" : ",\n") + "  {\"label\": " + jsonString(safe(check.Label)) +
           ", \"status\": " + (passes(check) ? "\"ok\"" : "\"fail\"") +
           ", \"detail\": " + jsonString(safe(check.Detail)) +
           ", \"fix\": " + jsonString(passes(check) ? "" : FixAdvice(check.Label)) + "}";
  }
  return out + (checks.empty() ? "]\n" : "\n]\n");
}

int CheckExitStatus(const std::vector<CheckResult>& checks) {
  return std::all_of(checks.begin(), checks.end(), passes) ? 0 : 1;
}

}  // namespace tui
