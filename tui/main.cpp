// vesk-tui: checks the sandbox installation, launches the agent and edits its profile.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "profile/profile.h"
#include "runtime/program.h"
#include "runtime/style.h"
#include "runtime/terminfo.h"
#include "runtime/text.h"
#include "tui/checkreport.h"
#include "tui/checks.h"
#include "tui/cli.h"
#include "tui/draft.h"
#include "tui/model.h"
#include "tui/save.h"

int main(int argc, char** argv) {
  // The arguments are answered before any check, child process or terminal set-up.
  std::vector<std::string_view> args;
  if (argc > 1) args.assign(argv + 1, argv + argc);
  const tui::CliOutcome cli = tui::ReadArgs(args);
  if (!cli.run && !cli.check) return tui::WriteOutcome(cli, STDOUT_FILENO, STDERR_FILENO);

  // A write to a closed output or past the file size limit fails with its reason, which
  // the program shows, instead of ending the program on the spot. Children get the
  // defaults back, unless the program was started with them ignored.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // The one signal found ignored that is not left so: with SIGCHLD ignored the system
  // discards the exit statuses of the tools and the agent, which the program reports.
  std::signal(SIGCHLD, SIG_DFL);
  if (cli.check) {
    // No terminal is asked for: the marks follow the locale alone.
    rt::SetGlyphSet(rt::CurrentTermEnv().utf8 ? rt::GlyphSet::unicode : rt::GlyphSet::ascii);
    const std::vector<tui::CheckResult> checks = tui::RunChecks();
    const std::string report =
        cli.json ? tui::CheckReportJson(checks) : tui::CheckReportText(checks);
    return tui::WriteOutcome({false, tui::CheckExitStatus(checks), report, ""}, STDOUT_FILENO,
                             STDERR_FILENO);
  }
  // Colours and attributes as the terminal's terminfo entry and the environment allow. A
  // terminal that cannot move the cursor to a cell cannot show the screen at all: refused
  // before anything is checked or run, as a missing terminal is refused.
  const rt::TermEnv termEnv = rt::CurrentTermEnv();
  const std::string termName = termEnv.term.value_or("");
  const rt::TermLook look = rt::DecideLook(termEnv, rt::ReadTermCaps(termName));
  if (!look.fullScreen) {
    std::fprintf(stderr, "vesk-tui: the terminal '%s' cannot show a full-screen program\n",
                 rt::ShowControls(termName, false).c_str());
    return 1;
  }
  rt::ApplyLook(look);
  tui::Model model = tui::NewModel();
  const std::shared_ptr<tui::SaveQueue> saves = model.saves;
  const std::shared_ptr<std::shared_ptr<tui::DraftStore>> drafts = model.draftsAtExit;
  // Where the entry has no alternate screen, the program draws on the terminal's one screen.
  rt::MaybeError err = rt::Run(std::move(model), rt::ProgramOptions{.altScreen = look.altScreen});
  if (err) {
    std::fprintf(stderr, "Error: %s\n", err->message.c_str());
  }
  std::fflush(stdout);
  tui::FinishSavesAtExit(*saves);
  // A quit asks for the draft's removal, which a draft write under way carries out when it
  // ends: it must not be cut off by the exit below.
  if (*drafts) (*drafts)->FinishRemoval(std::chrono::seconds(1));
  // Other Commands still running are abandoned: leave without waiting for them and without
  // running static destructors under their feet. A save still being written after the wait
  // leaves the profile as it was and no new file beside it.
  pf::AbandonSaves();
  std::_Exit(err ? 1 : 0);
}
