#include "tui/checks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/fixtures/testenv.h"
#include "tui/vesk.h"

namespace tui {

// Shown in failure messages.
void PrintTo(const CheckResult& r, std::ostream* os) {
  *os << "{" << r.Label << ", " << r.Status << ", \"" << r.Detail << "\"}";
}

namespace {

using testenv::ScopedEnv;

// Constants of one file are initialised in the order they are written, so standInVesk can build on
// standInBin only while it stands below it.
const std::string standInBin = testenv::StandInBin();
const std::string standInVesk = standInBin + "/vesk";

// 2024-03-10 23:30:00 UTC.
constexpr time_t lateOnTenthOfMarch = 1710113400;

// Sets access and modification time alike, to a whole second. A failed ASSERT leaves only this
// helper, not the calling test, which carries on after the recorded failure.
void setModified(const std::string& path, time_t when) {
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A home with the profile, the wrapper and the credentials, the stand-in tool, and a
// real agent in a directory of its own; the environment points at it until the end.
class ChecksTest : public ::testing::Test {
 protected:
  // PATH names the wrapper's directory first, so that the lookup of scrivlet meets the wrapper,
  // and the agent's directory last, so that the real agent is still found once the wrapper is
  // passed over.
  ChecksTest()
      : home(dir.Dir("home")),
        wrapperDir(home + "/.local/bin"),
        wrapper(dir.Script("home/.local/bin/scrivlet", "exit 0")),
        profile(dir.File("home/.config/vesk/profiles/scrivlet-velmora.json", "{}")),
        agentDir(dir.Dir("agent")),
        homeEnv("HOME", home),
        pathEnv("PATH", wrapperDir + ":" + standInBin + ":" + agentDir),
        tzEnv("TZ", "UTC0") {
    // Bears the same file name as the wrapper, so only the directory tells the two apart.
    dir.Script("agent/scrivlet", "exit 0");
    dir.Dir("home/.velmora");
    // A fixed time, read under the fixture's UTC0, makes the date in the profile's detail
    // predictable.
    setModified(profile, lateOnTenthOfMarch);
  }

  // Members are initialised in the order declared here, whatever the constructor's list says: dir
  // must come before the paths made in it, and those before the variables that hold them.
  // Destruction runs backwards, so the environment is put back while the directory object still
  // exists.
  testenv::TempDir dir;
  std::string home, wrapperDir, wrapper, profile, agentDir;
  ScopedEnv homeEnv, pathEnv, tzEnv;
};

TEST_F(ChecksTest, EverythingInPlacePassesAllSixInOrder) {
  // Comparing whole vectors also pins the number and the order of the results, on which the tests
  // that index into them rely.
  const std::vector<CheckResult> want = {
      {"vesk installed", StatusOK, standInVesk + " vesk 0.9.0-standin"},
      {"profile installed", StatusOK, profile + " (2024-03-10)"},
      {"wrapper installed", StatusOK, wrapper},
      {"wrapper first on PATH", StatusOK, wrapper},
      {"scrivlet binary", StatusOK, agentDir + "/scrivlet"},
      {"velmora credentials", StatusOK, home + "/.velmora"},
  };
  EXPECT_EQ(RunChecks(), want);
}

TEST_F(ChecksTest, EverythingMissingFailsAllSixWithTheirReasons) {
  // Both variables point at empty directories instead of being unset. HOME therefore still has a
  // value, and the profile check reports a failure instead of being left out.
  ScopedEnv path("PATH", dir.Dir("empty"));
  ScopedEnv emptyHome("HOME", dir.Dir("emptyhome"));
  const std::vector<CheckResult> want = {
      {"vesk installed", StatusFail, "not found in PATH"},
      {"profile installed", StatusFail, "not found"},
      {"wrapper installed", StatusFail, "not found"},
      {"wrapper first on PATH", StatusFail, "scrivlet not in PATH"},
      {"scrivlet binary", StatusFail, "real scrivlet not found"},
      {"velmora credentials", StatusFail, "no ~/.velmora directory"},
  };
  EXPECT_EQ(RunChecks(), want);
}

TEST_F(ChecksTest, ModificationDateIsTheLocalCalendarDate) {
  struct Case {
    const char* tz;
    time_t when;
    const char* date;
  };
  // A POSIX zone string counts hours west of UTC, so JST-9 is nine hours ahead: 23:30 on the 10th
  // becomes 08:30 on the 11th. EST5 is five behind: 02:00 on 1 January becomes 21:00 on 31
  // December. Time 0 must come out as a date like the others, not as a missing one.
  const Case cases[] = {
      {"UTC0", lateOnTenthOfMarch, "2024-03-10"},
      {"JST-9", lateOnTenthOfMarch, "2024-03-11"},
      {"EST5", lateOnTenthOfMarch, "2024-03-10"},
      {"EST5", 1704074400, "2023-12-31"},  // 2024-01-01 02:00 UTC
      {"UTC0", 0, "1970-01-01"},
  };
  for (const Case& c : cases) {
    // The zone changes between calls within one process, so a date computed with the zone of an
    // earlier round would fail here.
    ScopedEnv tz("TZ", c.tz);
    setModified(profile, c.when);
    EXPECT_EQ(RunChecks()[1].Detail, profile + " (" + c.date + ")") << c.tz << " " << c.when;
  }
}

// With no home to start from, the profile check is left out, while the wrapper and the credentials
// are looked for under relative paths.
TEST_F(ChecksTest, WithoutHomeThereAreFiveChecksAndRelativePaths) {
  // The working directory stands in for the home directory.
  const std::string work = dir.Dir("work");
  dir.Script("work/.local/bin/scrivlet", "exit 0");
  dir.Dir("work/.velmora");
  testenv::ScopedCwd cwd(work);
  // An absent optional unsets the variable and an empty string sets it to nothing; both must give
  // the same five results.
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    ScopedEnv noHome("HOME", value);
    // The wrapper's directory is left out, so the wrapper exists but the lookup reaches the agent.
    // This is why the second result passes and the third fails.
    ScopedEnv path("PATH", standInBin + ":" + agentDir);
    EXPECT_EQ(WrapperPath(), ".local/bin/scrivlet");
    const std::vector<CheckResult> want = {
        {"vesk installed", StatusOK, standInVesk + " vesk 0.9.0-standin"},
        {"wrapper installed", StatusOK, ".local/bin/scrivlet"},
        {"wrapper first on PATH", StatusFail, "resolves to " + agentDir + "/scrivlet"},
        {"scrivlet binary", StatusOK, agentDir + "/scrivlet"},
        {"velmora credentials", StatusOK, ".velmora"},
    };
    EXPECT_EQ(RunChecks(), want) << (value ? "HOME empty" : "HOME unset");
  }
}

TEST_F(ChecksTest, WithoutPathNothingIsFoundThere) {
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    ScopedEnv path("PATH", value);
    const std::vector<CheckResult> results = RunChecks();
    // Stops the test before the indexing below could reach past the end of a shorter list.
    ASSERT_EQ(results.size(), 6u);
    EXPECT_EQ(results[0], (CheckResult{"vesk installed", StatusFail, "not found in PATH"}));
    EXPECT_EQ(results[3],
              (CheckResult{"wrapper first on PATH", StatusFail, "scrivlet not in PATH"}));
    EXPECT_EQ(results[4], (CheckResult{"scrivlet binary", StatusFail, "real scrivlet not found"}));
    EXPECT_EQ(results[2].Status, StatusOK) << "the wrapper check does not use PATH";
    EXPECT_EQ(getVeskVersion(), "");
  }
}

TEST_F(ChecksTest, VersionIsTheTrimmedOutputOfASuccessfulQuery) {
  struct Case {
    const char* name;
    std::optional<std::string> version;  // VESK_STUB_VERSION
    std::optional<std::string> exit;     // VESK_STUB_EXIT
    std::string want;
  };
  const Case cases[] = {
      {"plain", std::nullopt, std::nullopt, "vesk 0.9.0-standin"},
      {"surrounding space", " \t\xc2\xa0vesk 2.0\r\n\n", std::nullopt, "vesk 2.0"},
      {"lines kept inside", "vesk 2.0\n  build 7\n", std::nullopt, "vesk 2.0\n  build 7"},
      {"white space only", " \n\t \n", std::nullopt, ""},
      {"nothing", "", std::nullopt, ""},
      {"non-zero exit", std::nullopt, "1", ""},
      {"killed", std::nullopt, "137", ""},
  };
  for (const Case& c : cases) {
    ScopedEnv version("VESK_STUB_VERSION", c.version);
    ScopedEnv exit("VESK_STUB_EXIT", c.exit);
    EXPECT_EQ(getVeskVersion(), c.want) << c.name;
    // Finding the tool is enough to pass. Without a version the detail is the bare path, with no
    // space left hanging after it.
    const std::string detail = c.want.empty() ? standInVesk : standInVesk + " " + c.want;
    EXPECT_EQ(RunChecks()[0], (CheckResult{"vesk installed", StatusOK, detail})) << c.name;
  }
}

TEST_F(ChecksTest, AVersionQueryThatHangsIsCutShort) {
  // The stand-in sleeps far longer than the bound; without the bound this never returns
  // within the test's time limit.
  ScopedEnv sleep("VESK_STUB_SLEEP", "600");
  // A query cut off after 3 s still leaves the check passed, as the tool was found; only the
  // detail tells of the timeout.
  EXPECT_EQ(RunChecks()[0], (CheckResult{"vesk installed", StatusOK,
                                         standInVesk + " (version query timed out after 3 s)"}));
}

TEST_F(ChecksTest, AToolFoundOnlyRelativeToTheWorkingDirectoryIsShownButNeverRun) {
  const std::string work = dir.Dir("work");
  const std::string marker = dir.At("ran");
  // Either script would leave the marker file behind if it ran. The marker's path comes from dir,
  // so it does not depend on the working directory.
  dir.Script("work/vesk", "echo ran >'" + marker + "'; echo 'vesk 6.6.6'");
  dir.Script("work/tools/vesk", "echo ran >'" + marker + "'; echo 'vesk 6.6.6'");
  testenv::ScopedCwd cwd(work);
  struct Case {
    std::string pathList;
    std::string found;
  };
  const Case cases[] = {
      {":" + standInBin, "vesk"},
      {".:" + standInBin, "vesk"},
      {"tools:" + standInBin, "tools/vesk"},
      {"./tools/:" + standInBin, "tools/vesk"},
  };
  for (const Case& c : cases) {
    ScopedEnv path("PATH", c.pathList);
    EXPECT_EQ(RunChecks()[0], (CheckResult{"vesk installed", StatusOK, c.found})) << c.pathList;
    EXPECT_EQ(getVeskVersion(), "") << c.pathList;
    // Handing over the relative path directly is refused too, so the rule does not depend on the
    // search through PATH.
    EXPECT_EQ(VeskVersionAt(c.found), "") << c.pathList;
  }
  // Looked at once, after the loop, which covers the calls of all rounds.
  EXPECT_NE(::access(marker.c_str(), F_OK), 0) << "a relative vesk was run";
}

TEST_F(ChecksTest, ProfileCheckAcceptsAnyKindOfObject) {
  // A directory at the profile path passes with its own date; a dangling link fails.
  std::filesystem::remove(profile);
  dir.Dir("home/.config/vesk/profiles/scrivlet-velmora.json");
  // Creating the directory gave it the current time, so the date has to be set again.
  setModified(profile, lateOnTenthOfMarch);
  EXPECT_EQ(RunChecks()[1],
            (CheckResult{"profile installed", StatusOK, profile + " (2024-03-10)"}));

  std::filesystem::remove(profile);
  // The link itself exists but its target does not, so the check must follow links to fail here.
  dir.Link("home/.config/vesk/profiles/scrivlet-velmora.json", dir.At("nowhere"));
  EXPECT_EQ(RunChecks()[1], (CheckResult{"profile installed", StatusFail, "not found"}));
}

TEST_F(ChecksTest, WrapperCheckFollowsLinksAndIgnoresKindAndMode) {
  struct Case {
    const char* name;
    // A plain function pointer takes only lambdas without captures, hence the directory and the
    // wrapper path come in as arguments.
    void (*make)(const testenv::TempDir& dir, const std::string& wrapper);
    CheckStatus want;
  };
  // The cases run in order on one path, each starting from what the one before left there. The
  // third uses remove_all because it finds a directory, and the fourth removes the link, not the
  // file it leads to.
  const Case cases[] = {
      {"not executable",
       [](const testenv::TempDir&, const std::string& w) { ::chmod(w.c_str(), 0600); }, StatusOK},
      {"a directory",
       [](const testenv::TempDir&, const std::string& w) {
         std::filesystem::remove(w);
         std::filesystem::create_directory(w);
       },
       StatusOK},
      {"a link to a file",
       [](const testenv::TempDir& d, const std::string& w) {
         std::filesystem::remove_all(w);
         std::filesystem::create_symlink(d.Script("elsewhere/real", "exit 0"), w);
       },
       StatusOK},
      {"a dangling link",
       [](const testenv::TempDir& d, const std::string& w) {
         std::filesystem::remove_all(w);
         std::filesystem::create_symlink(d.At("nowhere"), w);
       },
       StatusFail},
  };
  for (const Case& c : cases) {
    c.make(dir, wrapper);
    const CheckResult got = RunChecks()[2];
    EXPECT_EQ(got.Status, c.want) << c.name;
    EXPECT_EQ(got.Detail, c.want == StatusOK ? wrapper : "not found") << c.name;
  }
}

TEST_F(ChecksTest, CredentialsMustBeADirectory) {
  const std::string creds = home + "/.velmora";
  const CheckResult fail{"velmora credentials", StatusFail, "no ~/.velmora directory"};
  const CheckResult pass{"velmora credentials", StatusOK, creds};

  // This remove works on a directory only because the fixture leaves .velmora empty.
  std::filesystem::remove(creds);
  dir.File("home/.velmora", "token");
  EXPECT_EQ(RunChecks()[5], fail) << "a plain file";

  std::filesystem::remove(creds);
  EXPECT_EQ(RunChecks()[5], fail) << "missing";

  dir.Link("home/.velmora", dir.Dir("real-velmora"));
  EXPECT_EQ(RunChecks()[5], pass) << "a link to a directory";
}

// The search for the wrapper (step 4) and for the real agent (step 5) over one tree.
TEST_F(ChecksTest, WrapperFirstAndRealAgentFollowThePath) {
  const std::string r = dir.Path();
  dir.Script("exe/scrivlet.exe", "exit 0");
  dir.Script("both/scrivlet", "exit 0");
  dir.Script("both/scrivlet.exe", "exit 0");
  // Without execute bits this file is invisible to the lookup of step 4, yet step 5 accepts it as
  // the agent.
  dir.File("noexec/scrivlet", "", 0644);
  dir.Dir("isdir/scrivlet");
  dir.Dir("isdir/scrivlet.exe");
  // Leads to the wrapper under another path. Both steps go by the path and not by the file behind
  // it, so this link counts as a different scrivlet.
  dir.Link("link/scrivlet", wrapper);
  dir.Script("work/scrivlet", "exit 0");
  testenv::ScopedCwd cwd(dir.At("work"));
  const std::string w = wrapperDir;
  const std::string agent = r + "/agent/scrivlet";

  struct Case {
    std::string pathList;
    std::string step4;  // "" for a pass with the wrapper path, else the failed detail
    std::string real;
  };
  // Step 4 looks for the plain name only, so a scrivlet.exe ahead of the wrapper does not disturb
  // it, while step 5 takes either name and prefers the plain one. Directories are skipped by both.
  // Doubled and trailing slashes are cleaned before comparing, but "~" is not expanded, and a
  // relative path that reaches the wrapper is not taken for it.
  const Case cases[] = {
      {w + ":" + r + "/agent", "", agent},
      {w + "/:" + r + "/agent", "", agent},
      {r + "//home/.local//bin//:" + r + "/agent/", "", agent},
      {w, "", ""},
      {r + "/agent:" + w, "resolves to " + agent, agent},
      {r + "/link:" + w + ":" + r + "/agent", "resolves to " + r + "/link/scrivlet",
       r + "/link/scrivlet"},
      {w + ":" + r + "/exe", "", r + "/exe/scrivlet.exe"},
      {r + "/exe:" + w, "", r + "/exe/scrivlet.exe"},
      {w + ":" + r + "/both", "", r + "/both/scrivlet"},
      {r + "/isdir:" + w + ":" + r + "/agent", "", agent},
      {r + "/noexec:" + w + ":" + r + "/agent", "", r + "/noexec/scrivlet"},
      {":" + w + ":" + r + "/agent", "resolves to scrivlet", "scrivlet"},
      {w + "::" + r + "/agent", "", "scrivlet"},
      {"~/.local/bin:" + r + "/agent", "resolves to " + agent, agent},
      {"../home/.local/bin:" + r + "/agent", "resolves to ../home/.local/bin/scrivlet",
       "../home/.local/bin/scrivlet"},
  };
  for (const Case& c : cases) {
    ScopedEnv path("PATH", c.pathList);
    const CheckResult want4 = c.step4.empty()
                                  ? CheckResult{"wrapper first on PATH", StatusOK, wrapper}
                                  : CheckResult{"wrapper first on PATH", StatusFail, c.step4};
    const std::vector<CheckResult> results = RunChecks();
    EXPECT_EQ(results[3], want4) << c.pathList;
    EXPECT_EQ(findRealScrivlet(wrapper), c.real) << c.pathList;
    const CheckResult want5 =
        c.real.empty() ? CheckResult{"scrivlet binary", StatusFail, "real scrivlet not found"}
                       : CheckResult{"scrivlet binary", StatusOK, c.real};
    EXPECT_EQ(results[4], want5) << c.pathList;
  }
}

TEST_F(ChecksTest, AWrapperWithoutExecuteBitsIsNotOnThePath) {
  ::chmod(wrapper.c_str(), 0644);
  // The wrapper's directory is the only one listed. Step 4 skips the file for its missing execute
  // bits; step 5, which would accept such a file elsewhere, skips it for being the wrapper's own
  // path.
  ScopedEnv path("PATH", wrapperDir);
  const std::vector<CheckResult> results = RunChecks();
  EXPECT_EQ(results[3], (CheckResult{"wrapper first on PATH", StatusFail, "scrivlet not in PATH"}));
  EXPECT_EQ(results[4], (CheckResult{"scrivlet binary", StatusFail, "real scrivlet not found"}));
}

}  // namespace
}  // namespace tui
