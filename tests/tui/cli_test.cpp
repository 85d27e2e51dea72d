#include "tui/cli.h"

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
      {{"--"}, refused("--")},
      {{""}, refused("")},
      {{"scrivlet-velmora"}, refused("scrivlet-velmora")},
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
  EXPECT_TRUE(tui::UsageText().starts_with("Usage: vesk-tui [--help | --version]\n"));
  EXPECT_EQ(tui::UsageText().back(), '\n');
}

}  // namespace
