#include "tui/cli.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using tui::CliOutcome;
using tui::ReadArgs;

TEST(CliTest, EachArgumentListHasItsOutcome) {
  const std::string usage = tui::UsageText();
  const std::string version = tui::VersionText();
  const auto refused = [](const std::string& arg) {
    return CliOutcome{false, 2, "", "vesk-tui: unknown argument '" + arg + "' (try --help)\n"};
  };
  const struct {
    std::vector<std::string_view> args;
    CliOutcome want;
  } cases[] = {
      {{}, {true, 0, "", ""}},
      {{"--help"}, {false, 0, usage, ""}},
      {{"-h"}, {false, 0, usage, ""}},
      {{"--version"}, {false, 0, version, ""}},
      {{"-V"}, {false, 0, version, ""}},
      {{"--version", "--help"}, {false, 0, version, ""}},
      {{"-h", "-V"}, {false, 0, usage, ""}},
      // Near misses and anything else are refused, never taken for a start.
      {{"-v"}, refused("-v")},
      {{"--Help"}, refused("--Help")},
      {{"--help=all"}, refused("--help=all")},
      {{"help"}, refused("help")},
      {{"-hV"}, refused("-hV")},
      // "--" ends the options and starts the program as no arguments do; nothing may
      // follow it.
      {{"--"}, {true, 0, "", ""}},
      {{"--help", "--"}, {false, 0, usage, ""}},
      {{"--", "--help"}, refused("--help")},
      {{"--", "--"}, refused("--")},
      {{"-V", "--", "scrivlet-velmora"}, refused("scrivlet-velmora")},
      {{"-x", "--", "y"}, refused("-x")},
      {{""}, refused("")},
      {{"scrivlet-velmora"}, refused("scrivlet-velmora")},
      // "--check" asks for the checks, with "--json" anywhere before "--" for JSON; the
      // first of --help, --version and --check decides.
      {{"--check"}, {false, 0, "", "", true, false}},
      {{"--check", "--json"}, {false, 0, "", "", true, true}},
      {{"--json", "--check", "--"}, {false, 0, "", "", true, true}},
      {{"--check", "--help"}, {false, 0, "", "", true, false}},
      {{"-V", "--check"}, {false, 0, version, ""}},
      {{"--json"}, {false, 2, "", "vesk-tui: --json goes with --check (try --help)\n"}},
      {{"--help", "--json"}, {false, 2, "", "vesk-tui: --json goes with --check (try --help)\n"}},
      {{"--check", "--", "--json"}, refused("--json")},
      {{"--check=json"}, refused("--check=json")},
      // A known argument does not hide a mistyped one after it.
      {{"--help", "--verison"}, refused("--verison")},
      {{"-x", "-y"}, refused("-x")},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (std::string_view a : c.args)
      shown += "'" + std::string(a) + "' ";
    const CliOutcome got = ReadArgs(c.args);
    EXPECT_EQ(got.run, c.want.run) << shown;
    EXPECT_EQ(got.status, c.want.status) << shown;
    EXPECT_EQ(got.out, c.want.out) << shown;
    EXPECT_EQ(got.err, c.want.err) << shown;
    EXPECT_EQ(got.check, c.want.check) << shown;
    EXPECT_EQ(got.json, c.want.json) << shown;
  }
}

TEST(CliTest, VersionIsTheProgramNameAndADottedNumber) {
  const std::regex version("vesk-tui [0-9]+\\.[0-9]+\\.[0-9]+\n");
  EXPECT_TRUE(std::regex_match(tui::VersionText(), version)) << tui::VersionText();
}

TEST(CliTest, UsageFitsAnEightyColumnTerminal) {
  std::istringstream lines(tui::UsageText());
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_LE(line.size(), 80u) << line;
  }
  EXPECT_GT(count, 5);
  EXPECT_TRUE(
      tui::UsageText().starts_with("Usage: vesk-tui [--help | --version | --check [--json]]\n"));
  EXPECT_EQ(tui::UsageText().back(), '\n');
}

// Reads what the other end of a pipe got, once the writing end is closed.
std::string drain(int fd) {
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
    got.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return got;
}

TEST(CliTest, WriteOutcomeWritesBothTextsOrFailsWithTheReason) {
  const struct {
    const char* name;
    CliOutcome outcome;
    bool outFull;  // standard output is /dev/full, on which every write fails
    int status;
    std::string out, err;
  } cases[] = {
      {"usage", {false, 0, "usage\n", ""}, false, 0, "usage\n", ""},
      {"refusal", {false, 2, "", "vesk-tui: no\n"}, false, 2, "", "vesk-tui: no\n"},
      {"usage on a full device",
       {false, 0, "usage\n", ""},
       true,
       1,
       "",
       "vesk-tui: write error: no space left on device\n"},
      // Nothing to write fails nothing, even on a full device.
      {"refusal on a full device", {false, 2, "", "no\n"}, true, 2, "", "no\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int out[2], err[2];
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::pipe(err), 0);
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    EXPECT_EQ(tui::WriteOutcome(c.outcome, c.outFull ? full : out[1], err[1]), c.status);
    ::close(full);
    ::close(out[1]);
    ::close(err[1]);
    EXPECT_EQ(drain(out[0]), c.out);
    EXPECT_EQ(drain(err[0]), c.err);
  }
}

}  // namespace
