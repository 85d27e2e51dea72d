// The save road: overlapping saves each write their own state and the file always ends
// with the latest; a file changed by someone else is not replaced unasked; the replaced
// file is kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/fixtures/testenv.h"
#include "tui/backup.h"
#include "tui/model.h"
#include "tui/save.h"

namespace tui {
namespace {

namespace fs = std::filesystem;

// Saves run through real Commands, with a shell script as the validator. Members are initialised
// in declaration order, and each later one takes its value from the temporary directory, so that
// directory has to stay first.
class OverlappingSaves : public ::testing::Test {
 protected:
  testenv::TempDir dir;
  // A validator slow enough that the saves overlap, alone on PATH; the backups go to HOME.
  std::string vesk = dir.Script("bin/vesk", "/bin/sleep 0.2\necho \"valid $*\"");
  // PATH holds nothing but the script's directory, which is why the script calls sleep by its full
  // path.
  testenv::ScopedEnv pathEnv{"PATH", dir.At("bin")};
  testenv::ScopedEnv home{"HOME", dir.Path()};
};

// Twelve Commands are made in order but started in reverse, each on its own thread, while a
// watcher keeps decoding whatever the file holds. The file must end with state 11 although that
// save is started first.
TEST_F(OverlappingSaves, TheFileEndsWithTheLastStateAndIsAlwaysWhole) {
  const std::string path = dir.At("profile.json");
  auto queue = std::make_shared<SaveQueue>("");
  constexpr int saves = 12;

  std::vector<rt::Cmd> cmds;
  std::vector<pf::Profile> states;
  // The order in which the Commands are made decides which save counts as newest, not the order in
  // which their threads run. The checks at the end rely on this when they expect the last state in
  // the file.
  for (int i = 0; i < saves; ++i) {
    pf::Profile p;
    p.Meta.Name = "state " + std::to_string(i);
    // Each state has its own list length, from 200 items for state 0 to 211 for state 11, so the
    // encodings differ in more than the name.
    p.Commands.Allow = std::vector<std::string>(static_cast<size_t>(200 + i), "item");
    states.push_back(p);
    cmds.push_back(saveAndValidateCmd(queue, path, p));
  }

  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread watcher([&] {
    while (!done) {
      const std::string bytes = testenv::ReadFile(path);
      // Until the first save lands there is no file and the read yields an empty string, which is
      // not a torn document and so is not counted.
      if (!bytes.empty() && !pf::DecodeProfile(bytes).Ok()) ++torn;
    }
  });

  // Start them in reverse so the older ones tend to reach the writer last.
  std::vector<std::thread> runners;
  // Sized up front so that each thread fills only its own slot; no lock is needed and nothing
  // reallocates while the threads run.
  std::vector<rt::Msg> results(saves);
  for (int i = saves - 1; i >= 0; --i) {
    // The index is captured by value because the loop goes on changing it. The vectors are
    // captured by reference and outlive the threads, which are joined below.
    runners.emplace_back(
        [&, i] { results[static_cast<size_t>(i)] = cmds[static_cast<size_t>(i)](); });
  }
  for (auto& t : runners)
    t.join();
  // Set only once every save has returned, so the watcher reads during all of the writes. Without
  // it the join below would never end.
  done = true;
  watcher.join();

  EXPECT_EQ(torn.load(), 0) << "a reader saw a partly written document";
  EXPECT_EQ(testenv::ReadFile(path), pf::EncodeProfile(states.back()));
  // Each save either wrote its own state and was validated, or says a newer one had
  // already been written; the last one always writes.
  for (const rt::Msg& msg : results) {
    const auto* r = rt::MsgAs<saveResultMsg>(msg);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->err) << r->err->message;
    // A superseded save skips the validator as well as the write, so it has no output to show.
    if (r->superseded) {
      EXPECT_FALSE(r->written);
      EXPECT_EQ(r->output, "");
    } else {
      EXPECT_TRUE(r->written);
      // The script echoes its arguments, so this also pins the command line the validator gets.
      // The newline that echo adds is not part of the output.
      EXPECT_EQ(r->output, "valid profile validate scrivlet-velmora");
    }
  }
  EXPECT_FALSE(rt::MsgAs<saveResultMsg>(results.back())->superseded);
}

// A queue's saves of one file, in a home of their own.
class QueueSaves : public ::testing::Test {
 protected:
  // Declared first, since HOME and both paths below are built from it.
  testenv::TempDir tmp;
  testenv::ScopedEnv home{"HOME", tmp.Path()};
  std::string path = tmp.Dir(".config/vesk/profiles") + "/scrivlet-velmora.json";
  std::string backups = tmp.At(".local/state/vesk-tui/backups");
  SaveQueue queue{""};

  // Takes a ticket and writes at once, so each call is the newest save so far. Tests that need
  // tickets used out of order call the queue directly.
  SaveOutcome save(const pf::Profile& profile, const rt::FileIdentity& expected) {
    return queue.Write(queue.NextTicket(), path, profile, expected);
  }
  // A missing directory counts as no backups, because iterating over it would throw. Directory
  // order is unspecified, so the names are sorted; their fixed-width UTC times then put the oldest
  // first.
  std::vector<std::string> backupFiles() const {
    std::vector<std::string> names;
    if (!fs::exists(backups)) return names;
    for (const auto& entry : fs::directory_iterator(backups))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The name alone is enough to give two profiles different encodings, which is how the tests tell
// whose save is in the file.
pf::Profile named(const std::string& name) {
  pf::Profile p;
  p.Meta.Name = name;
  return p;
}

// Each case records the file's identity, lets it change or not, then saves against the recorded
// identity. A refused case goes on to show that repeating the old identity is refused again, while
// passing the one from the refusal gets through.
TEST_F(QueueSaves, AFileChangedSinceItWasSeenIsNotReplacedUntilTheNextSave) {
  const std::string refusal =
      path + " was changed by another program since it was read; save again to replace it";
  struct Case {
    const char* name;
    // An optional keeps a file that does not exist apart from one that is empty.
    std::optional<std::string> atRead;  // the file when it was read; none for no file
    std::optional<std::string> atSave;  // the file when the save starts; none for no file
    bool replacedByRename;              // the change is another program's atomic save
    bool refused;
  };
  const Case cases[] = {
      {"unchanged", "{}", "{}", false, false},
      {"missing, still missing", std::nullopt, std::nullopt, false, false},
      {"changed in place", "{}", "{\"meta\": {}}", false, true},
      {"replaced, same size", "{}", "[]", true, true},
      {"created", std::nullopt, "{}", false, true},
      {"removed", "{}", std::nullopt, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path);
    // A queue accepts changes it made itself, so each case gets a new one that has no earlier
    // write to recognise.
    SaveQueue fresh("");
    if (c.atRead) tmp.File(".config/vesk/profiles/scrivlet-velmora.json", *c.atRead);
    // Must be taken before the change below. With no file there is still an identity to compare,
    // and it matches as long as the file stays missing.
    const rt::FileIdentity seen = rt::IdentityOf(path);
    // The rename puts a different file under the same name with the same two bytes of length, "{}"
    // against "[]", so size alone cannot reveal it.
    if (c.replacedByRename) {
      tmp.File(".config/vesk/profiles/other", *c.atSave);
      fs::rename(tmp.At(".config/vesk/profiles/other"), path);
    } else if (c.atSave && c.atSave != c.atRead) {
      // Reached only when the contents differ. The unchanged case takes no branch at all, because
      // even rewriting the same bytes would touch the file's times and could look like a change.
      tmp.File(".config/vesk/profiles/scrivlet-velmora.json", *c.atSave);
    } else if (!c.atSave) {
      // Also runs when the file was missing from the start, where removing it does nothing and
      // raises no error.
      fs::remove(path);
    }

    const SaveOutcome first = fresh.Write(fresh.NextTicket(), path, named("ours"), seen);
    if (!c.refused) {
      EXPECT_FALSE(first.err) << first.err->message;
      EXPECT_EQ(testenv::ReadFile(path), pf::EncodeProfile(named("ours")));
      continue;
    }
    ASSERT_TRUE(first.err);
    EXPECT_EQ(first.err->message, refusal);
    EXPECT_EQ(fs::exists(path), c.atSave.has_value()) << "nothing written, nothing made";
    EXPECT_EQ(testenv::ReadFile(path), c.atSave.value_or(""));
    // The identity is reported even when the file is gone, so the next save can accept its absence
    // as well.
    ASSERT_TRUE(first.fileId);
    EXPECT_EQ(*first.fileId, rt::IdentityOf(path)) << "the refusal tells what it found";

    // A save that still expects the old file is refused again; one told of the change
    // replaces it.
    EXPECT_TRUE(fresh.Write(fresh.NextTicket(), path, named("ours"), seen).err);
    // Uses the identity returned by the refusal, which is how a second save request comes to
    // replace the other program's file.
    const SaveOutcome again = fresh.Write(fresh.NextTicket(), path, named("ours"), *first.fileId);
    EXPECT_FALSE(again.err);
    EXPECT_EQ(testenv::ReadFile(path), pf::EncodeProfile(named("ours")));
  }
}

TEST_F(QueueSaves, OwnSavesDoNotCountAsChangesButAChangeAfterThemDoes) {
  tmp.File(".config/vesk/profiles/scrivlet-velmora.json", "{}");
  const rt::FileIdentity atStart = rt::IdentityOf(path);
  // Two saves started before either reported: both expect the file as read at start.
  const std::uint64_t first = queue.NextTicket();
  // Both tickets are drawn before either write, as when the user saves twice before the first
  // result arrives.
  const std::uint64_t second = queue.NextTicket();
  const SaveOutcome one = queue.Write(first, path, named("one"), atStart);
  // The start identity is out of date by now, since the first save replaced that file. It is still
  // accepted because the queue itself made the change.
  const SaveOutcome two = queue.Write(second, path, named("two"), atStart);
  EXPECT_FALSE(one.err);
  EXPECT_FALSE(two.err) << two.err->message;
  EXPECT_EQ(testenv::ReadFile(path), pf::EncodeProfile(named("two")));
  ASSERT_TRUE(two.fileId);
  EXPECT_EQ(*two.fileId, rt::IdentityOf(path));

  tmp.File(".config/vesk/profiles/scrivlet-velmora.json", "{\"changed\": true}");
  // The expected identity is that of the queue's own last write, so having written the file before
  // does not excuse a later change by someone else.
  EXPECT_TRUE(save(named("three"), *two.fileId).err);
  EXPECT_EQ(testenv::ReadFile(path), "{\"changed\": true}");
}

TEST_F(QueueSaves, TheReplacedFileIsKeptAndTheNewestTenStay) {
  // The empty identity matches here because the profile does not exist yet.
  EXPECT_FALSE(save(named("first"), {}).err);
  EXPECT_TRUE(backupFiles().empty()) << "no file was replaced, so none is kept";

  std::vector<std::string> written = {testenv::ReadFile(path)};
  // Eleven saves follow the first, so eleven files are replaced: "first" and then "save 0" to
  // "save 9". The last one written, "save 10", is the profile itself and has no backup.
  for (int i = 0; i < 11; ++i) {
    const SaveOutcome out = save(named("save " + std::to_string(i)), rt::IdentityOf(path));
    ASSERT_FALSE(out.err);
    EXPECT_EQ(out.backupNote, "");
    written.push_back(testenv::ReadFile(path));
  }
  // The saves themselves remove none: the oldest goes once a save has replied.
  EXPECT_EQ(backupFiles().size(), 11u);
  // Removes the single backup over the limit, that of "first". What stays starts at "save 0",
  // which is why kept[i] is compared with written[i + 1].
  queue.TidyBackups();
  const std::vector<std::string> kept = backupFiles();
  ASSERT_EQ(kept.size(), 10u);
  // The newest ten replaced files, oldest first, byte for byte.
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_TRUE(kept[i].starts_with("scrivlet-velmora.")) << kept[i];
    EXPECT_EQ(testenv::ReadFile(backups + "/" + kept[i]), written[i + 1]) << kept[i];
  }
  struct stat st;
  // The directory must be open to its owner only, since the backups hold the full text of the
  // profiles.
  ASSERT_EQ(::stat(backups.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// The child replaces "{}" and then "save 0" to "save 10", twelve files in all, and ends without
// calling TidyBackups itself. The parent must find ten backups, the last being "save 10", while
// "save 11" is the profile.
TEST_F(QueueSaves, TheOldestBackupsGoAlsoWhenTheRunEndsRightAfterASave) {
  tmp.File(".config/vesk/profiles/scrivlet-velmora.json", "{}");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, which runs no destructors, so the fixture and its directory
  // stay the parent's to tear down.
  if (child == 0) {
    // Its own queue, as main has it; the end of the run ignores signals, so in a child.
    const auto saves = std::make_shared<SaveQueue>("");
    for (int i = 0; i < 12; ++i)
      (void)saves->Write(saves->NextTicket(), path, named("save " + std::to_string(i)),
                         rt::IdentityOf(path));
    FinishSavesAtExit(*saves);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The checks are made in the parent because a failed expectation in the child would be recorded
  // only in the child's copy of the test state.
  const std::vector<std::string> kept = backupFiles();
  ASSERT_EQ(kept.size(), 10u);
  EXPECT_EQ(testenv::ReadFile(backups + "/" + kept.back()), pf::EncodeProfile(named("save 10")));
}

// A draft's base is a hard link to the profile file, which the program only reads: the
// backup is a link all the same. Another program's link to it is no reason to share it.
TEST_F(QueueSaves, ADraftsBaseDoesNotKeepTheBackupFromBeingALink) {
  struct Case {
    const char* name;
    std::vector<std::string> links;  // other names of the profile file, under HOME
    // True when the backup should be the same inode as the old profile, false when it should be a
    // separate copy. A link shares its bytes, so a later write in place through the user's own
    // name would alter the backup too.
    bool linked;
  };
  // The last case has the file name of a base but lies in another directory, so the name alone
  // must not be enough to recognise one.
  const Case cases[] = {
      {"no other name", {}, true},
      {"a draft's base", {".local/state/vesk-tui/scrivlet-velmora.4242.base"}, true},
      {"two sessions' bases",
       {".local/state/vesk-tui/scrivlet-velmora.4242.base",
        ".local/state/vesk-tui/scrivlet-velmora.4343.base"},
       true},
      {"the user's own link", {"notes/profile-link.json"}, false},
      {"a base and the user's link",
       {".local/state/vesk-tui/scrivlet-velmora.4242.base", "notes/profile-link.json"},
       false},
      {"a base's name elsewhere", {"notes/scrivlet-velmora.4242.base"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without backups or links from the one before, as it expects exactly one
    // backup and counts the names of the profile file.
    fs::remove_all(backups);
    fs::remove_all(tmp.At("notes"));
    fs::remove_all(tmp.At(".local/state/vesk-tui"));
    tmp.File(".config/vesk/profiles/scrivlet-velmora.json", "{\"old\": 1}");
    for (const std::string& link : c.links) {
      fs::create_directories(fs::path(tmp.At(link)).parent_path());
      fs::create_hard_link(path, tmp.At(link));
    }
    // Read before the save, because afterwards the path names the new file and the old inode can
    // no longer be found through it.
    struct stat old;
    ASSERT_EQ(::stat(path.c_str(), &old), 0);
    const SaveOutcome out = save(named("new"), rt::IdentityOf(path));
    ASSERT_FALSE(out.err) << out.err->message;
    const std::vector<std::string> kept = backupFiles();
    ASSERT_EQ(kept.size(), 1u);
    struct stat backup;
    ASSERT_EQ(::stat((backups + "/" + kept[0]).c_str(), &backup), 0);
    EXPECT_EQ(backup.st_ino == old.st_ino, c.linked);
    EXPECT_EQ(testenv::ReadFile(backups + "/" + kept[0]), "{\"old\": 1}");
    // The other names must still show the old text. Writing the profile in place would have
    // changed them all, so this also proves that the save swaps in a new file.
    for (const std::string& link : c.links)
      EXPECT_EQ(testenv::ReadFile(tmp.At(link)), "{\"old\": 1}") << link;
    EXPECT_EQ(testenv::ReadFile(path), pf::EncodeProfile(named("new")));
  }
}

TEST_F(QueueSaves, ABackupThatCannotBeWrittenDoesNotStopTheSave) {
  tmp.File(".config/vesk/profiles/scrivlet-velmora.json", "{\"old\": 1}");
  // A regular file takes the place of a parent directory, so creating the backup directory fails
  // with "not a directory".
  tmp.File(".local/state/vesk-tui", "a file where the directory would go");
  const SaveOutcome out = save(named("new"), rt::IdentityOf(path));
  EXPECT_FALSE(out.err);
  // The failure is reported as a note beside a successful save, not as its error.
  EXPECT_EQ(out.backupNote,
            "mkdir " + tmp.At(".local/state/vesk-tui/backups") + ": not a directory");
  EXPECT_EQ(testenv::ReadFile(path), pf::EncodeProfile(named("new")));
}

TEST_F(QueueSaves, ASparseTerabyteIsReplacedWithoutReadingItForItsBackup) {
  tmp.File(".config/vesk/profiles/scrivlet-velmora.json", "");
  // Extending an empty file this way leaves a hole of 2^40 bytes that takes up almost no disk
  // space, though a plain copy would have to read all of it.
  ASSERT_EQ(::truncate(path.c_str(), off_t{1} << 40), 0);
  const SaveOutcome out = save(named("new"), rt::IdentityOf(path));
  EXPECT_FALSE(out.err) << out.err->message;
  // The replaced file is kept by a link: not one of its bytes is read or copied.
  EXPECT_EQ(out.backupNote, "");
  const std::vector<std::string> kept = backupFiles();
  ASSERT_EQ(kept.size(), 1u);
  struct stat st;
  ASSERT_EQ(::stat((backups + "/" + kept[0]).c_str(), &st), 0);
  EXPECT_EQ(st.st_size, off_t{1} << 40);
  EXPECT_EQ(testenv::ReadFile(path), pf::EncodeProfile(named("new")));
}

// Given to the queue in place of its usual writer, to make the write end in an exception instead
// of a returned error.
rt::MaybeError throwingWriter(const std::string&, const pf::Profile&, const pf::PreviousCopy&) {
  throw std::bad_alloc();
}

TEST(SaveCommand, AWriteThatThrowsIsASaveThatFailed) {
  const testenv::TempDir tmp;
  auto queue = std::make_shared<SaveQueue>("", throwingWriter);
  // Runs the Command at once on this thread, so an exception that escaped it would fail the test.
  // The 3 is the edit count, which must come back in the result even though the save failed.
  const rt::Msg msg = saveAndValidateCmd(queue, tmp.At("p.json"), {}, 3)();
  const auto* saved = rt::MsgAs<saveResultMsg>(msg);
  ASSERT_NE(saved, nullptr);
  ASSERT_TRUE(saved->err);
  EXPECT_EQ(saved->err->message, "cannot allocate memory");
  EXPECT_FALSE(saved->written);
  EXPECT_EQ(saved->edits, 3u);
}

std::atomic<bool> writerEntered{false};
std::atomic<bool> writerReleased{false};
// Reports that it has been entered, then holds the save until released. The flags live outside it
// because a plain function cannot capture them, and they are atomic because two threads use them.
rt::MaybeError stuckWriter(const std::string&, const pf::Profile&, const pf::PreviousCopy&) {
  writerEntered = true;
  while (!writerReleased)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return std::nullopt;
}

// One thread is held inside the writer while another asks for a ticket. If both needed the same
// lock, the second would wait as long as the write does.
TEST(SaveTickets, AreHandedOutWhileASaveIsStuckWriting) {
  const testenv::TempDir tmp;
  SaveQueue queue("", stuckWriter);
  std::thread save([&] { queue.Write(queue.NextTicket(), tmp.At("p.json"), {}, {}); });
  while (!writerEntered)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::atomic<bool> handedOut{false};
  std::thread ui([&] {
    queue.NextTicket();
    handedOut = true;
  });
  // Waits for at most 5000 sleeps of a millisecond, so a blocked ticket shows up as a failed
  // expectation and not as a hang.
  for (int i = 0; i < 5000 && !handedOut; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(handedOut) << "the UI thread waited for a save stuck writing";
  // Must come before the joins, because the stuck save would otherwise never return.
  writerReleased = true;
  ui.join();
  save.join();
}

TEST(BackupName, TellsTheProfileAndTheUtcTimeAndSortsByAge) {
  using namespace std::chrono;
  // The time 11:35:27 plus 123456 microseconds becomes "T113527.123456Z" in the name.
  const sys_time<microseconds> when =
      sys_days{2026y / December / 21} + 11h + 35min + 27s + 123456us;
  EXPECT_EQ(BackupName(when), "scrivlet-velmora.20261221T113527.123456Z.json");
  // A date alone means midnight, and its zeros are written out in full. Equal widths are what make
  // alphabetical order agree with age.
  EXPECT_EQ(BackupName(sys_days{2027y / January / 2}),
            "scrivlet-velmora.20270102T000000.000000Z.json");
  EXPECT_LT(BackupName(when), BackupName(when + 1us));
  // Compares 28.123455 with 28.123456 seconds, so the order must hold after the microseconds have
  // carried into the next second.
  EXPECT_LT(BackupName(when + 999999us), BackupName(when + 1s));
}

// "s" hands the save the lists as they stand, shared with the editor rather than copied;
// the user goes on removing, adding and changing items while the save writes on another
// thread, and the file holds exactly the lists of that "s" (under ThreadSanitizer, also
// without a data race between the writing and the edits).
TEST_F(OverlappingSaves, ASaveWritesItsOwnStateWhileTheListsAreEdited) {
  const std::string path = dir.At("profile.json");
  pf::Profile loaded;
  loaded.Meta.Name = "kept";
  // A long list gives the writer enough work for the edits below to overlap with it.
  loaded.Commands.Allow = pf::TextList::Items(20'000, "/usr/local/bin/a-tool --with-flags");
  Model m = NewModelFrom(path, loaded, "", {});
  (void)m.UpdateInPlace(rt::KeyEvent{"tab"});
  EXPECT_TRUE(m.editor.lists[rowCommandsAllow].Items().SharesWith(loaded.Commands.Allow))
      << "the editor is built from the profile's lists without copying them";

  (void)m.UpdateInPlace(rt::KeyEvent{"x"});
  // This only builds the Command. What it will write is settled here, although it runs later on
  // another thread.
  rt::Cmd save = m.UpdateInPlace(rt::KeyEvent{"s"});
  ASSERT_TRUE(save);
  EXPECT_TRUE(m.profile.Commands.Allow.SharesWith(m.editor.lists[rowCommandsAllow].Items()))
      << "the sync shares the editor's lists";
  // Encoded before the edits begin, so it holds the 19,999 items left after the one removal above.
  const std::string expected = pf::EncodeProfile(m.profile);

  rt::Msg result;
  std::thread saver([&] { result = save(); });
  // Each round removes one item, changes another and adds one, so the length is the same after all
  // 200 rounds. Only the removal made before the save counts, hence 20,000 - 1 at the end.
  for (int i = 0; i < 200; ++i) {
    for (const char* key : {"x", "j", "enter", "ctrl+u", "e", "enter", "a", "n", "enter"})
      (void)m.UpdateInPlace(testenv::Key(key));
  }
  saver.join();

  const auto* saved = rt::MsgAs<saveResultMsg>(result);
  ASSERT_NE(saved, nullptr);
  EXPECT_FALSE(saved->err) << saved->err->message;
  EXPECT_EQ(testenv::ReadFile(path), expected);
  EXPECT_EQ(m.editor.lists[rowCommandsAllow].Items()->size(), 20'000u - 1) << "the edits went on";
  EXPECT_NE(pf::EncodeProfile(m.profile), pf::EncodeProfile(loaded));
}

TEST(SaveQueue, AnOlderSaveNeverOverwritesANewerOne) {
  testenv::TempDir dir;
  const std::string path = dir.At("p.json");
  SaveQueue queue("");
  pf::Profile older, newer;
  older.Meta.Name = "older";
  newer.Meta.Name = "newer";
  const auto first = queue.NextTicket();
  const auto second = queue.NextTicket();
  // The later ticket writes first. When the earlier one arrives it is dropped without an error and
  // without an identity, as it never looked at the file.
  EXPECT_FALSE(queue.Write(second, path, newer).err);
  const SaveOutcome superseded = queue.Write(first, path, older);
  EXPECT_FALSE(superseded.err) << "superseded: nothing to report";
  EXPECT_FALSE(superseded.fileId) << "and nothing seen";
  EXPECT_EQ(testenv::ReadFile(path), pf::EncodeProfile(newer));
}

// The first save replaces the original and backs it up; the eleven after it write the same bytes
// and add nothing. Twelve backups would exceed the ten that are kept and push the original out.
TEST_F(QueueSaves, SavesThatChangeNothingKeepNoBackupSoTheOriginalStays) {
  const std::string original = "// kept by hand\n{\"meta\": {\"name\": \"x\"}}\n";
  tmp.File(".config/vesk/profiles/scrivlet-velmora.json", original, 0640);
  ASSERT_FALSE(save(named("ours"), rt::IdentityOf(path)).err);
  for (int i = 0; i < 11; ++i)
    ASSERT_FALSE(save(named("ours"), rt::IdentityOf(path)).err);
  const std::vector<std::string> kept = backupFiles();
  ASSERT_EQ(kept.size(), 1u);
  const std::string backup = backups + "/" + kept[0];
  EXPECT_EQ(testenv::ReadFile(backup), original);
  struct stat st;
  // The backup is the original inode, so its mode goes from 0640 to 0600. The profile is a new
  // file by then, which is why it can keep 0640.
  ASSERT_EQ(::stat(backup.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "a linked backup is made private";
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the profile keeps its mode";
}

TEST_F(QueueSaves, ASameSizeChangeWithinTheSameSecondIsAnOutsideChange) {
  tmp.File(".config/vesk/profiles/scrivlet-velmora.json", "{\"a\": 1}");
  // Each pair is seconds and nanoseconds, first for access and then for modification. Setting the
  // times by hand keeps the test independent of the clock.
  const timespec first[2] = {{1'800'000'000, 100}, {1'800'000'000, 100}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), first, 0), 0);
  const rt::FileIdentity seen = rt::IdentityOf(path);
  // Rewritten in place, same size, the same second: only the nanoseconds tell.
  tmp.File(".config/vesk/profiles/scrivlet-velmora.json", "{\"a\": 2}");
  const timespec second[2] = {{1'800'000'000, 200}, {1'800'000'000, 200}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), second, 0), 0);
  const SaveOutcome out = save(named("ours"), seen);
  ASSERT_TRUE(out.err);
  EXPECT_EQ(out.err->message,
            path + " was changed by another program since it was read; save again to replace it");
  EXPECT_EQ(testenv::ReadFile(path), "{\"a\": 2}");
}

TEST_F(QueueSaves, ARefusedSaveOfAReadOnlyProfileKeepsNoBackup) {
  tmp.File(".config/vesk/profiles/scrivlet-velmora.json", "{\"hand\": 1}", 0444);
  for (int i = 0; i < 3; ++i) {
    // The identity is read afresh for each try, so the refusal comes from the file's mode and not
    // from a change since it was read.
    const SaveOutcome out = save(named("new"), rt::IdentityOf(path));
    ASSERT_TRUE(out.err);
    EXPECT_EQ(out.err->message, path + " is read-only (mode 0444); make it writable to save it");
  }
  EXPECT_TRUE(backupFiles().empty());
  EXPECT_EQ(testenv::ReadFile(path), "{\"hand\": 1}");
}

TEST_F(QueueSaves, ASaveOvertakenByAFailedNewerOneReportsItsOwnOutcome) {
  tmp.File(".config/vesk/profiles/scrivlet-velmora.json", "{}");
  const rt::FileIdentity seen = rt::IdentityOf(path);
  const std::uint64_t first = queue.NextTicket();
  const std::uint64_t second = queue.NextTicket();
  // The outside change lands after both tickets are drawn, so neither save matches what it
  // expects. The newer one fails without writing, and the older one must therefore not count as
  // superseded.
  tmp.File(".config/vesk/profiles/scrivlet-velmora.json", "{\"outside\": 1}");
  const SaveOutcome newer = queue.Write(second, path, named("newer"), seen);
  ASSERT_TRUE(newer.err);
  const SaveOutcome older = queue.Write(first, path, named("older"), seen);
  EXPECT_FALSE(older.superseded) << "nothing newer was written";
  ASSERT_TRUE(older.err) << "reported a success with nothing written";
  EXPECT_EQ(older.err->message, newer.err->message);
  EXPECT_EQ(testenv::ReadFile(path), "{\"outside\": 1}");
}

TEST(SaveResult, ASupersededSaveIsNoSuccess) {
  Model m = NewModelFrom("/nonexistent/profile.json", pf::Profile{}, "", {});
  m.dirty = true;
  m.statusMsg = "Saving...";
  saveResultMsg superseded;
  superseded.superseded = true;
  // The edit count matches the model's, so a difference in edits cannot be what keeps the model
  // dirty; the superseded mark alone has to do it.
  superseded.edits = m.edits;
  (void)m.UpdateInPlace(rt::Msg(superseded));
  EXPECT_TRUE(m.dirty);
  EXPECT_EQ(m.statusMsg, "Saving...");
  EXPECT_EQ(m.errMsg, "");
}

TEST(SaveResult, ASecondPutBackResultIsHarmless) {
  Model m = NewModelFrom("/p.json", pf::Profile{}, "", {});
  // The first result clears this record, so the second is handled with no record left and must
  // still give the same message and profile.
  m.interrupted = pf::RewriteRecord{"/p.json", "/b.json"};
  PutBackMsg done;
  done.path = "/p.json";
  done.backup = "/b.json";
  done.profile = named("back");
  for (int i = 0; i < 2; ++i)
    (void)m.UpdateInPlace(rt::Msg(done));  // P pressed twice before the first result
  EXPECT_FALSE(m.interrupted);
  EXPECT_EQ(m.statusMsg, "Put back /p.json from /b.json");
  EXPECT_EQ(m.profile.Meta.Name, "back");
}

// A writer that stalls the save of a profile named "older" until released, then saves.
std::atomic<bool> olderEntered{false};
std::atomic<bool> olderReleased{false};
// Only "older" is held up; other profiles go straight to the real save, so the newer write would
// finish first if the queue let it in.
rt::MaybeError stallingOlder(const std::string& path, const pf::Profile& profile,
                             const pf::PreviousCopy& previous) {
  if (profile.Meta.Name == "older") {
    olderEntered = true;
    while (!olderReleased)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pf::SaveProfile(path, profile, previous);
}

TEST(SaveQueue, ANewerSaveStartedWhileAnOlderOneIsInsideItsWriterEndsTheFile) {
  const testenv::TempDir tmp;
  const testenv::ScopedEnv home{"HOME", tmp.Path()};
  const std::string path = tmp.At("p.json");
  SaveQueue queue("", stallingOlder);
  const std::uint64_t first = queue.NextTicket();
  const std::uint64_t second = queue.NextTicket();
  std::thread older([&] { queue.Write(first, path, named("older")); });
  // The newer save starts only once the older one is inside the writer, too late for it to be
  // dropped as superseded. The queue has to make the newer one wait, or the older bytes would land
  // last.
  while (!olderEntered)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread newer([&] { queue.Write(second, path, named("newer")); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // room to overtake, were it let
  olderReleased = true;
  older.join();
  newer.join();
  EXPECT_EQ(testenv::ReadFile(path), pf::EncodeProfile(named("newer")));
}

// The end of the run: the saves asked for are carried out, whether or not a worker took
// them, and what waits for them runs only once their bytes are on disk.
class SavesAtTheEnd : public ::testing::Test {
 protected:
  testenv::TempDir tmp;
  testenv::ScopedEnv home{"HOME", tmp.Path()};
  std::string path = tmp.At("p.json");
};

TEST_F(SavesAtTheEnd, ASaveNoWorkerStartedIsWrittenAndThenTheDraftGoes) {
  auto queue = std::make_shared<SaveQueue>("");
  // The Command is kept but not run, as when the program ends before a worker takes it. Making it
  // is enough for the queue to count the save as outstanding.
  rt::Cmd dropped = saveAndValidateCmd(queue, path, named("asked"));
  bool draftRemoved = false;
  queue->AfterWrites([&] { draftRemoved = true; });
  EXPECT_FALSE(draftRemoved) << "the save is not on disk yet";
  bool slow = false;
  // The first duration limits the whole wait and the second is how long to wait before the
  // callback is told of a slow save. Finish carries out the unstarted write itself.
  EXPECT_TRUE(queue->Finish(std::chrono::seconds(10), std::chrono::seconds(10),
                            [&](const std::string&) { slow = true; }));
  EXPECT_EQ(testenv::ReadFile(path), pf::EncodeProfile(named("asked")));
  EXPECT_TRUE(draftRemoved);
  EXPECT_FALSE(slow);
  const rt::Msg late = dropped();
  const auto* result = rt::MsgAs<saveResultMsg>(late);
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->superseded) << "a Command run late writes nothing again";

  bool now = false;
  queue->AfterWrites([&] { now = true; });
  EXPECT_TRUE(now) << "with no save outstanding it runs at once";
}

TEST_F(SavesAtTheEnd, AFailedSaveKeepsTheDraft) {
  auto queue = std::make_shared<SaveQueue>("");
  // The parent directory does not exist, so the write is bound to fail.
  rt::Cmd save = saveAndValidateCmd(queue, tmp.At("missing/p.json"), named("asked"));
  bool draftRemoved = false;
  queue->AfterWrites([&] { draftRemoved = true; });
  EXPECT_TRUE(queue->Pending());
  const rt::Msg msg = save();
  const auto* result = rt::MsgAs<saveResultMsg>(msg);
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->err);
  EXPECT_FALSE(queue->Pending());
  EXPECT_EQ(queue->NewestFailure(), tmp.At("missing/p.json") + " failed: " + result->err->message);
  // True means only that no save is left outstanding, not that each one succeeded. The draft's
  // removal is dropped, since the draft may hold the only copy of the edits.
  EXPECT_TRUE(
      queue->Finish(std::chrono::seconds(10), std::chrono::seconds(10), [](const std::string&) {}));
  EXPECT_FALSE(draftRemoved);
}

std::atomic<bool> slowEntered{false};
std::atomic<bool> slowReleased{false};
rt::MaybeError slowWriter(const std::string& path, const pf::Profile& profile,
                          const pf::PreviousCopy& previous) {
  slowEntered = true;
  while (!slowReleased)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return pf::SaveProfile(path, profile, previous);
}

TEST_F(SavesAtTheEnd, ASlowSaveIsWaitedForAndNamed) {
  auto queue = std::make_shared<SaveQueue>("", slowWriter);
  rt::Cmd save = saveAndValidateCmd(queue, path, named("slow"));
  std::thread worker([&] { (void)save(); });
  while (!slowEntered)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // This hides the helper function of the same name, so the last check has to call it as
  // tui::named.
  std::string named;
  // The writer is released only from the notice, given after 20 ms. Finish can return true here
  // only if the notice came while the save was still running.
  const bool finished = queue->Finish(
      std::chrono::seconds(10), std::chrono::milliseconds(20), [&](const std::string& p) {
        named = p;
        slowReleased = true;  // the notice came while the save still ran
      });
  worker.join();
  EXPECT_TRUE(finished);
  EXPECT_EQ(named, path);
  EXPECT_EQ(testenv::ReadFile(path), pf::EncodeProfile(tui::named("slow")));
}

TEST_F(SavesAtTheEnd, TheWaitIsBounded) {
  // The test before this one leaves both flags set when they share a process. Without the reset
  // the writer would not stall and the wait would have nothing to cut short.
  slowEntered = false;
  slowReleased = false;
  auto queue = std::make_shared<SaveQueue>("", slowWriter);
  rt::Cmd save = saveAndValidateCmd(queue, path, named("stuck"));
  std::thread worker([&] { (void)save(); });
  while (!slowEntered)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The writer is still held, so the wait gives up after 100 ms and returns false.
  EXPECT_FALSE(queue->Finish(std::chrono::milliseconds(100), std::chrono::milliseconds(10),
                             [](const std::string&) {}));
  // Lets the save finish so that the worker can be joined.
  slowReleased = true;
  worker.join();
}

}  // namespace
}  // namespace tui
