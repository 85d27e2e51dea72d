/*
 * Turns the arguments into a CliOutcome and writes the texts of one that only prints. ReadArgs
 * decides and touches nothing: it sets the text and status, or the run and check flags for the
 * caller to act on. WriteOutcome then does the output and gives the exit status. The help text is
 * fixed prose around KeysParagraph, which reads the key binding tables, so a binding changed there
 * shows in --help without an edit here.
 */
#include "tui/cli.h"

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "runtime/bindings.h"
#include "runtime/textinput.h"
#include "tui/keymap.h"

#include "runtime/error.h"
#include "runtime/fd.h"

namespace tui {
namespace {

// The width of the keys' column in the key paragraph.
constexpr size_t keyColumn = 22;

bool isHelp(std::string_view arg) {
  return arg == "--help" || arg == "-h";
}

bool isVersion(std::string_view arg) {
  return arg == "--version" || arg == "-V";
}

bool isCheck(std::string_view arg) {
  return arg == "--check";
}

bool isJson(std::string_view arg) {
  return arg == "--json";
}

CliOutcome printed(std::string out) {
  return {false, 0, std::move(out), ""};
}

}  // namespace

std::string VersionText() {
  return "vesk-tui " VESK_VERSION "\n";
}

std::string KeysParagraph() {
  std::string out;
  const auto section = [&out](const char* heading, const std::vector<rt::KeyHelp>& lines) {
    out += std::string(out.empty() ? "" : "\n") + heading + "\n";
    for (const rt::KeyHelp& line : lines) {
      // Keys too long for their column stand on a line of their own.
      std::string keys = "  " + line.keys;
      // Keys of up to 19 characters, 21 with the two spaces before them, are padded to 22, which
      // leaves a gap; from 22 on, the description moves to the next line, under the same column.
      if (keys.size() < keyColumn) {
        keys.resize(keyColumn, ' ');
      } else {
        keys += "\n" + std::string(keyColumn, ' ');
      }
      out += keys + line.what + "\n";
    }
  };
  std::vector<rt::KeyHelp> lines;
  rt::AppendHelp(lines, dashboardBindings, ~0U);
  rt::AppendHelp(lines, globalBindings, shownOnDashboard);
  section("Keys on the Dashboard:", lines);
  // The one list serves each section in turn, so it is emptied first, or the Dashboard's keys
  // would be listed again here.
  lines.clear();
  rt::AppendHelp(lines, editorBindings, ~0U);
  rt::AppendHelp(lines, globalBindings, shownOnEditor);
  section("Keys on the Editor tab:", lines);

  // While an item or a query is typed, every key that types a character is text.
  std::string kept;
  for (const rt::Binding<GlobalKey>& b : globalBindings) {
    // Only the first key is asked whether it types a character, and it speaks for the whole
    // binding.
    if ((b.shown & shownOnEditor) == 0 || b.keys[0].Types()) continue;
    if (!kept.empty()) kept += ", ";
    kept += rt::KeysText(b);
  }
  lines.clear();
  rt::AppendHelp(lines, inputBindings, ~0U);
  rt::AppendHelp(lines, rt::textInputBindings, ~0U);
  // The joined heading is a temporary; it lives until section returns, which has copied it into
  // out by then.
  section(("While typing an item every character is text, q and s included; of the\n"
           "keys above only " +
           kept + " keep their meaning:")
              .c_str(),
          lines);
  lines.clear();
  rt::AppendHelp(lines, searchBindings, ~0U);
  section("While typing a search:", lines);
  lines.clear();
  rt::AppendHelp(lines, helpBindings, ~0U);
  section("In the help panel:", lines);
  lines.clear();
  rt::AppendHelp(lines, changesBindings, ~0U);
  section("In the changes view:", lines);
  return out;
}

std::string UsageText() {
  return R"(Usage: vesk-tui [--help | --version | --check [--json]]

A full-screen terminal program for running the agent scrivlet inside the sandbox
tool vesk: it checks the installation, launches the agent through its wrapper,
validates the sandbox profile scrivlet-velmora, and edits and saves its lists.
Started without arguments it takes the whole terminal; it has no settings.

Files: the profile ~/.config/vesk/profiles/scrivlet-velmora.json, the launcher
wrapper ~/.local/bin/scrivlet, the credentials directory ~/.velmora; in
~/.local/state/vesk-tui/ ($XDG_STATE_HOME/vesk-tui/ when that is absolute), the
newest 10 profiles that saves replaced (backups/) and the unsaved lists of each
running copy, kept if it ends unasked (scrivlet-velmora.<pid>.draft).
Commands it runs: vesk --version, vesk profile validate scrivlet-velmora, the
wrapper, and wl-paste, xclip, xsel or tmux save-buffer to paste.

)" + KeysParagraph() +
         R"(
Options:
  -h, --help     print this help and exit
  -V, --version  print the version and exit
  --check        run the Dashboard's checks without a screen: a line for each,
                 with how to fix a failing one; exit 0 when all pass, else 1
  --json         with --check: print the checks as one JSON array of objects
                 (label, status "ok" or "fail", detail, fix)
  --             end the options (nothing may follow)

More in the manual page vesk-tui(1) and in README.md, which the package puts
in /usr/share/doc/vesk-tui/ (PREFIX/share/doc/vesk-tui/ when built from source).
)";
}

CliOutcome ReadArgs(const std::vector<std::string_view>& args) {
  // "--" ends the options. The program takes no other arguments: anything after it is
  // refused.
  const auto end = std::find(args.begin(), args.end(), "--");
  // Every argument is looked at before any is acted on, so a mistyped one is never
  // passed over because a known one came first.
  auto unknown = std::find_if(args.begin(), end, [](std::string_view arg) {
    return !isHelp(arg) && !isVersion(arg) && !isCheck(arg) && !isJson(arg);
  });
  // With nothing unknown before "--", the argument after it is the one refused, even a known one:
  // "--" then "--help" refuses --help, while a last "--" leaves unknown at args.end() and passes.
  if (unknown == end && end != args.end()) unknown = end + 1;
  if (unknown != args.end()) {
    return {false, 2, "",
            "vesk-tui: unknown argument '" + std::string(*unknown) + "' (try --help)\n"};
  }
  const auto action = std::find_if(args.begin(), end, [](std::string_view arg) {
    return isHelp(arg) || isVersion(arg) || isCheck(arg);
  });
  const bool json = std::find_if(args.begin(), end, isJson) != end;
  // The order of the two does not matter, but --json with only --help or --version is refused too.
  if (json && std::find_if(args.begin(), end, isCheck) == end) {
    return {false, 2, "", "vesk-tui: --json goes with --check (try --help)\n"};
  }
  // Only an empty list or a lone "--" gets here without an action, as --json without --check was
  // refused above.
  if (action == end) return {true, 0, "", ""};
  // The first action given wins: --version --check --json prints the version, and --check --help
  // asks for the checks. The texts stay empty because nothing has been probed yet.
  if (isCheck(*action)) return {false, 0, "", "", true, json};
  return printed(isHelp(*action) ? UsageText() : VersionText());
}

int WriteOutcome(const CliOutcome& outcome, int outFd, int errFd) {
  if (!rt::WriteAll(outFd, outcome.out)) {
    // Read before the next write, which may set errno anew.
    const std::string reason = rt::ErrnoText(errno);
    (void)rt::WriteAll(errFd, "vesk-tui: write error: " + reason + "\n");
    return 1;
  }
  // A refusal that cannot be written still ends with its status: there is nowhere left
  // to tell of it.
  (void)rt::WriteAll(errFd, outcome.err);
  return outcome.status;
}

}  // namespace tui
