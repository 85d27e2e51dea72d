// Keeping a file's previous bytes.
#include "runtime/backup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/fd.h"
#include "tests/fixtures/testenv.h"

namespace rt {
namespace {

namespace fs = std::filesystem;

// Masking with 07777 drops the file type bits, so results compare directly with values such as
// 0600. A failed stat gives 0, which matches none of the modes expected below, so a missing file
// fails the check.
mode_t modeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// directory_iterator promises no order, hence the sort before lists are compared. Hidden names are
// listed too, which lets the tests below notice leftovers, and a missing directory throws.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(BackupFile, CopiesTheBytesIntoAPrivateDirectoryItMakes) {
  testenv::TempDir tmp;
  // The explicit length keeps the NUL: 8 characters of JSON, a newline, 7 of the note, then \0 and
  // \xff make 18. Built from the bare literal, the string would stop at 16.
  const std::string bytes = std::string("{\"a\": 1}\n// note\0\xff", 18);
  const std::string source = tmp.File("real/p.json", bytes, 0644);
  const std::string link = tmp.Link("p.json", source);
  const std::string dir = tmp.At("state/app/backups");

  const Result<KeptBackup> made = BackupFile(link, dir, "p.1.json", "p.");
  ASSERT_TRUE(made.Ok()) << made.Err().message;
  EXPECT_EQ(made.Value().path, dir + "/p.1.json");
  EXPECT_EQ(testenv::ReadFile(made.Value().path), bytes) << "the link's target, byte for byte";
  // The source has mode 0644, so 0600 shows that the backup got a mode of its own instead of the
  // source's.
  EXPECT_EQ(modeOf(made.Value().path), 0600u);
  // Missing parents are created as well, and with the same private mode as the last directory.
  EXPECT_EQ(modeOf(tmp.At("state")), 0700u);
  EXPECT_EQ(modeOf(dir), 0700u);
  EXPECT_EQ(testenv::ReadFile(source), bytes) << "the original is untouched";

  // An existing directory keeps its mode; a name already taken is never replaced.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  // p.1.json already holds exactly these bytes, yet the call must fail: a taken target name is an
  // error, not a case for reuse.
  const Result<KeptBackup> again = BackupFile(source, dir, "p.1.json", "p.");
  ASSERT_FALSE(again.Ok());
  EXPECT_EQ(again.Err().message, "open " + dir + "/p.1.json: file exists");
  EXPECT_EQ(testenv::ReadFile(dir + "/p.1.json"), bytes);
  EXPECT_EQ(modeOf(dir), 0750u);
}

TEST(BackupFile, PruningKeepsTheNewestOfTheFamilyAndLeavesOtherFilesAlone) {
  testenv::TempDir tmp;
  const std::string source = tmp.File("p.json", "new");
  const std::string dir = tmp.Dir("backups");
  // Twelve backups, p.10 to p.21. Two digits throughout keep the order by name equal to the order
  // by number.
  for (int i = 10; i < 22; ++i)
    tmp.File("backups/p." + std::to_string(i) + ".json", "old " + std::to_string(i));
  tmp.File("backups/other.json", "not ours");
  // A name that sorts before the others (a clock set back): the copy still stays.
  const Result<KeptBackup> made = BackupFile(source, dir, "p.05.json", "p.");
  ASSERT_TRUE(made.Ok()) << made.Err().message;
  // Twelve old backups, other.json and the new copy make 14.
  EXPECT_EQ(namesIn(dir).size(), 14u) << "a backup removes nothing itself";
  // The last argument names a backup that must survive. The family has 13 members and the limit is
  // 10, so p.05.json stays along with the nine highest names, p.13 to p.21, while p.10, p.11 and
  // p.12 go.
  PruneBackups(dir, "p.", 10, "p.05.json");
  EXPECT_EQ(namesIn(dir),
            (std::vector<std::string>{"other.json", "p.05.json", "p.13.json", "p.14.json",
                                      "p.15.json", "p.16.json", "p.17.json", "p.18.json",
                                      "p.19.json", "p.20.json", "p.21.json"}));

  // The source still reads "new", the same bytes as p.05.json, so this call moves that older
  // backup up to p.30.json, as the reuse test further down spells out. The family therefore stays
  // at ten.
  const Result<KeptBackup> newest = BackupFile(source, dir, "p.30.json", "p.");
  ASSERT_TRUE(newest.Ok());
  PruneBackups(dir, "p.", 10, "p.30.json");
  // Ten of the family plus other.json, which the prefix "p." leaves out of the count.
  EXPECT_EQ(namesIn(dir).size(), 11u);
  EXPECT_FALSE(fs::exists(dir + "/p.05.json")) << "the oldest by name goes first";
  EXPECT_EQ(testenv::ReadFile(dir + "/p.21.json"), "old 21");
  EXPECT_EQ(testenv::ReadFile(dir + "/other.json"), "not ours");
}

TEST(BackupFile, FailuresLeaveNoCopy) {
  testenv::TempDir tmp;
  const std::string dir = tmp.At("backups");
  struct Case {
    const char* name;
    std::string source;
    std::string wantError;
  };
  const std::string pipe = tmp.At("pipe");
  // A plain blocking open of a FIFO for reading waits until a writer appears. None ever does here,
  // so an implementation that opened it that way would hang the test.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string blocker = tmp.File("blocker", "a file where a directory should be");
  const Case cases[] = {
      {"missing", tmp.At("none.json"),
       "open " + tmp.At("none.json") + ": no such file or directory"},
      {"dangling link", tmp.Link("dangling.json", tmp.At("gone.json")),
       "open " + tmp.At("dangling.json") + ": no such file or directory"},
      {"a pipe, which must not hang", pipe, "open " + pipe + ": not a regular file"},
  };
  for (const Case& c : cases) {
    const Result<KeptBackup> made = BackupFile(c.source, dir, "p.1.json", "p.");
    ASSERT_FALSE(made.Ok()) << c.name;
    EXPECT_EQ(made.Err().message, c.wantError) << c.name;
    // The directory has not existed so far, so this holds only while BackupFile opens and checks
    // the source before it creates anything. The cases share one dir and rely on that.
    EXPECT_FALSE(fs::exists(dir)) << c.name << ": nothing read, nothing made";
  }
  // A sparse terabyte is linked, but a copy of it must not write it out.
  const std::string sparse = tmp.File("sparse.json", "");
  // The shift is done in off_t because 1 << 40 would overflow an int. truncate only extends the
  // length, so the file takes up almost no disk space.
  ASSERT_EQ(::truncate(sparse.c_str(), off_t{1} << 40), 0);
  const Result<KeptBackup> huge = BackupFile(sparse, dir, "p.1.json", "p.", backupCopy);
  ASSERT_FALSE(huge.Ok());
  EXPECT_EQ(huge.Err().message, "read " + sparse + ": larger than 256 MiB");
  // Unlike in the cases above, the directory exists by now: the size limit is reported after it
  // was made, and is_empty would throw if it were missing.
  EXPECT_TRUE(fs::is_empty(dir));
  fs::remove(dir);
  const std::string source = tmp.File("p.json", "x");
  // A regular file stands where a parent directory is needed, so the failure comes from mkdir and
  // not from the source, which is readable.
  const Result<KeptBackup> blocked = BackupFile(source, blocker + "/backups", "p.1.json", "p.");
  ASSERT_FALSE(blocked.Ok());
  EXPECT_EQ(blocked.Err().message, "mkdir " + blocker + "/backups: not a directory");
  // A directory the user may not write, as a user without privileges (nobody, when the
  // tests run as root) so that the case runs everywhere.
  const std::string locked = tmp.Dir("locked");
  // Read and search without write, for the owner and for others alike, so the result is the same
  // whichever user the call runs as. Root would ignore these bits. The chmod calls that follow let
  // another user reach and read the source, so that only the write into locked can be refused.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  ::chmod(tmp.Path().c_str(), 0755);
  ::chmod(source.c_str(), 0644);
  // The lambda hands its outcome back as text, and the expectations are checked out here.
  const std::string said = testenv::AsUnprivileged([&] {
    const Result<KeptBackup> denied = BackupFile(source, locked, "p.1.json", "p.");
    return denied.Ok() ? std::string("made") : denied.Err().message;
  });
  EXPECT_EQ(said, "open " + locked + "/p.1.json: permission denied");
  EXPECT_TRUE(fs::is_empty(locked));
  fs::permissions(locked, fs::perms::owner_all);
}

// Equal inode numbers mean one file only within a single file system. Two failed calls would both
// give 0 and compare equal, so check that the backup was made before comparing.
ino_t inodeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(BackupFile, LinksWhereItMayAndCopiesWhereItMust) {
  testenv::TempDir tmp;
  const std::string source = tmp.File("p.json", "old bytes", 0644);
  const std::string dir = tmp.At("backups");
  const Result<KeptBackup> linked = BackupFile(source, dir, "p.1.json", "p.", backupLinkOrCopy);
  ASSERT_TRUE(linked.Ok()) << linked.Err().message;
  EXPECT_TRUE(linked.Value().linked);
  EXPECT_EQ(inodeOf(linked.Value().path), inodeOf(source)) << "no bytes copied";

  // Replaced by a rename, as a save does: the link keeps the old bytes.
  fs::rename(tmp.File("p.json.new", "new bytes", 0644), source);
  // The rename gave p.json a new inode and left the old one to the backup. Writing into p.json in
  // place would have changed the backup too, since both names led to the same inode.
  EXPECT_EQ(testenv::ReadFile(linked.Value().path), "old bytes");
  const Result<KeptBackup> copied = BackupFile(source, dir, "p.2.json", "p.", backupCopy);
  ASSERT_TRUE(copied.Ok()) << copied.Err().message;
  EXPECT_FALSE(copied.Value().linked);
  EXPECT_NE(inodeOf(copied.Value().path), inodeOf(source));
  EXPECT_EQ(testenv::ReadFile(copied.Value().path), "new bytes");
  EXPECT_EQ(modeOf(copied.Value().path), 0600u);
}

TEST(BackupFile, ABackupsFolderOnAnotherFileSystemGetsACopy) {
  testenv::TempDir tmp;
  const std::string source = tmp.File("p.json", "old bytes", 0644);
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
  char pattern[] = "/dev/shm/vesk-backup-XXXXXX";
  struct stat here, there;
  // The order matters: pattern names a directory only after mkdtemp succeeds, and the device
  // numbers may be read only after both stat calls have filled them in.
  if (::mkdtemp(pattern) == nullptr || ::stat(pattern, &there) != 0 ||
      ::stat(tmp.Path().c_str(), &here) != 0 || here.st_dev == there.st_dev) {
    if (pattern[0] != '\0') ::rmdir(pattern);
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  const std::string dir = std::string(pattern) + "/backups";
  // A hard link cannot cross file systems, so although linking is asked for, BackupFile has to
  // fall back to a copy with the private mode.
  const Result<KeptBackup> kept = BackupFile(source, dir, "p.1.json", "p.", backupLinkOrCopy);
  ASSERT_TRUE(kept.Ok()) << kept.Err().message;
  EXPECT_FALSE(kept.Value().linked);
  EXPECT_EQ(testenv::ReadFile(kept.Value().path), "old bytes");
  EXPECT_EQ(modeOf(kept.Value().path), 0600u);
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"p.1.json"}) << "no hidden copy left";
  // This directory lies outside tmp, so the test has to remove it itself.
  fs::remove_all(pattern);
}

TEST(BackupFile, BytesTheNewestBackupHoldsAreNotKeptAgain) {
  testenv::TempDir tmp;
  const std::string source = tmp.File("p.json", "same");
  const std::string dir = tmp.Dir("backups");
  tmp.File("backups/p.1.json", "older");
  tmp.File("backups/p.2.json", "same");
  // Both ways can run against the same directory because a reused backup adds no file. The result
  // names p.2.json, not the requested p.3.json.
  for (const BackupWay way : {backupCopy, backupLinkOrCopy}) {
    const Result<KeptBackup> again = BackupFile(source, dir, "p.3.json", "p.", way);
    ASSERT_TRUE(again.Ok()) << again.Err().message;
    EXPECT_TRUE(again.Value().reused);
    EXPECT_EQ(again.Value().path, dir + "/p.2.json");
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"p.1.json", "p.2.json"}));
  }
  // Same size, other bytes: a new backup.
  tmp.File("p.json", "sane");
  const Result<KeptBackup> other = BackupFile(source, dir, "p.3.json", "p.");
  ASSERT_TRUE(other.Ok());
  EXPECT_FALSE(other.Value().reused);
  EXPECT_EQ(testenv::ReadFile(dir + "/p.3.json"), "sane");
  // Bytes an older backup holds: it moves up to the new name, and no copy is made.
  tmp.File("p.json", "older");
  // p.1.json holds these bytes but p.3.json is the newest, so p.1.json is renamed to p.4.json. As
  // pruning goes by name, the bytes now also count as the newest.
  const Result<KeptBackup> moved = BackupFile(source, dir, "p.4.json", "p.");
  ASSERT_TRUE(moved.Ok()) << moved.Err().message;
  EXPECT_TRUE(moved.Value().reused);
  EXPECT_EQ(moved.Value().path, dir + "/p.4.json");
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"p.2.json", "p.3.json", "p.4.json"}));
  EXPECT_EQ(testenv::ReadFile(dir + "/p.4.json"), "older");
}

// The backup FindHolding names for a file among backups of its family: the newest that
// holds the same bytes, or none, however many there are and wherever they differ.
TEST(BackupFile, TheSurveyFindsTheNewestBackupHoldingTheBytes) {
  const std::string big = std::string(40 << 10, 'a');  // more than one chunk of reading
  std::string lastDiffers = big;
  lastDiffers.back() = 'b';
  std::string secondChunkDiffers = big;
  // Offset 16387, just past the first 16 KiB, so a comparison that stopped after its first chunk
  // would wrongly call the files equal.
  secondChunkDiffers[(16 << 10) + 3] = 'b';
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> backups;  // oldest first, named p.100.json and up
    // An index into backups, and equally into survey.names: 2 stands for p.102.json.
    std::optional<size_t> want;
  };
  // The 19 newer files differ from big only in their last byte, so size rules none of them out and
  // each must be read to its end before index 0 can win.
  std::vector<std::string> many(20, lastDiffers);  // more than are compared at once
  many.front() = big;
  const Case cases[] = {
      {"no backups", big, {}, std::nullopt},
      {"other sizes only", big, {"short", big + "x"}, std::nullopt},
      {"the last byte differs", big, {lastDiffers}, std::nullopt},
      {"a later chunk differs", big, {secondChunkDiffers, lastDiffers}, std::nullopt},
      {"the newest of two that hold it", big, {big, lastDiffers, big, secondChunkDiffers}, 2},
      {"an older one alone", big, {big, lastDiffers}, 0},
      {"the oldest of twenty", big, many, 0},
      {"empty files", "", {"x", "", ""}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::TempDir tmp;
    const std::string source = tmp.File("p.json", c.file);
    const std::string dir = tmp.Dir("backups");
    tmp.File("backups/q.100.json", c.file);  // of another family
    // Numbers from 100 to at most 119 all have three digits, so sorting by name gives the order of
    // the vector.
    for (size_t i = 0; i < c.backups.size(); ++i)
      tmp.File("backups/p." + std::to_string(100 + i) + ".json", c.backups[i]);
    BackupSurvey survey = ListBackups(dir, "p.");
    // q.100.json holds the wanted bytes too. If ListBackups let it in, the count would be one too
    // high and the indexes could shift.
    ASSERT_EQ(survey.names.size(), c.backups.size());
    const Fd file(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    const Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    FindHolding(file.Get(), static_cast<off_t>(c.file.size()), dirFd.Get(), survey);
    EXPECT_EQ(survey.holding, c.want);

    // BackupFile decides alike, with this survey or with its own.
    for (const bool given : {true, false}) {
      // A fresh directory for each pass, since BackupFile may rename or add a backup. The survey
      // taken of dir still fits, because the same names and bytes are laid out here.
      testenv::TempDir again;
      const std::string from = again.File("p.json", c.file);
      const std::string into = again.Dir("backups");
      for (size_t i = 0; i < c.backups.size(); ++i)
        again.File("backups/p." + std::to_string(100 + i) + ".json", c.backups[i]);
      const Result<KeptBackup> kept =
          BackupFile(from, into, "p.200.json", "p.", backupCopy, given ? &survey : nullptr);
      ASSERT_TRUE(kept.Ok()) << kept.Err().message;
      EXPECT_EQ(kept.Value().reused, c.want.has_value()) << (given ? "given" : "its own");
      // The path is p.200.json for a new or moved backup but the old name when the newest one is
      // reused, so the test checks the bytes behind the path instead of the name.
      EXPECT_EQ(testenv::ReadFile(kept.Value().path), c.file);
    }
  }
}

TEST(BackupFile, ALinkLeavesItsNameForTheCallerToFlushAndACopyDoesNot) {
  testenv::TempDir tmp;
  const std::string source = tmp.File("p.json", "old bytes", 0644);
  const std::string dir = tmp.At("backups");
  const Result<KeptBackup> linked = BackupFile(source, dir, "p.1.json", "p.", backupLinkOrCopy);
  ASSERT_TRUE(linked.Ok()) << linked.Err().message;
  EXPECT_TRUE(linked.Value().linked);
  // The caller has to look at this flag: it is set for a link and clear for the copy below.
  EXPECT_TRUE(linked.Value().unflushed);
  tmp.File("p.json", "new bytes", 0644);
  const Result<KeptBackup> copied = BackupFile(source, dir, "p.2.json", "p.", backupCopy);
  ASSERT_TRUE(copied.Ok()) << copied.Err().message;
  EXPECT_FALSE(copied.Value().unflushed);
}

TEST(BackupFile, AShortWriteFailsAndLeavesNoFile) {
  testenv::TempDir tmp;
  const std::string source = tmp.File("p.json", std::string(64 << 10, 'x'));
  const std::string dir = tmp.Dir("backups");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The size limit holds for a whole process, so it is set in a child and leaves the test runner
  // alone. With SIGXFSZ ignored, a write past the limit returns an error instead of killing the
  // child.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // 4 KiB against a source of 64 KiB, so the copy starts well and fails partway.
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const Result<KeptBackup> made = BackupFile(source, dir, "p.1.json", "p.");
    const std::string said = made.Ok() ? "made" : made.Err().message;
    (void)!::write(fds[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string said(512, '\0');
  // The parent closed its own write end first. If the child dies without writing, read then
  // returns 0 instead of waiting forever, and said ends up empty.
  const ssize_t n = ::read(fds[0], said.data(), said.size());
  said.resize(n > 0 ? static_cast<size_t>(n) : 0);
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  // The message names the final path, though a copy in progress has a hidden name, as the next
  // test shows.
  EXPECT_EQ(said, "write " + dir + "/p.1.json: file too large");
  EXPECT_TRUE(namesIn(dir).empty()) << "no short file, under any name";
}

TEST(BackupFile, AKilledCopyLeavesNoBackupAndHiddenLeftoversNeverCount) {
  testenv::TempDir tmp;
  const std::string source = tmp.At("p.json");
  {
    // Large and sparse: long enough to copy that the kill comes in the middle.
    std::ofstream(source, std::ios::binary) << "start";
    // 255 MiB, just under the 256 MiB limit. The temporary stream was closed at the end of its
    // statement, so "start" is on file before the length grows.
    fs::resize_file(source, std::uintmax_t{255} << 20);  // under the bound of a copy
  }
  const std::string dir = tmp.Dir("backups");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)BackupFile(source, dir, "p.9.json", "p.");
    ::_exit(0);
  }
  bool copying = false;
  // Polls for at least two seconds in all before giving up. Requiring a size above 0 means the
  // kill lands after bytes were written, not just after the file was created.
  for (int i = 0; i < 20000 && !copying; ++i) {
    for (const std::string& name : namesIn(dir))
      copying =
          copying || (name.starts_with(".p.9.json.new-") && fs::file_size(dir + "/" + name) > 0);
    if (!copying) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // Checked only after the child has been killed and reaped, so a failure here leaves no process
  // behind.
  ASSERT_TRUE(copying) << "the copy was never seen under way";
  const std::vector<std::string> left = namesIn(dir);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with(".p.9.json.new-")) << "only the hidden copy, never a backup";

  // Ten backups beside it: the leftover is not counted, and once old it is swept.
  for (int i = 10; i < 20; ++i)
    tmp.File("backups/p." + std::to_string(i) + ".json", "old " + std::to_string(i));
  tmp.File("p.json", "small");
  ASSERT_TRUE(BackupFile(source, dir, "p.20.json", "p.").Ok());
  PruneBackups(dir, "p.", 10, "p.20.json");
  std::vector<std::string> family;
  for (const std::string& name : namesIn(dir))
    if (name.starts_with("p.")) family.push_back(name);
  // p.10 to p.20 are eleven backups, so exactly one goes, p.10.json. Had the hidden leftover been
  // counted, p.11.json would have gone too.
  EXPECT_EQ(family.size(), 10u);
  EXPECT_EQ(family.front(), "p.11.json");
  const std::string leftover = dir + "/" + left[0];
  ASSERT_TRUE(fs::exists(leftover)) << "a fresh leftover may be a copy still being written";
  // Backdating the file stands in for waiting. last_write_time takes time points of the file
  // clock, so now has to come from that clock.
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(2);
  fs::last_write_time(leftover, old);
  // New bytes, so that the next call makes a backup instead of reusing p.20.json. That call does
  // the sweeping: PruneBackups is not run again before the leftover is found gone.
  tmp.File("p.json", "smaller");
  ASSERT_TRUE(BackupFile(source, dir, "p.21.json", "p.").Ok());
  EXPECT_FALSE(fs::exists(leftover));
}

}  // namespace
}  // namespace rt
