#include "tui/cli.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "runtime/error.h"
#include "runtime/files.h"

namespace tui {
namespace {

bool isHelp(std::string_view arg) {
  return arg == "--help" || arg == "-h";
}

bool isVersion(std::string_view arg) {
  return arg == "--version" || arg == "-V";
}

CliOutcome printed(std::string out) {
  return {false, 0, std::move(out), ""};
}

}  // namespace

std::string VersionText() {
  return "vesk-tui " VESK_VERSION "\n";
}

std::string UsageText() {
  return R"(Usage: vesk-tui [--help | --version]

A full-screen terminal program for running the agent scrivlet inside the sandbox
tool vesk: it checks the installation, launches the agent through its wrapper,
validates the sandbox profile scrivlet-velmora, and edits and saves its lists.
Started without arguments it takes the whole terminal; it has no settings.

Files: the profile ~/.config/vesk/profiles/scrivlet-velmora.json, the launcher
wrapper ~/.local/bin/scrivlet, the credentials directory ~/.velmora; in
~/.local/state/vesk-tui/ ($XDG_STATE_HOME/vesk-tui/ when that is absolute), the
newest 10 profiles that saves replaced (backups/) and the unsaved lists of a
session that ended unasked (scrivlet-velmora.draft).
Commands it runs: vesk --version, vesk profile validate scrivlet-velmora, the
wrapper, and wl-paste, xclip, xsel or tmux save-buffer to paste.

Keys: tab switches between Dashboard and Editor; q or ctrl+c quits unless
changes are unsaved, Q quits at once; ? shows the keys of the tab on screen.
Dashboard: j/k or down/up choose an action, l launches, v validates, r runs
the checks again. Editor: 1-4 choose a sub-tab, left/right a list; j/k,
down/up, pgdown/pgup, g/G move; a adds, enter edits, x or delete removes, b
turns network blocking on or off, u and ctrl+r undo and redo, / searches and
n/N search again, d shows what the next save changes, R restores the draft,
s or ctrl+s saves and validates. While typing an item every character is
text, q and s included: enter keeps the item, esc drops it, ctrl+v pastes,
ctrl+s saves.

Options:
  -h, --help     print this help and exit
  -V, --version  print the version and exit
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
  auto unknown = std::find_if(args.begin(), end,
                              [](std::string_view arg) { return !isHelp(arg) && !isVersion(arg); });
  if (unknown == end && end != args.end()) unknown = end + 1;
  if (unknown != args.end()) {
    return {false, 2, "",
            "vesk-tui: unknown argument '" + std::string(*unknown) + "' (try --help)\n"};
  }
  if (end == args.begin()) return {true, 0, "", ""};
  return printed(isHelp(args.front()) ? UsageText() : VersionText());
}

int WriteOutcome(const CliOutcome& outcome, int outFd, int errFd) {
  if (!rt::WriteAll(outFd, outcome.out)) {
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
