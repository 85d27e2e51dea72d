// "--check": the installation checks printed for a script, with no terminal at all.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/fixtures/json_records.h"
#include "tests/fixtures/testenv.h"

namespace {

using e2e::E2E;

// 2024-03-10 12:00:00 UTC.
constexpr time_t tenthOfMarch = 1710072000;

// A home of its own with the profile, the wrapper and the credentials; a stand-in tool
// and a real agent in directories of their own, after the wrapper's on PATH.
struct Installation {
  // Declared first because the fields below are initialised from it in declaration order, and
  // destroyed last, after them.
  testenv::TempDir dir;
  std::string home = dir.Dir("home");
  std::string wrapper = dir.Script("home/.local/bin/scrivlet", "exit 0");
  std::string profile = dir.File("home/.config/vesk/profiles/scrivlet-velmora.json", "{}\n");
  std::string tool = dir.Script("tool/vesk", "echo 'vesk 0.9.0'");
  std::string agent = dir.Script("agent/scrivlet", "exit 0");
  // The wrapper's directory is first and the agent's last. One case swaps the two ends, so a
  // directory added at either end would change what that case tests.
  std::vector<std::string> path = {home + "/.local/bin", dir.At("tool"), dir.At("agent")};
  // A UTF-8 locale gets the marks ✓ and ✗; the case that sets "C" expects v and x in their place.
  std::string lang = "C.UTF-8";

  // Completes an installation in which all six checks pass; each case then breaks a part of it.
  Installation() {
    dir.Dir("home/.velmora");
    // Access and modification time are both pinned, so that the date printed for the profile is
    // known: 2024-03-10.
    const timespec times[2] = {{tenthOfMarch, 0}, {tenthOfMarch, 0}};
    ::utimensat(AT_FDCWD, profile.c_str(), times, 0);
  }

  // Reads path and lang at the time of the call, so a change made to the fields before it takes
  // effect. TZ is fixed to UTC so that the profile's date does not depend on the machine's zone.
  e2e::DetachedRun Run(const std::vector<std::string>& args) const {
    E2E app(
        {.path = path, .env = {{"HOME", home}, {"LANG", lang}, {"TZ", "UTC0"}}, .start = false});
    return app.RunDetached(args);
  }
};

// Each case changes a fresh installation, then replaces by index the lines it expects to differ
// from the passing ones. The whole output is compared, so a missing, extra or reordered line fails
// too.
TEST(CheckE2E, EachInstallationPrintsItsChecksAndExitStatus) {
  // The lines of a whole installation; a case replaces some of them.
  const auto passing = [](const Installation& inst) {
    // The position in this list is the key that the cases use: 0 is the tool, 5 the credentials. A
    // check added in the middle shifts the keys after it.
    return std::vector<std::string>{
        "✓ vesk installed  " + inst.tool + " vesk 0.9.0\n",
        "✓ profile installed  " + inst.profile + " (2024-03-10)\n",
        "✓ wrapper installed  " + inst.wrapper + "\n",
        "✓ wrapper first on PATH  " + inst.wrapper + "\n",
        "✓ scrivlet binary  " + inst.agent + "\n",
        "✓ velmora credentials  " + inst.home + "/.velmora\n",
    };
  };
  const struct {
    const char* name;
    std::function<void(Installation&)> change;
    // Expected text by index into the passing lines, each from 0 to 5. One entry may hold two
    // printed lines, since a failed check is followed by its "to fix" line.
    std::function<std::map<int, std::string>(const Installation&)> lines;
    int status;
  } cases[] = {
      {"everything in place", [](Installation&) {},
       [](const Installation&) { return std::map<int, std::string>{}; }, 0},
      {"no sandbox tool", [](Installation& i) { std::filesystem::remove(i.tool); },
       [](const Installation&) {
         return std::map<int, std::string>{
             {0,
              "✗ vesk installed  not found in PATH\n"
              "  to fix: install the sandbox tool, or add its directory to PATH\n"}};
       },
       1},
      {"no profile", [](Installation& i) { std::filesystem::remove(i.profile); },
       [](const Installation&) {
         return std::map<int, std::string>{
             {1,
              "✗ profile installed  not found\n"
              "  to fix: save once from the Editor tab (the directory must exist) or create "
              "the profile with the tool\n"}};
       },
       1},
      {"no wrapper", [](Installation& i) { std::filesystem::remove(i.wrapper); },
       [](const Installation& i) {
         // Removing one file fails two checks: with the wrapper gone, the search of PATH goes on
         // to the agent's directory and finds that scrivlet.
         return std::map<int, std::string>{
             {2,
              "✗ wrapper installed  not found\n"
              "  to fix: install the launcher wrapper at ~/.local/bin/scrivlet\n"},
             {3, "✗ wrapper first on PATH  resolves to " + i.agent +
                     "\n"
                     "  to fix: put ~/.local/bin (spelled out, not ~) before any other "
                     "directory holding a scrivlet\n"}};
       },
       1},
      {"the agent before the wrapper",
       [](Installation& i) { std::swap(i.path.front(), i.path.back()); },
       [](const Installation& i) {
         // The wrapper's file is still there, so check 2 passes; only the order on PATH is wrong.
         return std::map<int, std::string>{
             {3, "✗ wrapper first on PATH  resolves to " + i.agent +
                     "\n"
                     "  to fix: put ~/.local/bin (spelled out, not ~) before any other "
                     "directory holding a scrivlet\n"}};
       },
       1},
      {"no agent", [](Installation& i) { std::filesystem::remove(i.agent); },
       [](const Installation&) {
         // The wrapper is still on PATH under the same name, but it does not count as the agent's
         // binary.
         return std::map<int, std::string>{
             {4,
              "✗ scrivlet binary  real scrivlet not found\n"
              "  to fix: install the agent itself and add its directory to PATH\n"}};
       },
       1},
      {"no credentials", [](Installation& i) { std::filesystem::remove(i.home + "/.velmora"); },
       [](const Installation&) {
         return std::map<int, std::string>{
             {5,
              "✗ velmora credentials  no ~/.velmora directory\n"
              "  to fix: log in with the agent, or create the directory ~/.velmora\n"}};
       },
       1},
      {"a hostile version, in a locale that is not UTF-8",
       [](Installation& i) {
         // The shell's printf turns the octal escapes into ESC, BEL and the UTF-8 bytes of U+202E,
         // which reverses text direction. The output must show them as ^[, ^G and <U+202E>, not
         // pass them to the terminal.
         i.dir.Script("tool/vesk", "printf 'vesk \\033]0;owned\\007\\342\\200\\256 9\\n'");
         i.lang = "C";
         // Makes one check fail, so the plain x is seen as well as the plain v.
         std::filesystem::remove(i.agent);
       },
       [](const Installation& i) {
         // All six entries are replaced, because the mark differs on every line in this locale.
         return std::map<int, std::string>{
             {0, "v vesk installed  " + i.tool + " vesk ^[]0;owned^G<U+202E> 9\n"},
             {1, "v profile installed  " + i.profile + " (2024-03-10)\n"},
             {2, "v wrapper installed  " + i.wrapper + "\n"},
             {3, "v wrapper first on PATH  " + i.wrapper + "\n"},
             {4,
              "x scrivlet binary  real scrivlet not found\n"
              "  to fix: install the agent itself and add its directory to PATH\n"},
             {5, "v velmora credentials  " + i.home + "/.velmora\n"}};
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst;
    // Must come before the run, which sees the files and fields as the change leaves them.
    c.change(inst);
    std::vector<std::string> lines = passing(inst);
    for (const auto& [at, line] : c.lines(inst))
      lines[static_cast<size_t>(at)] = line;
    std::string want;
    for (const std::string& line : lines)
      want += line;
    const e2e::DetachedRun run = inst.Run({"--check"});
    EXPECT_EQ(run.out, want);
    // Failed checks are reported on standard output and by the exit status; standard error stays
    // empty even when the status is 1.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, c.status);
  }
}

// With the credentials removed, one record fails and five pass, so both forms are compared. The
// fix is an empty string for a passed check, and carries no "to fix:" prefix for a failed one.
TEST(CheckE2E, JsonListsTheSameChecksForTools) {
  Installation inst;
  std::filesystem::remove(inst.home + "/.velmora");
  const e2e::DetachedRun run = inst.Run({"--check", "--json"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "");
  const std::optional<std::vector<testenv::JsonRecord>> parsed = testenv::ReadJsonRecords(run.out);
  const std::vector<testenv::JsonRecord> want = {
      {{"label", "vesk installed"},
       {"status", "ok"},
       {"detail", inst.tool + " vesk 0.9.0"},
       {"fix", ""}},
      {{"label", "profile installed"},
       {"status", "ok"},
       {"detail", inst.profile + " (2024-03-10)"},
       {"fix", ""}},
      {{"label", "wrapper installed"}, {"status", "ok"}, {"detail", inst.wrapper}, {"fix", ""}},
      {{"label", "wrapper first on PATH"}, {"status", "ok"}, {"detail", inst.wrapper}, {"fix", ""}},
      {{"label", "scrivlet binary"}, {"status", "ok"}, {"detail", inst.agent}, {"fix", ""}},
      {{"label", "velmora credentials"},
       {"status", "fail"},
       {"detail", "no ~/.velmora directory"},
       {"fix", "log in with the agent, or create the directory ~/.velmora"}},
  };
  // Stops the test when the output could not be parsed, since the next line dereferences the
  // optional.
  ASSERT_TRUE(parsed) << run.out;
  EXPECT_EQ(*parsed, want) << run.out;
}

}  // namespace
