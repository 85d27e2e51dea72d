// Saving the profile: the file is replaced whole or not at all, keeps its mode, owner
// and links, and errors name the profile's own path.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "profile/internal/pieces.h"
#include "profile/internal/save.h"
#include "profile/profile.h"
#include "tests/fixtures/testenv.h"

namespace pf {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so it is flushed and closed before the function returns and the next
// call sees the whole content. An existing file is truncated in place, so its mode and inode stay
// as they were.
void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// The names in a directory, so that a left-over new file shows.
std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    names.insert(e.path().filename().string());
  return names;
}

// Follows symbolic links, as stat does. The mask 07777 drops the file type but keeps the
// set-user-ID, set-group-ID and sticky bits beside the nine permission bits, so that a lost 04000
// or 02000 shows in a comparison.
mode_t modeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The item count sets the size of the encoding: each item adds about 13 bytes, so 3 items make a
// tiny file, 500 make over 6,000 bytes, which is some twenty pieces of 300, and 3000 make some 40
// KB.
Profile sample(size_t items = 3) {
  Profile p;
  p.Meta.Name = "new";
  p.Commands.Allow = std::vector<std::string>(items, "git status");
  p.Env.SetVars = std::map<std::string, std::string>{{"TERM", "xterm"}};
  return p;
}

// Tests compare the file with this text byte for byte, so the old file must survive as it was
// written, its trailing comment included.
const std::string oldContent = "{\"meta\":{\"name\":\"old\"}} // the user's file";

// The two ways a save's bytes reach the file: encoded whole first, or encoded in pieces
// (here of a few hundred bytes, so that a small profile makes dozens) on threads of the
// save's own while the pieces before are written.
using SaveForm = std::function<rt::MaybeError(const SaveCalls&, const std::string& path,
                                              const Profile&, SaveTracker&, const PreviousCopy&)>;
// Tests loop over both entries and put the form's name in their failure messages, since each form
// must give the same steps, errors and final bytes.
const std::vector<std::pair<std::string, SaveForm>> saveForms = {
    {"whole",
     [](const SaveCalls& calls, const std::string& path, const Profile& p, SaveTracker& tracker,
        const PreviousCopy& previous) {
       return SaveBytes(calls, path, EncodeProfile(p), tracker, previous);
     }},
    {"in pieces",
     [](const SaveCalls& calls, const std::string& path, const Profile& p, SaveTracker& tracker,
        const PreviousCopy& previous) {
       // The last argument is the piece size in bytes. Saves that leave it out use the default,
       // under which a small sample would not be split so finely.
       return SaveProfileThrough(calls, path, p, tracker, previous, 300);
     }},
};

// Each test gets a fresh directory holding nothing but what the test and its saves put there, so a
// check of the directory's entries finds any new file a save left behind.
class SaveProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vesk-save-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the template must be a writable array and
    // not a string literal. The directory starts with mode 0700, which is why its mode is widened
    // next.
    dir = mkdtemp(tmpl);
    ::chmod(dir.c_str(), 0755);  // reachable for the unprivileged child below
    path = dir + "/scrivlet-velmora.json";
    // The state directory lies beside the profile's directory, not in it. Copies and records
    // therefore never show up in entries(dir), and they can still be written when a test sets dir
    // to 0555.
    state = dir + "-state";
    fs::create_directories(state);
    ::chmod(state.c_str(), 0777);  // the unprivileged child writes its records here
  }
  void TearDown() override {
    // A subdirectory that a test left at 0555 needs its write bit back before an ordinary user can
    // delete what is in it. The link check must come first: is_directory follows links, so it
    // would chmod a link's target, and on the loop-a and loop-b links it would throw.
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (!e.is_symlink() && e.is_directory()) ::chmod(e.path().c_str(), 0755);
    }
    fs::remove_all(dir);
    fs::remove_all(state);
  }
  // A copy of the old content beside the profile's directory, as a backup would be.
  std::string keptCopy() const {
    // Truncating makes each call restore the same content, so a copy can be made again for each
    // save. Mode 0644 lets the unprivileged child read a copy that a root test process made.
    const std::string copy = state + "/copy.json";
    std::ofstream(copy, std::ios::binary | std::ios::trunc) << oldContent;
    ::chmod(copy.c_str(), 0644);
    return copy;
  }
  // A save held in its first write, abandoned, then let go.
  void abandonInFlight(const SaveForm& saveIn);

  std::string dir;
  std::string path;
  std::string state;  // where kept copies and records go
};

TEST_F(SaveProfileTest, ANewFileGetsTheDefaultModeLessTheUmask) {
  // Each wanted mode is 0666 with the mask's bits cleared. For 027 that is 0666 & ~0027 = 0640:
  // the group loses nothing but write, which is 2, and others lose everything.
  const std::vector<std::pair<mode_t, mode_t>> cases = {{022, 0644}, {027, 0640}, {077, 0600}};
  for (const auto& [mask, want] : cases) {
    // The umask belongs to the whole process, so it is put back before the first assertion. An
    // ASSERT that fails returns at once and would otherwise leave the mask set for later tests.
    const mode_t saved = ::umask(mask);
    const rt::MaybeError err = SaveProfile(path, sample());
    ::umask(saved);
    ASSERT_FALSE(err) << err->message;
    EXPECT_EQ(testenv::ReadFile(path), EncodeProfile(sample()));
    EXPECT_EQ(modeOf(path), want) << "umask " << std::oct << mask;
    EXPECT_EQ(entries(dir), std::set<std::string>{"scrivlet-velmora.json"});
    fs::remove(path);
  }
}

TEST_F(SaveProfileTest, AnExistingFileKeepsItsMode) {
  // The set-user-ID and set-group-ID bits too, which a change of owner would clear.
  for (mode_t mode : {0600, 0640, 0604, 0660, 02640, 04600}) {
    // From the second round on this rewrites the file the save before it left, so the mode is set
    // afresh each time and does not depend on what the last round kept.
    writeFile(path, oldContent);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    const rt::MaybeError err = SaveProfile(path, sample());
    ASSERT_FALSE(err) << err->message;
    EXPECT_EQ(testenv::ReadFile(path), EncodeProfile(sample()));
    EXPECT_EQ(modeOf(path), mode);
    EXPECT_EQ(entries(dir), std::set<std::string>{"scrivlet-velmora.json"});
  }
}

TEST_F(SaveProfileTest, WhatIsNoRegularFileIsNotWritten) {
  // Opening a FIFO for writing blocks until a reader comes, and nothing here reads. A save that
  // opened its target before checking the type would hang the test rather than fail it.
  const std::string fifo = dir + "/fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string linkToFifo = dir + "/link-to-fifo.json";
  ASSERT_EQ(::symlink("fifo.json", linkToFifo.c_str()), 0);
  // Writes to /dev/full fail with ENOSPC. The expected message speaks of the file type instead,
  // which shows that the refusal came before a byte was written, and it names the link and not the
  // device.
  const std::string device = dir + "/full.json";
  ASSERT_EQ(::symlink("/dev/full", device.c_str()), 0);
  for (const std::string& p : {fifo, linkToFifo, device}) {
    const rt::MaybeError err = SaveProfile(p, sample());  // would block or fail in place
    ASSERT_TRUE(err) << p;
    EXPECT_EQ(err->message, "open " + p + ": not a regular file");
  }
  EXPECT_EQ(entries(dir), (std::set<std::string>{"fifo.json", "link-to-fifo.json", "full.json"}));
}

TEST_F(SaveProfileTest, NewFilesOfKilledSavesAreSweptOnceStale) {
  // This child exists to supply a process id that is no longer in use. Waiting for it matters:
  // until it is reaped it stays a zombie, and its id would still count as a living process.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  // Makes a file named as a save's new file would be, for the given process id, and dates it back
  // by ageSeconds. It returns the bare name, ready for comparison with entries(dir).
  auto leftOver = [&](pid_t pid, const std::string& tail, int ageSeconds) {
    const std::string name = ".scrivlet-velmora.json.new-" + std::to_string(pid) + tail;
    writeFile(dir + "/" + name, "half a profi");
    // Both the access and the modification time are set back, because writing the file has just
    // stamped it with the present.
    const struct timespec then = {::time(nullptr) - ageSeconds, 0};
    const struct timespec times[2] = {then, then};
    EXPECT_EQ(::utimensat(AT_FDCWD, (dir + "/" + name).c_str(), times, 0), 0);
    return name;
  };
  leftOver(gone, "-0-17", 120);                                  // killed long ago: swept
  const std::string fresh = leftOver(gone, "-1-18", 5);          // may be a save just killed
  const std::string alive = leftOver(::getpid(), "-9-19", 120);  // a save still running
  const std::string other = leftOver(gone, "", 120);             // not a name saves make
  const std::string otherProfile = ".other.json.new-" + std::to_string(gone) + "-0-1";
  writeFile(dir + "/" + otherProfile, "{}");

  writeFile(path, oldContent);
  const rt::MaybeError err = SaveProfile(path, sample());
  ASSERT_FALSE(err) << err->message;
  // The first left-over is missing from this set, since its process is gone and it is 120 seconds
  // old. Age alone is not enough, as the file of the running process is just as old and stays, and
  // neither is a dead process, as the 5-second-old file stays too.
  EXPECT_EQ(entries(dir),
            (std::set<std::string>{"scrivlet-velmora.json", fresh, alive, other, otherProfile}));
}

// Records the durable steps of a save, in order, through the real calls.
std::vector<std::string> steps;
// The descriptor of the directory opened last, or -1 for none. recordingOpen sets it, and
// recordingFsync and recordingClose compare with it to tell the directory from the file.
int dirFd = -1;
// Opening the new file is not recorded as a step; a directory is recognised by O_DIRECTORY in the
// flags.
int recordingOpen(const char* p, int flags, mode_t mode) {
  const int fd = ::open(p, flags, mode);
  if ((flags & O_DIRECTORY) != 0) {
    dirFd = fd;
    steps.push_back("open directory");
  }
  return fd;
}
// Writes in a row count as one step. A whole save may need a single call where a save in pieces
// needs dozens, and both must match the same expected list.
ssize_t recordingWrite(int fd, const void* buf, size_t count) {
  if (steps.empty() || steps.back() != "write") steps.push_back("write");
  return ::write(fd, buf, count);
}
int recordingFsync(int fd) {
  steps.push_back(fd == dirFd ? "fsync directory" : "fsync file");
  return ::fsync(fd);
}
int recordingClose(int fd) {
  steps.push_back(fd == dirFd ? "close directory" : "close file");
  return ::close(fd);
}
int recordingRename(const char* from, const char* to) {
  steps.push_back("rename");
  return ::rename(from, to);
}

// The order is what makes the save durable. The file is flushed before the rename, so that the
// profile's name never leads to bytes that are not on disk, and the directory is flushed after it,
// so that the rename itself survives a power failure.
TEST_F(SaveProfileTest, TheDurableStepsComeInOrder) {
  for (const auto& [form, save] : saveForms) {
    writeFile(path, oldContent);
    steps.clear();
    dirFd = -1;  // a number the last save's directory had may be its file's now
    const SaveCalls calls{recordingOpen, recordingWrite, recordingFsync, recordingClose,
                          recordingRename};
    const rt::MaybeError err = save(calls, path, sample(500), ProcessSaves(), {});
    ASSERT_FALSE(err) << form << ": " << err->message;
    EXPECT_EQ(steps,
              (std::vector<std::string>{"write", "fsync file", "close file", "rename",
                                        "open directory", "fsync directory", "close directory"}))
        << form;
    EXPECT_EQ(testenv::ReadFile(path), EncodeProfile(sample(500))) << form;
  }
}

TEST_F(SaveProfileTest, AnExistingFileKeepsItsOwnerWherePermitted) {
  if (::geteuid() != 0) GTEST_SKIP() << "only a privileged process may give a file away";
  writeFile(path, oldContent);
  // 65534 is the customary id of the user nobody. A file created by root belongs to root, so the
  // replacement has these ids only if the save hands it over.
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  ASSERT_FALSE(SaveProfile(path, sample()));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

TEST_F(SaveProfileTest, ASymbolicLinkIsFollowedAndStaysALink) {
  fs::create_directories(dir + "/elsewhere");
  // One arrangement of links, with names relative to the test's directory. The save is always
  // given the path scrivlet-velmora.json, which is the first link of the chain.
  struct LinkCase {
    std::vector<std::pair<std::string, std::string>> links;  // link name, what it says
    std::string target;                                      // the file that is replaced
    bool targetExists;
  };
  // A relative link is resolved from the directory the link is in. In the third case elsewhere/hop
  // says ../real.json, which leads back to real.json in the test's directory. In the fourth the
  // link dangles, and the save must create the file it points at.
  const std::vector<LinkCase> cases = {
      {{{"scrivlet-velmora.json", "real.json"}}, "real.json", true},
      {{{"scrivlet-velmora.json", dir + "/elsewhere/real.json"}}, "elsewhere/real.json", true},
      {{{"scrivlet-velmora.json", "elsewhere/hop"}, {"elsewhere/hop", "../real.json"}},
       "real.json",
       true},
      {{{"scrivlet-velmora.json", "elsewhere/new.json"}}, "elsewhere/new.json", false},
  };
  for (const LinkCase& c : cases) {
    const std::string target = dir + "/" + c.target;
    if (c.targetExists) writeFile(target, oldContent);
    for (const auto& [name, says] : c.links)
      ASSERT_EQ(::symlink(says.c_str(), (dir + "/" + name).c_str()), 0);
    // Taken after the links are made, so that elsewhere/hop is in both listings and the comparison
    // shows just what the save added.
    const auto before = entries(dir + "/elsewhere");

    const rt::MaybeError err = SaveProfile(path, sample());
    ASSERT_FALSE(err) << err->message;
    EXPECT_EQ(testenv::ReadFile(target), EncodeProfile(sample())) << c.target;
    for (const auto& [name, says] : c.links) {
      EXPECT_TRUE(fs::is_symlink(dir + "/" + name)) << name;
      EXPECT_EQ(fs::read_symlink(dir + "/" + name).string(), says);
    }
    auto after = entries(dir + "/elsewhere");
    // A target that did not exist before is the one addition expected. It is taken out here so
    // that anything else new still breaks the comparison.
    if (!c.targetExists) after.erase(fs::path(target).filename().string());
    EXPECT_EQ(after, before) << "a new file was left behind";

    for (const auto& [name, says] : c.links)
      fs::remove(dir + "/" + name);
    fs::remove(target);
  }
  // Each case removes its links and its target, so a new file left in the profile's own directory
  // by any of the saves would still be here.
  EXPECT_EQ(entries(dir), std::set<std::string>{"elsewhere"});
}

// Counts the calls of countingOpen; the test sets it to zero just before the save it watches.
int opens = 0;
int countingOpen(const char* path, int flags, mode_t mode) {
  ++opens;
  return ::open(path, flags, mode);
}

TEST_F(SaveProfileTest, ErrorsNameTheProfilePathAndTheSystemsReason) {
  const std::string missingDir = dir + "/profiles/scrivlet-velmora.json";
  fs::create_directories(dir + "/a-directory");
  ASSERT_EQ(::symlink("loop-b", (dir + "/loop-a").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a", (dir + "/loop-b").c_str()), 0);
  writeFile(dir + "/file", "");
  // Each target makes the system refuse for a different reason: a missing parent, a directory in
  // the file's place, two links that point at each other, and a plain file used as a directory.
  // The path in the message is the one the caller gave, not one reached through links.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {missingDir, "open " + missingDir + ": no such file or directory"},
      {dir + "/a-directory", "open " + dir + "/a-directory: is a directory"},
      {dir + "/loop-a", "open " + dir + "/loop-a: too many levels of symbolic links"},
      {dir + "/file/p.json", "open " + dir + "/file/p.json: not a directory"},
  };
  for (const auto& [target, want] : cases) {
    const rt::MaybeError err = SaveProfile(target, sample());
    ASSERT_TRUE(err) << target;
    EXPECT_EQ(err->message, want);
  }
  EXPECT_FALSE(fs::exists(dir + "/profiles")) << "no directory is created";

  // The empty path (no home directory) opens nothing, in the working directory or
  // anywhere else.
  const testenv::ScopedCwd inDir(dir);
  // The test now runs inside dir, so a new file made under a relative name would land here and
  // differ from this listing.
  const auto before = entries(dir);
  SaveCalls counted = SystemSaveCalls();
  counted.open = countingOpen;
  opens = 0;
  const rt::MaybeError err = SaveBytes(counted, "", EncodeProfile(sample()));
  ASSERT_TRUE(err);
  // The message has the usual form of step, path and reason. With an empty path nothing stands
  // between "open " and the colon.
  EXPECT_EQ(err->message, "open : no such file or directory");
  EXPECT_EQ(opens, 0);
  EXPECT_EQ(entries(dir), before);
}

// What a function run in a child process said, and how the child ended.
struct ChildRun {
  bool piped = false;  // whether the pipe to hear it through could be made
  pid_t child = -1;    // the child's id; negative when none could be started
  int status = 0;      // its wait status
  std::string said;    // what the function returned
};

// Runs fn in a forked child, which writes what fn returns to a pipe and exits 0 (2 when
// the write fails); waits for the child and returns what it said.
ChildRun inChild(const std::function<std::string()>& fn) {
  ChildRun run;
  int fds[2];
  if (::pipe(fds) != 0) return run;
  run.piped = true;
  run.child = ::fork();
  if (run.child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return run;
  }
  if (run.child == 0) {
    ::close(fds[0]);
    const std::string said = fn();
    if (::write(fds[1], said.data(), said.size()) < 0) _exit(2);
    _exit(0);
  }
  ::close(fds[1]);
  char buf[512];
  // The loop runs until the child's end of the pipe closes, so a text longer than the 512-byte
  // buffer is gathered over several reads.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    run.said.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  ::waitpid(run.child, &run.status, 0);
  return run;
}

// The limit and the ignored signal apply to a whole process, and a lowered hard limit cannot be
// raised again without privileges. That is why this save runs in a child.
TEST_F(SaveProfileTest, AWriteThatFailsHalfWayLeavesTheOldFileWhole) {
  writeFile(path, oldContent);
  // 60000 items at some 13 bytes each come to about 780,000 bytes, against a limit of 4096.
  const Profile big = sample(60000);  // far past the limit below, and saved in pieces
  const ChildRun run = inChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
    // process. A write that crosses the limit is cut short at 4096 bytes, and the next one gets
    // the error that the save must report.
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const rt::MaybeError err = SaveProfile(path, big);
    return err ? err->message : std::string("saved");
  });
  ASSERT_TRUE(run.piped);
  ASSERT_GE(run.child, 0);
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);

  EXPECT_EQ(run.said, "write " + path + ": file too large");
  EXPECT_EQ(testenv::ReadFile(path), oldContent);
  EXPECT_EQ(entries(dir), std::set<std::string>{"scrivlet-velmora.json"});
}

// Calls that fail the way a full disk or a failing device makes them fail.
ssize_t failingWrite(int, const void*, size_t) {
  errno = ENOSPC;
  return -1;
}
// Calls alternate: the first writes half of what it is given, the second fails, and so on. A save
// stops at the failure after two calls, so the next save starts again with the short write. This
// covers a partial write whose remainder cannot be written.
ssize_t shortThenFailingWrite(int fd, const void* buf, size_t count) {
  static bool once = false;
  once = !once;
  if (once) return ::write(fd, buf, count / 2);
  errno = ENOSPC;
  return -1;
}
int failingFsync(int) {
  errno = EIO;
  return -1;
}
// Fails the fsync of the profile itself, and of nothing else (the kept copy, the record).
int fsyncFailingOnTheProfile(int fd) {
  std::string target(4096, '\0');
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  // readlink adds no terminating null, so the name is taken by the returned length n.
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  if (n > 0 &&
      std::string_view(target.data(), static_cast<size_t>(n)).ends_with("/scrivlet-velmora.json")) {
    errno = EIO;
    return -1;
  }
  return ::fsync(fd);
}
// The descriptor is really closed before the error is reported, so the test leaks none while the
// save still sees a close that failed.
int failingClose(int fd) {
  ::close(fd);
  errno = EIO;
  return -1;
}
// EXDEV is what rename gives across file systems. Nothing is renamed, so the new file still has
// its own name and the save has to remove it.
int failingRename(const char*, const char*) {
  errno = EXDEV;
  return -1;
}

TEST_F(SaveProfileTest, AnyFailingStepRemovesTheNewFileAndKeepsTheOld) {
  // The wanted text leaves out the path, as in "write: no space left on device"; the loop below
  // puts it in.
  struct StepCase {
    SaveCalls calls;
    std::string want;
  };
  SaveCalls calls = SystemSaveCalls();
  // The calls are taken by value, so each case changes a copy of its own and the shared set stays
  // as the system's.
  auto with = [](SaveCalls c, auto change) {
    change(c);
    return c;
  };
  const std::vector<StepCase> cases = {
      {with(calls, [](SaveCalls& c) { c.write = failingWrite; }), "write: no space left on device"},
      {with(calls, [](SaveCalls& c) { c.write = shortThenFailingWrite; }),
       "write: no space left on device"},
      {with(calls, [](SaveCalls& c) { c.fsync = failingFsync; }), "fsync: input/output error"},
      {with(calls, [](SaveCalls& c) { c.close = failingClose; }), "close: input/output error"},
      {with(calls, [](SaveCalls& c) { c.rename = failingRename; }),
       "rename: invalid cross-device link"},
  };
  for (const auto& [form, save] : saveForms) {
    for (const StepCase& c : cases) {
      writeFile(path, oldContent);
      const rt::MaybeError err = save(c.calls, path, sample(500), ProcessSaves(), {});
      ASSERT_TRUE(err) << form;
      // The step is the part before the colon. "write: no space left on device" gives "write", and
      // the message is put together as "write", a space, the path and then ": no space left on
      // device".
      const std::string step = c.want.substr(0, c.want.find(':'));
      EXPECT_EQ(err->message, step + " " + path + c.want.substr(step.size())) << form;
      EXPECT_EQ(testenv::ReadFile(path), oldContent) << form;
      EXPECT_EQ(entries(dir), std::set<std::string>{"scrivlet-velmora.json"}) << form;
    }
  }
}

// The old file is kept only when the new bytes differ from its own, which the save tells
// as it writes them, whichever way they are made.
TEST_F(SaveProfileTest, TheOldFileIsKeptOnlyWhenTheBytesChange) {
  const Profile profile = sample(3000);  // some 40 KB: more than a chunk of comparing
  const std::string bytes = EncodeProfile(profile);
  ASSERT_GT(bytes.size(), size_t{32} << 10);
  std::string lastByte = bytes;
  lastByte.back() = ' ';
  std::string laterChunk = bytes;
  // Index 16389 lies past the first 16 KB, where the comparison must still notice a change. The
  // assertion above that the encoding is longer than 32 KB keeps the index in range.
  laterChunk[(16 << 10) + 5] = 'X';
  struct Case {
    const char* name;
    std::string old;
    bool kept;
  };
  // The first case is the one that must not keep the old file. The two that differ by one byte in
  // length would pass for equal if only the common part were compared.
  const Case cases[] = {
      {"the same bytes", bytes, false},
      {"the last byte differs", lastByte, true},
      {"a byte past the first chunk differs", laterChunk, true},
      {"the old file is one byte short", bytes.substr(0, bytes.size() - 1), true},
      {"the old file is one byte longer", bytes + "\n", true},
      {"the old file is empty", "", true},
  };
  // A copy, because the streamed form added below suits this test alone and the shared list is
  // used by others.
  std::vector<std::pair<std::string, SaveForm>> forms = saveForms;
  // A profile read from a file: its lists are written from the bytes they were read from.
  forms.emplace_back("streamed",
                     [](const SaveCalls& calls, const std::string& path, const Profile& p,
                        SaveTracker& tracker, const PreviousCopy& previous) {
                       // Encoding and decoding again gives a profile with the same content that
                       // has been read from bytes, so its save must produce the same file as the
                       // other two forms.
                       rt::Result<Profile> read = DecodeProfile(EncodeProfile(p));
                       if (!read.Ok()) return rt::MaybeError(read.Err());
                       return SaveProfileThrough(calls, path, read.Value(), tracker, previous);
                     });
  for (const auto& [form, save] : forms) {
    for (const Case& c : cases) {
      SCOPED_TRACE(form + ", " + c.name);
      writeFile(path, c.old);
      int keeps = 0;
      PreviousCopy previous;
      // Stands in for making a backup. It makes no file and only counts its calls, and it checks
      // that the profile still holds the old bytes when it is called, which is the last moment a
      // backup could be taken.
      previous.keep = [&](bool copy) -> rt::Result<KeptCopy> {
        EXPECT_FALSE(copy);
        EXPECT_EQ(testenv::ReadFile(path), c.old) << "kept before the file is replaced";
        ++keeps;
        return KeptCopy{state + "/kept.json", ""};
      };
      const rt::MaybeError err = save(SystemSaveCalls(), path, profile, ProcessSaves(), previous);
      ASSERT_FALSE(err) << err->message;
      // An exact count, so that keeping the file twice fails the test as surely as not keeping it.
      EXPECT_EQ(keeps, c.kept ? 1 : 0);
      EXPECT_EQ(testenv::ReadFile(path), bytes);
    }
  }
}

// The durable steps of a save that keeps the old file, recorded from any thread.
std::mutex keptStepsMu;
std::vector<std::string> keptSteps;
// The file name last opened on each descriptor. Numbers are reused after a close, so each open
// overwrites the entry.
std::map<int, std::string> keptStepFds;
void keptStep(std::string step) {
  std::lock_guard lock(keptStepsMu);
  keptSteps.push_back(std::move(step));
}
int keptStepOpen(const char* p, int flags, mode_t mode) {
  const int fd = ::open(p, flags, mode);
  std::lock_guard lock(keptStepsMu);
  keptStepFds[fd] = fs::path(p).filename().string();
  return fd;
}
ssize_t keptStepWrite(int fd, const void* buf, size_t count) {
  keptStep("write");
  return ::write(fd, buf, count);
}
// The lookup has a scope of its own, so that the lock is released before keptStep takes the same
// mutex; std::mutex is not recursive, and holding it would deadlock. The new file's name varies
// from save to save, so it is recorded under a fixed text.
int keptStepFsync(int fd) {
  std::string name;
  {
    std::lock_guard lock(keptStepsMu);
    name = keptStepFds.count(fd) != 0 ? keptStepFds[fd] : "";
  }
  keptStep(name.starts_with(".scrivlet-velmora.json.new-") ? "fsync the new file"
                                                           : "fsync " + name);
  return ::fsync(fd);
}
int keptStepRename(const char* from, const char* to) {
  keptStep("rename");
  return ::rename(from, to);
}

TEST_F(SaveProfileTest, AKeptCopysNameIsFlushedBesideTheNewFileAndBeforeTheRename) {
  const std::string backups = state + "/backups";
  fs::create_directories(backups);
  SaveCalls calls = SystemSaveCalls();
  calls.open = keptStepOpen;
  calls.write = keptStepWrite;
  calls.fsync = keptStepFsync;
  calls.rename = keptStepRename;
  for (const auto& [form, save] : saveForms) {
    SCOPED_TRACE(form);
    writeFile(path, oldContent);
    keptSteps.clear();
    PreviousCopy previous;
    // Returns the kept file's name together with the directory it is in. The test then expects
    // that directory to be flushed, which is recorded as "fsync backups".
    previous.keep = [&](bool) -> rt::Result<KeptCopy> {
      keptStep("keep");
      return KeptCopy{backups + "/kept.json", backups};
    };
    const rt::MaybeError err = save(calls, path, sample(500), ProcessSaves(), previous);
    ASSERT_FALSE(err) << err->message;
    // The index of a step's first occurrence. A step that never happened gets the size of the
    // list, so it fails wherever it has to come before another.
    const auto first = [&](const std::string& step) {
      return std::find(keptSteps.begin(), keptSteps.end(), step) - keptSteps.begin();
    };
    // Turns a position counted from the back into an index from the front. For write, write, keep,
    // rename the last write is at 2 from the back, and 4 - 1 - 2 = 1.
    const auto lastWrite =
        std::ssize(keptSteps) - 1 -
        (std::find(keptSteps.rbegin(), keptSteps.rend(), "write") - keptSteps.rbegin());
    const auto renamed = first("rename");
    ASSERT_LT(renamed, std::ssize(keptSteps));
    ASSERT_LT(first("keep"), renamed);
    EXPECT_LT(lastWrite, first("keep")) << "kept once all the bytes are written";
    EXPECT_LT(first("keep"), first("fsync the new file")) << "and before they are flushed";
    EXPECT_LT(first("fsync backups"), renamed) << "the kept name is on disk before the rename";
    EXPECT_LT(first("fsync the new file"), renamed);
    EXPECT_EQ(testenv::ReadFile(path), EncodeProfile(sample(500)));
  }
}

// A write that holds the save in the middle of writing its new file until released.
struct HeldWrite {
  std::mutex mu;
  std::condition_variable changed;
  bool writing = false;
  bool released = false;
};
HeldWrite held;
// Waiting gives up the mutex, so the test can look at the directory while the save stands still.
// Once released is set it stays set, and the writes that follow go straight through.
ssize_t holdingWrite(int fd, const void* buf, size_t count) {
  std::unique_lock lock(held.mu);
  held.writing = true;
  held.changed.notify_all();
  held.changed.wait(lock, [] { return held.released; });
  return ::write(fd, buf, count);
}

TEST_F(SaveProfileTest, AbandoningRemovesTheNewFileOfASaveInFlightAndKeepsTheOld) {
  for (const auto& [form, saveIn] : saveForms) {
    SCOPED_TRACE(form);
    abandonInFlight(saveIn);
  }
}

void SaveProfileTest::abandonInFlight(const SaveForm& saveIn) {
  // Both forms use the same global, so the flags are reset before the save's thread starts. No
  // other thread is running then, and no lock is needed.
  held.writing = held.released = false;
  writeFile(path, oldContent);
  SaveCalls calls = SystemSaveCalls();
  calls.write = holdingWrite;
  // A tracker of the test's own and not ProcessSaves(), because abandoning is lasting: the end of
  // this test shows that later saves through the same tracker are refused. Abandoning the shared
  // one would break the tests after it.
  SaveTracker tracker;
  rt::MaybeError err;
  std::thread save([&] { err = saveIn(calls, path, sample(100), tracker, {}); });
  {
    std::unique_lock lock(held.mu);
    // The predicate also covers a save that reached its write before this wait began, whose
    // notification would otherwise be missed.
    held.changed.wait(lock, [] { return held.writing; });
  }
  EXPECT_EQ(entries(dir).size(), 2u) << "the new file is being written";

  // The save is still held in its write, so Abandon must remove the new file itself and return
  // without waiting for the save to finish.
  tracker.Abandon();
  EXPECT_EQ(entries(dir), std::set<std::string>{"scrivlet-velmora.json"});
  {
    std::lock_guard lock(held.mu);
    held.released = true;
  }
  held.changed.notify_all();
  // err is written by the save's thread and may be read only after the join.
  save.join();
  ASSERT_TRUE(err);
  // The held write goes on into a file that no longer has a name. The save learns that it was
  // abandoned when it comes to the rename, and stops there with the old file untouched.
  EXPECT_EQ(err->message, "rename " + path + ": operation canceled");
  EXPECT_EQ(testenv::ReadFile(path), oldContent);
  EXPECT_EQ(entries(dir), std::set<std::string>{"scrivlet-velmora.json"});

  // A save started afterwards creates nothing at all.
  err = saveIn(SystemSaveCalls(), path, sample(100), tracker, {});
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message, "open " + path + ": operation canceled");
  EXPECT_EQ(testenv::ReadFile(path), oldContent);
  EXPECT_EQ(entries(dir), std::set<std::string>{"scrivlet-velmora.json"});
}

// Runs fn in a child process as a user without privileges (nobody, when the tests run
// as root) and returns what it returned; "cannot drop privileges" when it could not run.
std::string asUnprivileged(const std::function<std::string()>& fn) {
  const ChildRun run = inChild([&] {
    // The order matters: groups first, then the group id, the user id last. Once the user id is
    // given up the process may no longer change its groups.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      return std::string("cannot drop privileges");
    }
    return fn();
  });
  return run.piped ? run.said : "no pipe";
}

// Makes path belong to the user asUnprivileged runs as.
void giveToUnprivileged(const std::string& path) {
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  }
}

TEST_F(SaveProfileTest, ADirectoryWithoutRoomForANewFileIsWrittenInPlaceOnceACopyIsKept) {
  writeFile(path, oldContent);
  giveToUnprivileged(path);
  // With no write permission on the directory a new file cannot be created in it, while the
  // profile itself stays writable for its owner. What is left is to rewrite the file in place.
  ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  const std::string said = asUnprivileged([&] {
    // The first field of the previous copy is the path of the copy, empty here, and the second
    // says why there is none. That reason must appear in the refusal, and the file must stay as it
    // was.
    const rt::MaybeError refused =
        SaveProfile(path, sample(), {"", "mkdir /b: read-only file system", {}, ""});
    if (!refused) return std::string("saved without a copy");
    if (testenv::ReadFile(path) != oldContent) return std::string("refused but written");
    const rt::MaybeError err = SaveProfile(path, sample(), {keptCopy(), "", {}, ""});
    return refused->message + "|" + (err ? err->message : std::string("saved"));
  });
  if (said == "cannot drop privileges") GTEST_SKIP() << said;
  EXPECT_EQ(said, path +
                      " can only be rewritten in place, and no copy of it could be kept first: "
                      "mkdir /b: read-only file system|saved");
  EXPECT_EQ(testenv::ReadFile(path), EncodeProfile(sample()));
  struct stat after;
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  // A rename would put another inode under the profile's name. The same number before and after
  // shows that the bytes were written into the existing file.
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file itself was rewritten";
  EXPECT_EQ(entries(dir), std::set<std::string>{"scrivlet-velmora.json"});
}

// A directory that refuses new files, seen through the save's calls.
int noNewFilesOpen(const char* p, int flags, mode_t mode) {
  if ((flags & O_EXCL) != 0 &&
      std::string_view(p).find("/.scrivlet-velmora.json.new-") != std::string_view::npos) {
    errno = EACCES;
    return -1;
  }
  return ::open(p, flags, mode);
}

// The save's calls as a list of steps: "open <path>" (with " trunc" for a truncating open),
// "fsync <path>", "rename <to>", the paths as the file names they end in.
std::vector<std::string> rewriteSteps;
// Gives stepFsync the name behind a descriptor. stepOpen refreshes the entry at each successful
// open, as descriptor numbers are reused.
std::map<int, std::string> rewriteNames;
// When there is no slash rfind returns npos, and adding 1 wraps to 0, so the whole string is the
// name.
std::string lastPart(const char* p) {
  const std::string_view s(p);
  return std::string(s.substr(s.rfind('/') + 1));
}
// Opens through noNewFilesOpen, so the save under test has to rewrite in place. Refused opens
// leave no step.
int stepOpen(const char* p, int flags, mode_t mode) {
  const int fd = noNewFilesOpen(p, flags, mode);
  if (fd >= 0) {
    rewriteNames[fd] = lastPart(p);
    rewriteSteps.push_back("open " + lastPart(p) + ((flags & O_TRUNC) != 0 ? " trunc" : ""));
  }
  return fd;
}
int stepFsync(int fd) {
  rewriteSteps.push_back("fsync " + rewriteNames[fd]);
  return ::fsync(fd);
}
int stepRename(const char* from, const char* to) {
  rewriteSteps.push_back("rename " + lastPart(to));
  return ::rename(from, to);
}

TEST_F(SaveProfileTest, AnInPlaceRewriteThatFailsSaysWhereTheCopyIs) {
  struct StepCase {
    SaveCalls calls;
    std::string step;
    std::string reason;
  };
  SaveCalls calls = SystemSaveCalls();
  calls.open = noNewFilesOpen;
  auto with = [](SaveCalls c, auto change) {
    change(c);
    return c;
  };
  // The flush case fails for the profile alone. If each fsync failed, the save would stop at
  // flushing the copy, before the file was touched, and the message under test would not arise.
  const std::vector<StepCase> cases = {
      {with(calls, [](SaveCalls& c) { c.write = shortThenFailingWrite; }), "write",
       "no space left on device"},
      {with(calls, [](SaveCalls& c) { c.fsync = fsyncFailingOnTheProfile; }), "fsync",
       "input/output error"},
  };
  const std::string copy = keptCopy();
  for (const auto& [form, save] : saveForms) {
    for (const StepCase& c : cases) {
      writeFile(path, oldContent);
      const rt::MaybeError err =
          save(c.calls, path, sample(500), ProcessSaves(), {copy, "", {}, ""});
      ASSERT_TRUE(err) << form << ", " << c.step;
      EXPECT_EQ(err->message,
                c.step + " " + path + ": " + c.reason + "; the previous file is in " + copy)
          << form;
    }
  }
}

// Once the profile is opened with truncation its old content is gone, so by then the copy must be
// on disk and the record must say where it is. The record is flushed as rewrite.new and then
// renamed to rewrite, so a half-written one never has the final name.
TEST_F(SaveProfileTest, AnInPlaceRewriteFlushesTheCopyAndRecordsItselfBeforeItOpensTheFile) {
  SaveCalls calls = SystemSaveCalls();
  calls.open = stepOpen;
  calls.fsync = stepFsync;
  calls.rename = stepRename;
  const std::string record = state + "/rewrite";
  for (const auto& [form, save] : saveForms) {
    writeFile(path, oldContent);
    rewriteSteps.clear();
    const rt::MaybeError err =
        save(calls, path, sample(500), ProcessSaves(), {keptCopy(), "", {}, record});
    ASSERT_FALSE(err) << form << ": " << err->message;
    // A step that is missing gets the size of the list as its index, so it fails the checks that
    // want it before the open.
    const auto at = [&](const std::string& step) {
      return std::find(rewriteSteps.begin(), rewriteSteps.end(), step) - rewriteSteps.begin();
    };
    const auto opened = at("open scrivlet-velmora.json trunc");
    ASSERT_LT(opened, std::ssize(rewriteSteps)) << form;
    EXPECT_LT(at("fsync copy.json"), opened) << form << ": the copy is flushed first";
    EXPECT_LT(at("fsync rewrite.new"), opened) << form;
    EXPECT_LT(at("rename rewrite"), opened) << form << ": the record is in place first";
    EXPECT_LT(opened, at("fsync scrivlet-velmora.json")) << form;
    EXPECT_FALSE(fs::exists(record)) << form << ": a finished rewrite leaves no record";
    EXPECT_EQ(testenv::ReadFile(path), EncodeProfile(sample(500))) << form;
  }
}

// A write held until released, for a rewrite in place under way.
std::atomic<bool> inPlaceHeld{false};
std::atomic<bool> inPlaceReleased{false};
// Sets one flag to say that the rewrite has begun and polls the other until it may go on. The
// writes after the release pass without waiting.
ssize_t heldWrite(int fd, const void* buf, size_t count) {
  inPlaceHeld = true;
  while (!inPlaceReleased)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return ::write(fd, buf, count);
}

// The opposite of abandoning a save that has a new file. A file being rewritten in place is
// already cut short, so Abandon has to let the rewrite finish, and the save must then succeed.
TEST_F(SaveProfileTest, AbandoningWaitsForARewriteInPlaceUnderWay) {
  writeFile(path, oldContent);
  SaveCalls calls = SystemSaveCalls();
  calls.open = noNewFilesOpen;
  calls.write = heldWrite;
  SaveTracker tracker;
  rt::MaybeError err;
  std::thread save([&] {
    err = SaveProfileThrough(calls, path, sample(), tracker, {keptCopy(), "", {}, ""});
  });
  while (!inPlaceHeld)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::atomic<bool> abandoned{false};
  std::thread end([&] {
    tracker.Abandon();
    abandoned = true;
  });
  // Gives Abandon time to return too early. A slow machine can hide such a mistake here but cannot
  // make a correct run fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(abandoned) << "the end of the run cut a rewrite in place short";
  inPlaceReleased = true;
  end.join();
  save.join();
  EXPECT_FALSE(err) << err->message;
  EXPECT_EQ(testenv::ReadFile(path), EncodeProfile(sample()));
}

// The first save fails part way through the rewrite, so the record has to stay and name both the
// damaged file and its copy. The second uses the ordinary calls, can create a new file, and so
// leaves a whole profile that needs no record.
TEST_F(SaveProfileTest, ARewriteCutShortLeavesItsRecordAndAWholeSaveClearsIt) {
  const std::string record = state + "/rewrite";
  const std::string copy = keptCopy();
  SaveCalls calls = SystemSaveCalls();
  calls.open = noNewFilesOpen;
  calls.write = shortThenFailingWrite;
  writeFile(path, oldContent);
  ASSERT_TRUE(SaveProfileThrough(calls, path, sample(), ProcessSaves(), {copy, "", {}, record}));
  EXPECT_EQ(ReadRewriteRecord(record), (RewriteRecord{path, copy}));

  // An atomic save of the file makes it whole: the record is past.
  ASSERT_FALSE(SaveProfile(path, sample(), {copy, "", {}, record}));
  EXPECT_FALSE(fs::exists(record));
  EXPECT_EQ(ReadRewriteRecord(record), std::nullopt);
}

// A record is a header line and then two paths, the file's and its copy's, each ended by a null
// byte. Those ends are what tells a complete record from one that was cut off.
TEST_F(SaveProfileTest, ARecordIsReadOnlyWhenWhole) {
  const std::string record = state + "/rewrite";
  // The null bytes are appended as single characters, because a string built from a literal would
  // stop at the first one. The whole is 19 + 10 + 10 = 39 bytes.
  const std::string whole =
      std::string("vesk-tui rewrite 1\n/p/a.json") + '\0' + "/b/c.json" + '\0';
  const std::pair<std::string, bool> cases[] = {
      {whole, true}, {whole.substr(0, whole.size() - 1), false},       {whole.substr(0, 25), false},
      {"", false},   {"vesk-tui rewrite 2" + whole.substr(18), false}, {whole + "more", false},
  };
  // Of the 39 bytes, dropping the last loses the final null, and 25 end inside the first path.
  // Position 18 is the newline, so the fifth case changes nothing but the header's number. Extra
  // bytes after the second path are refused too.
  for (const auto& [bytes, read] : cases) {
    writeFile(record, bytes);
    EXPECT_EQ(ReadRewriteRecord(record).has_value(), read) << bytes.size();
  }
  EXPECT_EQ(ReadRewriteRecord(record + ".none"), std::nullopt);
}

// A write that takes its first call whole and then never returns: a rewrite that a kill
// will interrupt.
ssize_t writeThenHang(int fd, const void* buf, size_t count) {
  static bool first = true;
  if (!first) ::pause();
  first = false;
  return ::write(fd, buf, count < 100 ? count : 100);
}

TEST_F(SaveProfileTest, AKilledInPlaceRewriteLeavesARecordThatNamesTheWholeCopy) {
  // As a user who may not write the directory: the real in-place road, killed part way.
  writeFile(path, oldContent);
  giveToUnprivileged(path);
  ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
  const std::string copy = keptCopy();
  const std::string record = state + "/rewrite";
  // The child sends one byte once it has given up its privileges. If it exits before that, the
  // read returns 0 and the test fails at once instead of polling for a file that will not change.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(3);
    }
    SaveCalls calls = SystemSaveCalls();
    calls.write = writeThenHang;
    (void)!::write(ready[1], "s", 1);
    SaveProfileThrough(calls, path, sample(5000), ProcessSaves(), {copy, "", {}, record});
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  // Wait until the rewrite has cut the file short and written its first bytes.
  for (int i = 0; i < 5000 && testenv::ReadFile(path).size() != 100; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ::kill(child, SIGKILL);
  // A child that ended by itself would show a normal exit status. Death by a signal proves that it
  // was still in the rewrite when it was killed.
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child could not drop privileges or ended early";
  EXPECT_EQ(testenv::ReadFile(path).size(), 100u) << "the profile was cut short";
  // No code of the save ran after the kill, so the record must have been complete before the file
  // was cut short. It leads to the copy, which still holds the old bytes in full.
  EXPECT_EQ(ReadRewriteRecord(record), (RewriteRecord{path, copy}));
  EXPECT_EQ(testenv::ReadFile(copy), oldContent);
}

// The new file's flush hangs once it has told the pipe at hangSignal that it began.
int hangSignal = -1;
// Recognises the new file by the ".new-" in its name and lets other flushes through, so the save
// stops at exactly one point: the old file is kept and the new one is written but not yet renamed.
// The endless loop matters, as pause returns after a handled signal.
int fsyncOfTheNewFileHangs(int fd) {
  char name[512];
  const ssize_t n =
      ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), name, sizeof name - 1);
  if (n > 0 && std::string_view(name, static_cast<size_t>(n)).find(".new-") != std::string::npos) {
    (void)!::write(hangSignal, "f", 1);
    for (;;)
      ::pause();
  }
  return ::fsync(fd);
}

TEST_F(SaveProfileTest, ASaveKilledAfterItKeptTheOldFileLeavesItWholeUnderBothNames) {
  writeFile(path, oldContent);
  const std::string backups = state + "/backups";
  fs::create_directories(backups);
  const std::string kept = backups + "/kept.json";
  int flushing[2];
  ASSERT_EQ(::pipe(flushing), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(flushing[0]);
    hangSignal = flushing[1];
    SaveCalls calls = SystemSaveCalls();
    calls.fsync = fsyncOfTheNewFileHangs;
    PreviousCopy previous;
    // Keeps the old file as a hard link, a second name for the same inode. The later rename
    // replaces the profile's name alone, so the kept name would go on leading to the old bytes.
    previous.keep = [&](bool) -> rt::Result<KeptCopy> {
      if (::link(path.c_str(), kept.c_str()) != 0) return rt::SystemError("link", kept, errno);
      return KeptCopy{kept, backups};
    };
    (void)SaveProfileThrough(calls, path, sample(5000), ProcessSaves(), previous);
    ::_exit(0);
  }
  ::close(flushing[1]);
  char byte = 0;
  // The child holds the last write end, so if it finishes without flushing a new file the pipe
  // closes and the read returns 0 instead of blocking for ever.
  ASSERT_EQ(::read(flushing[0], &byte, 1), 1) << "the save never flushed its new file";
  ::close(flushing[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(testenv::ReadFile(path), oldContent) << "the profile is untouched";
  EXPECT_EQ(testenv::ReadFile(kept), oldContent) << "its backup is whole";
  // The new file's name is not known in advance, so the entries are counted and the profile is
  // then looked up by name.
  const std::set<std::string> left = entries(dir);
  EXPECT_EQ(left.size(), 2u) << "the profile and the killed save's new file, no more";
  EXPECT_EQ(left.count("scrivlet-velmora.json"), 1u);
}

TEST_F(SaveProfileTest, WhatTheUserMayNotWriteIsNotReplaced) {
  // A read-only file in a writable directory, and a missing file in a read-only one.
  const std::string readOnly = dir + "/rw/scrivlet-velmora.json";
  const std::string absent = dir + "/ro/scrivlet-velmora.json";
  fs::create_directories(dir + "/rw");
  fs::create_directories(dir + "/ro");
  // The directory is the user's own, so creating a new file and renaming it over the read-only one
  // would be allowed by the system. The refusal has to come from the save's own look at the file's
  // mode.
  giveToUnprivileged(dir + "/rw");
  writeFile(readOnly, oldContent);
  giveToUnprivileged(readOnly);
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  ASSERT_EQ(::chmod((dir + "/ro").c_str(), 0555), 0);

  // Both results come back in one string, a line for each path, in the order of the loop.
  const std::string said = asUnprivileged([&] {
    std::string out;
    for (const std::string& p : {readOnly, absent}) {
      const rt::MaybeError err = SaveProfile(p, sample());
      out += (err ? err->message : "saved") + "\n";
    }
    return out;
  });
  if (said == "cannot drop privileges") GTEST_SKIP() << said;
  EXPECT_EQ(said, readOnly + " is read-only (mode 0444); make it writable to save it\nopen " +
                      absent + ": permission denied\n");
  EXPECT_EQ(testenv::ReadFile(readOnly), oldContent);
  EXPECT_EQ(entries(dir + "/rw"), std::set<std::string>{"scrivlet-velmora.json"});
  EXPECT_TRUE(entries(dir + "/ro").empty());
}

TEST_F(SaveProfileTest, AFileWithoutItsOwnersWriteBitIsReplacedByNoOneRootIncluded) {
  // Run as the test runs, root on CI, whom the access check would let through.
  for (const mode_t mode : {mode_t{0444}, mode_t{0466}, mode_t{0555}}) {
    writeFile(path, oldContent);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    char shown[8];
    // Four octal digits with a leading zero, so 0466 is shown as "0466", the form the message
    // uses.
    std::snprintf(shown, sizeof shown, "%04o", static_cast<unsigned>(mode));
    const rt::MaybeError err = SaveProfile(path, sample());
    ASSERT_TRUE(err) << shown;
    EXPECT_EQ(err->message,
              path + " is read-only (mode " + shown + "); make it writable to save it");
    // SaveRefusal gives the same text for the path without a save being tried, so a caller can
    // announce the refusal beforehand.
    EXPECT_EQ(SaveRefusal(path)->message, err->message);
    EXPECT_EQ(testenv::ReadFile(path), oldContent);
    EXPECT_EQ(entries(dir), std::set<std::string>{"scrivlet-velmora.json"});
    ::chmod(path.c_str(), 0644);
  }
}

// Piece k for WritePieces: its number and k % 13 dots, so that order and wholeness show.
std::string piece(size_t k) {
  return std::to_string(k) + std::string(k % 13, '.') + "\n";
}

// What a file must hold when the first count pieces were written in order.
std::string pieces(size_t count) {
  std::string all;
  for (size_t k = 0; k < count; ++k)
    all += piece(k);
  return all;
}

// The grid includes fewer pieces allowed ahead than there are makers, such as 3 makers with 1
// ahead, where makers have to wait for the writer. The result must not depend on either number.
TEST_F(SaveProfileTest, PiecesAreWrittenInOrderWhateverMakesThem) {
  for (size_t makers : {1, 2, 3}) {
    for (size_t ahead : {1, 2, 5}) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      const bool ok =
          WritePieces([&](std::string_view part) { return WriteAll(SystemSaveCalls(), fd, part); },
                      60, [](size_t k, std::string& out) { out += piece(k); }, makers, ahead);
      ::close(fd);
      EXPECT_TRUE(ok);
      EXPECT_EQ(testenv::ReadFile(path), pieces(60)) << makers << " makers, " << ahead << " ahead";
    }
  }
}

std::atomic<int> writesSeen{0};
// Fails the third call alone. Later calls would succeed, so a writer that carried on after the
// error would leave more than two pieces in the file and be found out.
ssize_t thirdWriteFails(int fd, const void* buf, size_t count) {
  if (++writesSeen == 3) {
    errno = ENOSPC;
    return -1;
  }
  return ::write(fd, buf, count);
}

TEST_F(SaveProfileTest, AFailureOnEitherSideEndsTheWritingOfPieces) {
  const size_t ahead = 4;
  for (size_t makers : {1, 2, 3}) {
    // The third write fails: no piece is begun after it, so none past the two written
    // and `ahead` more was made, and the rest of the thousand never were.
    SaveCalls calls = SystemSaveCalls();
    calls.write = thirdWriteFails;
    writesSeen = 0;
    // Several makers may run at once, so the highest piece number they were asked for is guarded
    // by a mutex.
    std::mutex mu;
    size_t furthest = 0;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // Cleared so that the value read afterwards must come from WritePieces, and saved before the
    // close, which may change errno itself.
    errno = 0;
    bool ok = WritePieces([&](std::string_view part) { return WriteAll(calls, fd, part); }, 1000,
                          [&](size_t k, std::string& out) {
                            std::lock_guard lock(mu);
                            furthest = std::max(furthest, k);
                            out += piece(k);
                          },
                          makers, ahead);
    int err = errno;
    ::close(fd);
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, ENOSPC);
    // Pieces 0 and 1 were written and at most four more could be begun, numbers 2 to 5, so the
    // highest number stays below 2 + 4 = 6.
    EXPECT_LT(furthest, 2 + ahead) << makers << " makers";
    EXPECT_EQ(testenv::ReadFile(path), pieces(2));

    // A maker throws (as the encoding does for want of memory) on piece 7: the writing
    // ends there, with what came before it at most.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    errno = 0;
    ok = WritePieces([&](std::string_view part) { return WriteAll(SystemSaveCalls(), fd, part); },
                     1000,
                     [](size_t k, std::string& out) {
                       // An exception that escaped a maker's thread would end the whole process.
                       // WritePieces has to catch it and report it as a failed write would be, by
                       // returning false with errno set to ENOMEM.
                       if (k == 7) throw std::bad_alloc();
                       out += piece(k);
                     },
                     makers, ahead);
    err = errno;
    ::close(fd);
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, ENOMEM);
    const std::string got = testenv::ReadFile(path);
    // How many of pieces 0 to 6 reached the file depends on timing, so any beginning of their
    // joined text is accepted. A longer file or one out of order differs from that beginning and
    // fails.
    EXPECT_EQ(pieces(7).substr(0, got.size()), got) << makers << " makers";
  }
}

}  // namespace
}  // namespace pf
