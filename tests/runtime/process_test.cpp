/*
 * Runs real shell scripts through RunProcess and checks what comes back: the output kept, the exit
 * status or signal as a message, and whether the time ran out. Further tests check what a child
 * inherits, how running children are ended together, and how LookPath finds a program. Most
 * scripts are written to a temporary directory and report through their output or through files,
 * often with process ids that the test then watches. EndRunningChildren refuses later starts for
 * good, so its tests call it inside death tests. Waits for another process or thread poll with a
 * bound instead of relying on one fixed sleep.
 */
#include "runtime/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/lookpath.h"
#include "tests/fixtures/testenv.h"

namespace {

using namespace std::chrono_literals;
using rt::Capture;
using rt::ChildSpec;
using rt::RunOptions;
using rt::RunProcess;

// No time limit is set here or in combined(), so such a run lasts until its child ends by itself
// or is ended from elsewhere.
RunOptions stdoutOnly() {
  return RunOptions{Capture::standardOutput, std::nullopt};
}
RunOptions combined() {
  return RunOptions{Capture::combined, std::nullopt};
}

using testenv::EndsSoon;

// GoogleTest builds a new fixture object for each test, so scripts of the same name in two tests
// do not meet.
class ProcessTest : public ::testing::Test {
 protected:
  testenv::TempDir dir;
};

TEST_F(ProcessTest, CapturesStdoutAloneOrBothStreamsInOrder) {
  // The script changes streams at every step, so the combined output shows whether order is kept.
  // The last printf writes no line feed, which shows that none is added.
  const std::string script =
      dir.Script("mixed", "echo one; echo two >&2; echo three; printf four >&2");
  const rt::ProcessResult alone = RunProcess(ChildSpec{script, {}}, stdoutOnly());
  EXPECT_EQ(alone.output, "one\nthree\n");
  EXPECT_FALSE(alone.err);
  EXPECT_FALSE(alone.timedOut);

  const rt::ProcessResult both = RunProcess(ChildSpec{script, {}}, combined());
  EXPECT_EQ(both.output, "one\ntwo\nthree\nfour");
  EXPECT_FALSE(both.err);
}

TEST_F(ProcessTest, PassesArgumentsVerbatimWithThePathAsProgramName) {
  // The brackets make the empty argument and the inner blank visible. "$HOME", "*" and "; echo no"
  // would come out changed if a shell read the arguments on their way to the script.
  const std::string script = dir.Script("args", "printf '[%s]' \"$0\" \"$@\"");
  const rt::ProcessResult r =
      RunProcess(ChildSpec{script, {"a b", "$HOME", "*", "; echo no", "", "'q'"}}, stdoutOnly());
  EXPECT_EQ(r.output, "[" + script + "][a b][$HOME][*][; echo no][]['q']");
  EXPECT_FALSE(r.err);
}

TEST_F(ProcessTest, InheritsEnvironmentAndWorkingDirectory) {
  const std::string script = dir.Script("env", "printf '%s|' \"$VESK_PROCESS_TEST\"; pwd");
  const std::string work = dir.Dir("work");
  testenv::ScopedEnv var("VESK_PROCESS_TEST", "value with spaces");
  testenv::ScopedCwd cwd(work);
  const rt::ProcessResult r = RunProcess(ChildSpec{script, {}}, stdoutOnly());
  EXPECT_EQ(r.output, "value with spaces|" + work + "\n");
}

TEST_F(ProcessTest, StandardInputIsEmptyEvenWhenOursHasData) {
  // The pipe holds one line and its write end is closed before the run. A child that got this
  // standard input would therefore print "read secret" at once and not hang.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "secret\n", 7), 7);
  ::close(ends[1]);
  const int savedStdin = ::dup(STDIN_FILENO);
  ::dup2(ends[0], STDIN_FILENO);
  ::close(ends[0]);

  const std::string script =
      dir.Script("stdin", "if read line; then echo \"read $line\"; else echo eof; fi");
  const rt::ProcessResult r = RunProcess(ChildSpec{script, {}}, stdoutOnly());

  ::dup2(savedStdin, STDIN_FILENO);
  ::close(savedStdin);
  // Checked after standard input has been put back, since later tests in this process share it.
  EXPECT_EQ(r.output, "eof\n");
}

// The sed drops all up to the last ") ", so field 3 of the file becomes $1, and fields 6 and 7
// become $4 and $5. Inside $(...), $$ is still the id of the script's own shell, so the ids
// compared belong to the same process.
TEST_F(ProcessTest, TheChildLeadsASessionOfItsOwnWithoutATerminal) {
  // Fields 6 and 7 of /proc/<pid>/stat, after the name in parentheses: the session and the
  // controlling terminal (0 for none). Opening /dev/tty must fail, whatever this process has.
  const std::string script =
      dir.Script("session",
                 "set -- $(sed 's/.*) //' /proc/$$/stat); echo \"$$ $4 $5\"\n"
                 "if (exec 3</dev/tty) 2>/dev/null; then echo tty; else echo no tty; fi");
  const rt::ProcessResult r = RunProcess(ChildSpec{script, {}}, stdoutOnly());
  ASSERT_FALSE(r.err) << r.err->message;
  std::istringstream in(r.output);
  long pid = 0, session = 0, terminal = -1;
  in >> pid >> session >> terminal;
  EXPECT_EQ(session, pid) << r.output;
  EXPECT_EQ(terminal, 0) << r.output;
  EXPECT_NE(r.output.find("no tty"), std::string::npos) << r.output;
}

TEST_F(ProcessTest, ReportsTheExitStatus) {
  struct Case {
    const char* body;
    const char* want;  // "" for no error
  };
  // The kill cases signal the script's own shell, so the child truly dies by a signal and does not
  // exit with a status that stands for one.
  const Case cases[] = {
      {"echo fine", ""},
      {"echo partial; exit 3", "exit status 3"},
      {"exit 255", "exit status 255"},
      {"kill -TERM $$", "killed by signal 15 (SIGTERM)"},
      {"kill -KILL $$", "killed by signal 9 (SIGKILL)"},
  };
  for (const Case& c : cases) {
    const std::string script = dir.Script("status", c.body);
    const rt::ProcessResult r = RunProcess(ChildSpec{script, {}}, stdoutOnly());
    EXPECT_EQ(r.err ? r.err->message : "", c.want) << c.body;
    EXPECT_FALSE(r.timedOut) << c.body;
  }
  const rt::ProcessResult partial =
      RunProcess(ChildSpec{dir.Script("partial", "echo partial; exit 3"), {}}, stdoutOnly());
  EXPECT_EQ(partial.output, "partial\n") << "output before a failing exit is kept";
}

TEST_F(ProcessTest, AFailureToStartIsAnErrorValue) {
  const std::string noExec = dir.File("plain", "#!/bin/sh\necho ran\n", 0644);
  const std::string noShebang = dir.File("noshebang", "echo ran\n", 0755);
  const std::string subdir = dir.Dir("adir");
  // The file exists and may be executed, but the kernel reports its missing interpreter as "no
  // such file", so the message reads the same as for a missing script.
  const std::string badInterpreter = dir.File("badinterp", "#!/no/such/sh\necho ran\n", 0755);
  struct Case {
    std::string path;
    std::string want;
  };
  const Case cases[] = {
      {dir.At("missing"), "start " + dir.At("missing") + ": no such file or directory"},
      {noExec, "start " + noExec + ": permission denied"},
      {subdir, "start " + subdir + ": permission denied"},
      // No shell is tried for a file the kernel cannot run.
      {noShebang, "start " + noShebang + ": exec format error"},
      {badInterpreter, "start " + badInterpreter + ": no such file or directory"},
      {"", "start : no such file or directory"},
  };
  for (const Case& c : cases) {
    // A failed start must look the same in both capture modes: the reason is in err alone, and the
    // output stays empty.
    for (const RunOptions& options : {stdoutOnly(), combined()}) {
      const rt::ProcessResult r = RunProcess(ChildSpec{c.path, {"x"}}, options);
      ASSERT_TRUE(r.err) << c.path;
      EXPECT_EQ(r.err->message, c.want);
      EXPECT_EQ(r.output, "");
      EXPECT_FALSE(r.timedOut);
    }
  }
}

TEST_F(ProcessTest, ABareNameIsNotLookedUpOnThePath) {
  // With the empty temporary directory as working directory, "sh" names no file there. The run
  // could succeed only if PATH were searched.
  testenv::ScopedCwd cwd(dir.Path());
  const rt::ProcessResult r = RunProcess(ChildSpec{"sh", {"-c", "echo ran"}}, stdoutOnly());
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->message, "start sh: no such file or directory");
  EXPECT_EQ(r.output, "");
}

TEST_F(ProcessTest, ReadsAllOutputButKeepsAtMostOneMebibyte) {
  // Far more than a pipe holds: the child blocks unless the pipe is read as it writes,
  // and goes on being read once nothing more is kept.
  constexpr size_t mib = 1 << 20;
  const std::string cut = std::string(rt::outputCutNote);
  // One mebibyte is 1048576 bytes, so the first case is kept whole and the second loses one byte.
  // In the third, 1048575 letters and the first echo's line feed fill the limit exactly. The kept
  // text then already ends its line, so the note follows with no second line feed.
  const struct {
    const char* name;
    std::string script;
    Capture capture;
    std::string output;
    bool cut;
  } cases[] = {
      {"exactly the limit", "head -c 1048576 /dev/zero | tr '\\0' o", Capture::standardOutput,
       std::string(mib, 'o'), false},
      {"one byte more", "head -c 1048577 /dev/zero | tr '\\0' o", Capture::standardOutput,
       std::string(mib, 'o') + "\n" + cut, true},
      {"a line feed at the cut", "head -c 1048575 /dev/zero | tr '\\0' o; echo; echo more",
       Capture::standardOutput, std::string(mib - 1, 'o') + "\n" + cut, true},
      {"megabytes on both streams",
       "head -c 3000000 /dev/zero | tr '\\0' o; head -c 2000000 /dev/zero | tr '\\0' e >&2",
       Capture::combined, std::string(mib, 'o') + "\n" + cut, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The limit of 20 seconds turns a child stuck on a full pipe into a failed check instead of a
    // test that hangs.
    const rt::ProcessResult r =
        RunProcess(ChildSpec{dir.Script("big", c.script), {}}, RunOptions{c.capture, 20s});
    // Compared inside EXPECT_TRUE so that a failure prints the size and the last bytes, not a
    // mebibyte of letters.
    EXPECT_TRUE(r.output == c.output)
        << r.output.size() << " bytes, ending " << r.output.substr(r.output.size() - 30);
    EXPECT_EQ(r.cut, c.cut);
    EXPECT_FALSE(r.err) << r.err->message;
  }
}

TEST_F(ProcessTest, TimeoutKillsTheChildAndWhatItStarted) {
  // The script prints the id of its background sleep and then waits for it, so both are alive when
  // the 300 ms run out.
  const std::string script = dir.Script("hang", "echo started; sleep 30 & echo $!; wait");
  const rt::ProcessResult r =
      RunProcess(ChildSpec{script, {}}, RunOptions{Capture::standardOutput, 300ms});
  EXPECT_TRUE(r.timedOut);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->message, "timed out after 300 ms");
  ASSERT_EQ(r.output.rfind("started\n", 0), 0u) << "output before the kill is kept";
  // "started\n" is 8 bytes long, so the id begins at offset 8; stoi stops at the line feed after
  // it.
  const pid_t sleeper = std::stoi(r.output.substr(8));
  EXPECT_TRUE(EndsSoon(sleeper)) << "the script's own child was left running";
}

TEST_F(ProcessTest, TimeoutSendsSigtermFirstAndSigkillAfterTheGrace) {
  // One child cleans up on SIGTERM within the grace; the other ignores it, and so does what
  // it started, until SIGKILL reaches the whole group.
  const std::string seen = dir.Path() + "/seen";
  // The first body puts its sleep in the background because a shell runs a trap only after a
  // foreground command ends, while wait is broken off at once. In the second, a signal ignored in
  // the subshell stays ignored across exec, so that sleep too can be ended only by SIGKILL.
  struct Case {
    const char* name;
    std::string body;
    std::string output;
  } cases[] = {
      {"cleans up", "trap 'echo cleaned; exit 3' TERM; echo started; sleep 30 & wait",
       "started\ncleaned\n"},
      {"ignores",
       "trap 'echo term >> " + seen +
           "' TERM; (trap '' TERM; exec sleep 30) & "
           "echo $! >> " +
           seen + "; echo started; while :; do sleep 0.05; done",
       "started\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string script = dir.Script("grace", c.body);
    RunOptions options{Capture::standardOutput, 200ms};
    // The grace counts from the timeout: SIGTERM is due at about 200 ms and SIGKILL at about 500
    // ms. The message still names only the timeout, even for the script that exits with 3 from its
    // trap.
    options.killGrace = 300ms;
    const rt::ProcessResult r = RunProcess(ChildSpec{script, {}}, options);
    EXPECT_TRUE(r.timedOut);
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err->message, "timed out after 200 ms");
    EXPECT_EQ(r.output, c.output);
  }
  // The second script writes the sleeper's id before it prints "started", and its trap adds "term"
  // only on SIGTERM. The file therefore reads as the id first and the word second.
  std::ifstream in(seen);
  long sleeper = 0;
  in >> sleeper;
  std::string term;
  in >> term;
  EXPECT_EQ(term, "term") << "SIGTERM did not come first";
  EXPECT_TRUE(EndsSoon(static_cast<pid_t>(sleeper))) << "the child that ignored SIGTERM lives on";
}

TEST_F(ProcessTest, ATimeoutOfWholeSecondsReadsInSeconds) {
  // Through exec the sleep takes the place of the shell and is itself the child. It does not
  // ignore SIGTERM, so it needs no grace.
  const std::string script = dir.Script("hang", "exec sleep 30");
  RunOptions options{Capture::standardOutput, 1s};
  options.killGrace = 0ms;
  const rt::ProcessResult r = RunProcess(ChildSpec{script, {}}, options);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->message, "timed out after 1 s");
}

TEST_F(ProcessTest, AChildThatEndsInTimeIsNotTimedOut) {
  const std::string script = dir.Script("quick", "echo quick; exit 4");
  // The limit is far off, so the script's own status 4 must come through as the error, with no
  // word of a timeout.
  const rt::ProcessResult r = RunProcess(ChildSpec{script, {}}, RunOptions{Capture::combined, 10s});
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.output, "quick\n");
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->message, "exit status 4");
}

TEST_F(ProcessTest, ReturnsWhenTheChildEndsThoughAGrandchildHoldsThePipe) {
  // No timeout: only the child's own exit can end the wait, since the sleeper keeps the
  // pipe open for half a minute.
  const std::string script = dir.Script("daemon", "sleep 30 & echo $!; echo done");
  const rt::ProcessResult r = RunProcess(ChildSpec{script, {}}, stdoutOnly());
  EXPECT_FALSE(r.err);
  const auto newline = r.output.find('\n');
  ASSERT_NE(newline, std::string::npos);
  EXPECT_EQ(r.output.substr(newline), "\ndone\n");
  // The sleeper outlives the run, so the test ends it here by the id on the first output line.
  const pid_t sleeper = std::stoi(r.output.substr(0, newline));
  ::kill(sleeper, SIGKILL);
  EXPECT_TRUE(EndsSoon(sleeper));
}

TEST_F(ProcessTest, RunningChildrenAndWhatTheyStartedCanBeEndedAtOnce) {
  const std::string started = dir.Path() + "/started";
  // The id is printed before the mark is written, so a counted script has already given its
  // output. The final exec makes the child a plain sleep, which SIGTERM ends directly; that gives
  // the signal 15 message checked below.
  const std::string script =
      dir.Script("hang", "sleep 30 & echo $!; echo >> '" + started + "'; exec sleep 30");
  constexpr int runs = 3;
  std::vector<rt::ProcessResult> results(runs);
  std::atomic<int> finished{0};
  std::vector<std::thread> waiting;
  for (int i = 0; i < runs; ++i) {
    waiting.emplace_back([&, i] {
      // The vector has its full size before any thread starts and each thread writes only its own
      // element, so no lock is needed. The results are read after the joins.
      results[i] = RunProcess(ChildSpec{script, {}}, stdoutOnly());
      ++finished;
    });
  }
  // Once every script has started its sleeper, every child's group is ended by one call:
  // a child that runs but is not yet recorded (spawned a moment before) is waited for.
  auto startedCount = [&] {
    // Each script appends a single line feed, so the size in bytes is the number of scripts
    // started: 3 bytes mean all three. Before the first one the file is missing, and the error
    // counts as 0.
    std::error_code ec;
    const auto size = std::filesystem::file_size(started, ec);
    return ec ? 0 : size;
  };
  for (int i = 0; i < 500 && startedCount() < runs; ++i)
    std::this_thread::sleep_for(10ms);
  rt::TerminateRunningChildren();
  for (int i = 0; i < 200 && finished.load() < runs; ++i)
    std::this_thread::sleep_for(50ms);
  // Checked before the second loop, which calls again and would hide a child that the first call
  // had missed.
  EXPECT_EQ(finished.load(), runs) << "one call left a child running";
  // Ended anyway, so that the threads can be joined.
  for (int i = 0; i < 200 && finished.load() < runs; ++i) {
    rt::TerminateRunningChildren();
    std::this_thread::sleep_for(50ms);
  }
  for (std::thread& t : waiting)
    t.join();
  for (const rt::ProcessResult& r : results) {
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err->message, "killed by signal 15 (SIGTERM)");
    ASSERT_FALSE(r.output.empty());
    EXPECT_TRUE(EndsSoon(std::stoi(r.output))) << "what the child started was left running";
  }
}

// The end of the program: hung children that ignore SIGTERM, with background children of
// their own that do too, are all gone once EndRunningChildren returns, and nothing starts
// after it. It is for good, so it runs in a process of its own.
TEST_F(ProcessTest, AtTheEndEveryChildAndItsGroupAreTerminatedThenKilled) {
  // The death test's child runs this test afresh, in a folder of its own: the ids go where
  // the parent looks for them.
  const std::string pids = rt::GetEnv("VESK_TEST_END_PIDS").value_or(dir.Path() + "/pids");
  // Exported so that the death test's child, which runs this body again from the top, takes the
  // parent's path and not one in its own temporary directory.
  testenv::ScopedEnv shared("VESK_TEST_END_PIDS", pids);
  // The sleep inherits the ignored SIGTERM. Each script writes two ids, its sleeper's and its own,
  // after the trap is set, so 2 * 3 = 6 lines mean that all of them are ready to resist.
  const std::string script =
      dir.Script("stubborn", "trap '' TERM; sleep 30 & echo $! >> " + pids + "; echo $$ >> " +
                                 pids + "; while :; do sleep 0.05; done");
  const std::string quick = dir.Script("quick", "echo hi");
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child starts afresh, with no threads
  // The parent learns only the exit code, so both findings are folded into it: 0 when every run
  // was killed by SIGKILL and a later run was refused. The alarm ends the process by a signal,
  // which does not count as exit code 0.
  EXPECT_EXIT(
      {
        ::alarm(20);  // a child left running would otherwise hold this run for ever
        constexpr int runs = 3;
        std::vector<rt::ProcessResult> results(runs);
        std::vector<std::thread> waiting;
        for (int i = 0; i < runs; ++i)
          waiting.emplace_back([&, i] {
            results[i] = RunProcess(ChildSpec{script, {}}, stdoutOnly());
          });
        for (int i = 0; i < 500; ++i) {
          std::ifstream in(pids);
          int lines = 0;
          for (std::string line; std::getline(in, line);)
            ++lines;
          if (lines == 2 * runs) break;
          std::this_thread::sleep_for(10ms);
        }
        rt::EndRunningChildren(200ms);
        for (std::thread& t : waiting)
          t.join();
        bool killed = true;
        for (const rt::ProcessResult& r : results)
          killed = killed && r.err && r.err->message == "killed by signal 9 (SIGKILL)";
        const rt::ProcessResult after = RunProcess(ChildSpec{quick, {}}, stdoutOnly());
        const bool refused =
            after.err && after.err->message == "not started: the program is ending";
        std::_Exit(killed && refused ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // Only the parent gets here. It checks the six processes from outside, after the process that
  // started them has gone.
  std::ifstream in(pids);
  int count = 0;
  for (long pid = 0; in >> pid; ++count)
    EXPECT_TRUE(EndsSoon(static_cast<pid_t>(pid))) << pid << " outlived the end";
  EXPECT_EQ(count, 6);
}

TEST_F(ProcessTest, AtTheEndWhatCleansUpOnSigtermIsGivenTheGrace) {
  // The child ends at once; what it started takes a moment to clean up, holding the output
  // meanwhile, and is not cut short by SIGKILL.
  const std::string cleaned = rt::GetEnv("VESK_TEST_END_CLEANED").value_or(dir.Path() + "/cleaned");
  testenv::ScopedEnv shared("VESK_TEST_END_CLEANED", cleaned);
  // Not shared through the environment: the death test's child writes its own copy of the script
  // with its own path, and only the code inside the block looks for this file.
  const std::string started = dir.Path() + "/started";
  // The outer shell has no trap and dies of SIGTERM while it waits. The subshell needs 0.3 seconds
  // to write its file, well within the grace of 5 seconds.
  const std::string script =
      dir.Script("tidy", "(trap 'sleep 0.3; echo cleaned > " + cleaned + "; exit 0' TERM; echo > " +
                             started + "; while :; do sleep 0.05; done) & wait");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::alarm(20);
        std::thread waiting([&] { (void)RunProcess(ChildSpec{script, {}}, stdoutOnly()); });
        for (int i = 0; i < 500 && ::access(started.c_str(), F_OK) != 0; ++i)
          std::this_thread::sleep_for(10ms);
        rt::EndRunningChildren(5s);
        waiting.join();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // Read as soon as the death test's child has left. The text is there only if the subshell's trap
  // got past its sleep.
  EXPECT_EQ(testenv::ReadFile(cleaned), "cleaned\n");
}

TEST_F(ProcessTest, AtTheEndChildrenBeingStartedAreWaitedForAndGivenTheGrace) {
  // Threads start short-lived children without pause while the end comes: each child still
  // running is sent SIGTERM and may clean up, even one started just as the end began.
  const std::string marks = rt::GetEnv("VESK_TEST_END_MARKS").value_or(dir.Path() + "/marks");
  testenv::ScopedEnv shared("VESK_TEST_END_MARKS", marks);
  std::filesystem::create_directories(marks);  // the death test's child finds it made
  // A script that ends undisturbed removes its own ".started" mark after 0.1 seconds. One caught
  // by SIGTERM exits from its trap before the rm, so a mark left behind means a child that was
  // interrupted and owes a ".cleaned" file.
  const std::string script =
      dir.Script("mark", "trap 'echo > " + marks + "/$$.cleaned; exit 0' TERM; echo > " + marks +
                             "/$$.started; sleep 0.1; rm " + marks + "/$$.started");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::alarm(20);
        std::vector<std::thread> starters;
        for (int i = 0; i < 8; ++i)
          starters.emplace_back([&] {
            // A child caught by SIGTERM exits with 0 through its trap, which is no error, so the
            // thread tries again. The refusal to start once the end has begun is an error and
            // stops the loop.
            while (!RunProcess(ChildSpec{script, {}}, stdoutOnly()).err) {
            }
          });
        // Once a child runs (the threads may be slow to start on a busy machine).
        for (int i = 0; i < 500 && std::filesystem::is_empty(marks); ++i)
          std::this_thread::sleep_for(10ms);
        rt::EndRunningChildren(5s);
        for (std::thread& t : starters)
          t.join();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  int started = 0;
  for (const auto& entry : std::filesystem::directory_iterator(marks)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".started")) continue;
    ++started;
    // The mark is named after the shell's id: "123.started" gives "123", and "123.cleaned" must
    // lie beside it.
    const std::string pid = name.substr(0, name.find('.'));
    EXPECT_TRUE(std::filesystem::exists(marks + "/" + pid + ".cleaned")) << pid;
  }
  EXPECT_GT(started, 0);  // some were caught running
}

TEST_F(ProcessTest, TheChildGetsNoOtherDescriptors) {
  const int stray = ::open("/dev/null", O_RDONLY);  // deliberately inheritable
  // Numbers 0 to 2 are the standard streams, which the child has in any case, so a stray
  // descriptor among them would prove nothing.
  ASSERT_GE(stray, 3);
  const std::string script = dir.Script("fds", "if [ -e /proc/$$/fd/" + std::to_string(stray) +
                                                   " ]; then echo leaked; else echo closed; fi");
  const rt::ProcessResult r = RunProcess(ChildSpec{script, {}}, stdoutOnly());
  ::close(stray);
  EXPECT_EQ(r.output, "closed\n");
}

TEST_F(ProcessTest, TheChildStartsWithDefaultSignalHandling) {
  // This thread blocks SIGTERM and the process ignores SIGINT; neither may reach the child.
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigset_t oldMask;
  // A blocked signal stays blocked and an ignored one stays ignored across exec, so without a
  // reset the child would start with both.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &oldMask), 0);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction oldInt = {};
  ASSERT_EQ(sigaction(SIGINT, &ignore, &oldInt), 0);

  // If SIGTERM were still blocked, it would stay pending and the script would go on to print
  // "survived" and exit without an error.
  const rt::ProcessResult blocked =
      RunProcess(ChildSpec{dir.Script("term", "kill -TERM $$; echo survived"), {}}, stdoutOnly());
  const rt::ProcessResult ignored =
      RunProcess(ChildSpec{dir.Script("int", "kill -INT $$; echo survived"), {}}, stdoutOnly());

  // Both settings are put back before the assertions, since a failing ASSERT leaves the test at
  // once and would pass them on to later tests.
  sigaction(SIGINT, &oldInt, nullptr);
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  ASSERT_TRUE(blocked.err);
  EXPECT_EQ(blocked.err->message, "killed by signal 15 (SIGTERM)");
  ASSERT_TRUE(ignored.err);
  EXPECT_EQ(ignored.err->message, "killed by signal 2 (SIGINT)");
}

TEST_F(ProcessTest, RunsFromManyThreadsAtOnce) {
  // Each child sleeps a little so that the runs overlap; a pipe leaked into another
  // thread's child would mix outputs or hold a run until that child ends.
  const std::string script = dir.Script("echo", "sleep 0.2; echo \"$1\"; echo \"$1\" >&2");
  constexpr int threads = 8;
  std::vector<rt::ProcessResult> results(threads);
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    workers.emplace_back([&, i] {
      // Even runs capture both streams without a limit, odd ones standard output with a limit, so
      // the two ways of waiting overlap. Run 2 must give "run2" twice and run 3 "run3" once.
      const RunOptions options = i % 2 == 0 ? combined() : RunOptions{Capture::standardOutput, 20s};
      results[i] = RunProcess(ChildSpec{script, {"run" + std::to_string(i)}}, options);
    });
  }
  for (std::thread& t : workers)
    t.join();
  for (int i = 0; i < threads; ++i) {
    const std::string word = "run" + std::to_string(i) + "\n";
    EXPECT_EQ(results[i].output, i % 2 == 0 ? word + word : word);
    EXPECT_FALSE(results[i].err) << i;
  }
}

TEST(LookPathTest, FindsTheFirstExecutableFileOnThePath) {
  testenv::TempDir dir;
  const std::string d = dir.Path();
  dir.Script("a/tool", "exit 0");
  dir.Script("b/tool", "exit 0");
  dir.File("noexec/tool", "", 0644);
  // One execute bit for the group or for others is enough to be found, though the owner has none.
  // A path that LookPath returns is therefore no promise that this user can run it.
  dir.File("grouponly/tool", "", 0010);
  dir.File("otheronly/tool", "", 0001);
  // Directories usually carry execute bits too, so the mode alone cannot rule them out; a
  // directory named "tool" must be passed over, also behind a link.
  dir.Dir("isdir/tool");
  dir.Link("link/tool", d + "/a/tool");
  dir.Link("dangling/tool", d + "/nowhere");
  dir.Link("linkdir/tool", d + "/isdir/tool");
  dir.Script("tool", "exit 0");  // in the working directory
  testenv::ScopedCwd cwd(d);

  struct Case {
    std::string pathList;
    std::optional<std::string> want;
  };
  // The first match in list order wins, and the result is cleaned: "isdir/../b" gives "b/tool". In
  // the list of noexec, an empty entry and a, the first has no execute bit and the empty entry
  // then gives "tool" before a is reached. A "~" is not expanded.
  const Case cases[] = {
      {"", std::nullopt},
      {d + "/a", d + "/a/tool"},
      {d + "/a/", d + "/a/tool"},
      {d + "//a//", d + "/a/tool"},
      {d + "/b:" + d + "/a", d + "/b/tool"},
      {d + "/noexec:" + d + "/isdir:" + d + "/b", d + "/b/tool"},
      {d + "/noexec", std::nullopt},
      {d + "/isdir:" + d + "/linkdir", std::nullopt},
      {d + "/grouponly", d + "/grouponly/tool"},
      {d + "/otheronly", d + "/otheronly/tool"},
      {d + "/link:" + d + "/a", d + "/link/tool"},  // the link's own path, not its target
      {d + "/dangling:" + d + "/a", d + "/a/tool"},
      {d + "/missing:/nonexistent", std::nullopt},
      // Empty entries stand for the working directory and give the bare name.
      {":" + d + "/a", "tool"},
      {d + "/noexec::" + d + "/a", "tool"},
      {d + "/a:", d + "/a/tool"},
      {d + "/noexec:", "tool"},
      {":", "tool"},
      {".", "tool"},
      {"a", "a/tool"},
      {"./a/", "a/tool"},
      {"isdir/../b", "b/tool"},
      {"~", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rt::LookPath("tool", c.pathList), c.want) << c.pathList;
}

TEST(LookPathTest, TellsRelativeResultsApart) {
  // LookPath gives a relative result when the entry that matched was relative or empty, and this
  // is how a caller can tell. The empty path counts as relative too.
  const std::pair<std::string, bool> cases[] = {
      {"vesk", true}, {"bin/vesk", true}, {"../vesk", true}, {"", true}, {"/usr/bin/vesk", false},
  };
  for (const auto& [path, relative] : cases)
    EXPECT_EQ(rt::IsRelativePath(path), relative) << path;
}

}  // namespace
