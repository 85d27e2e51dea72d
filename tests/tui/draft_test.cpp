// The drafts of unsaved edits: the journal's file form, one session's writes and removals,
// what a start finds of earlier sessions, and when the model writes, offers and removes.
#include "tui/draft.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/testenv.h"
#include "tui/model.h"
#include "tui/save.h"

namespace tui {
namespace {

using Items = std::vector<std::string>;

EditorContent sample() {
  EditorContent c;
  c.lists[0] = Items{"git", "back\\slash", "two\nlines", "cr\rhere", ""};
  c.lists[1] = Items{};  // present and empty
  c.lists[7] = Items{"NOEQ", "A=1"};
  c.netBlock = true;
  return c;
}

rt::Result<EditorContent> noBase(const DraftBase&) {
  return rt::Error{"no base here"};
}

rt::Result<DecodedDraft> decode(std::string_view bytes) {
  return DecodeJournal(bytes, noBase);
}

// The digest of a file read a block at a time is the digest of its bytes, however the
// blocks fall against its 8-byte words; a byte changed anywhere changes it.
TEST(DraftJournalTest, TheDigestTakenInBlocksIsTheDigestOfTheWhole) {
  std::string bytes;
  for (int i = 0; i < 61; ++i)
    bytes += static_cast<char>('a' + i % 26);
  const std::uint64_t whole = DigestOf(bytes);
  for (const size_t block : {size_t{1}, size_t{3}, size_t{7}, size_t{8}, size_t{13}, size_t{64}}) {
    for (const size_t first : {size_t{0}, size_t{5}, size_t{9}}) {
      Digest digest(bytes.size());
      std::string_view rest = bytes;
      const size_t head = std::min(first, rest.size());
      digest.Add(rest.substr(0, head));
      rest.remove_prefix(head);
      while (!rest.empty()) {
        const size_t n = std::min(block, rest.size());
        digest.Add(rest.substr(0, n));
        rest.remove_prefix(n);
      }
      EXPECT_EQ(digest.Value(), whole) << "blocks of " << block << " after " << first;
    }
  }
  for (const size_t at : {size_t{0}, size_t{7}, size_t{8}, size_t{60}}) {
    std::string changed = bytes;
    changed[at] ^= 1;
    EXPECT_NE(DigestOf(changed), whole) << at;
  }
  EXPECT_NE(DigestOf(bytes + '\0'), whole);
}

TEST(DraftJournalTest, ASnapshotThenEachChangeAsARecordComesBackByteForByte) {
  DraftBase base{{true, 1, 2, 3, 4}, 0xabc};
  std::string bytes = EncodeJournalStart(base, 1'700'000'000, sample());
  EXPECT_EQ(bytes.substr(0, bytes.find("snapshot")),
            "vesk-tui draft 2\nbase 1 2 3 4 abc\nmade 1700000000\n");
  EXPECT_NE(bytes.find("items 5\ngit\nback\\\\slash\ntwo\\nlines\ncr\\rhere\n\nitems 0\nabsent\n"),
            std::string::npos);

  // Each step is one burst of changes; the journal after each must read back as it.
  JournalState state = StateOf(sample());
  EditorContent c = sample();
  const std::vector<std::function<void(EditorContent&)>> steps = {
      [](EditorContent& e) { e.lists[0].Edit().erase(e.lists[0].Edit().begin() + 1); },
      [](EditorContent& e) { e.lists[0].Edit().insert(e.lists[0].Edit().begin(), "new\\n"); },
      [](EditorContent& e) { e.lists[0].Edit()[2] = "replaced"; },
      [](EditorContent& e) { e.lists[1] = pf::TextList(); },  // made absent
      [](EditorContent& e) {
        e.lists[2] = Items{"made", "present"};
      },                                               // from absent
      [](EditorContent& e) { e.lists[3] = Items{}; },  // present, empty
      [](EditorContent& e) { e.netBlock = false; },
      [](EditorContent& e) {
        e.lists[7].Edit() = {"A=1", "NOEQ", "A=1"};  // equal items at both ends
      },
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    steps[i](c);
    const std::string records = EncodeChanges(state, c);
    EXPECT_FALSE(records.empty());
    bytes += records;
    rt::Result<DecodedDraft> back = decode(bytes);
    ASSERT_TRUE(back.Ok()) << back.Err().message;
    EXPECT_EQ(back.Value().content, c);
    EXPECT_EQ(back.Value().base, base);
  }
  EXPECT_EQ(EncodeChanges(state, c), "");  // nothing changed, nothing written
  // One item removed from the middle of a long list costs a line, not the list.
  EditorContent big;
  big.lists[6] = testenv::Numbered(10'000);
  JournalState bigState = StateOf(big);
  big.lists[6].Edit().erase(big.lists[6].Edit().begin() + 5000);
  EXPECT_EQ(EncodeChanges(bigState, big), "splice 6 5000 1 0\n");
}

TEST(DraftJournalTest, TheBaseFileGivesTheListsTheRecordsChange) {
  EditorContent base;
  base.lists[0] = Items{"ls", "git"};
  JournalState state = StateOf(base);
  EditorContent now = base;
  now.lists[0].Edit().push_back("make");
  const DraftBase named{{true, 9, 9, 9, 9}, 7};
  const std::string bytes = EncodeJournalStart(named, 5, std::nullopt) + EncodeChanges(state, now);
  int asked = 0;
  rt::Result<DecodedDraft> back = DecodeJournal(bytes, [&](const DraftBase& b) {
    ++asked;
    EXPECT_EQ(b, named);
    return rt::Result<EditorContent>(base);
  });
  ASSERT_TRUE(back.Ok()) << back.Err().message;
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(back.Value().content, now);
  // A base that cannot be had is the draft's failure, with its reason.
  EXPECT_EQ(decode(bytes).Err().message, "no base here");
}

TEST(DraftJournalTest, ALastRecordCutShortIsLeftOutAndAnythingElseBrokenIsAFailure) {
  const std::string start = EncodeJournalStart({}, 1, sample());
  EditorContent after = sample();
  after.lists[0].Edit().push_back("one");
  after.lists[0].Edit().push_back("two");
  JournalState state = StateOf(sample());
  const std::string records = EncodeChanges(state, after);
  ASSERT_EQ(records, "splice 0 5 0 2\none\ntwo\n");
  // Cut anywhere inside the record: the draft as it was before it.
  for (size_t cut = 0; cut < records.size(); ++cut) {
    SCOPED_TRACE(cut);
    rt::Result<DecodedDraft> back = decode(start + records.substr(0, cut));
    ASSERT_TRUE(back.Ok()) << back.Err().message;
    EXPECT_EQ(back.Value().content, sample());
  }
  EXPECT_EQ(decode(start + records).Value().content, after);

  const std::vector<std::string> broken = {
      "",
      "vesk-tui draft 1\nblock no\n",  // the form before journals, its lists missing
      "vesk-tui draft 2\nbase 1 2\nmade 1\nsnapshot\n",
      "vesk-tui draft 2\nbase none\nmade x\n",
      "vesk-tui draft 2\nbase none\nmade 1\nlists\n",
      "vesk-tui draft 2\nbase none\nmade 1\nfrom base\n",  // no base to come from
      start.substr(0, start.size() - 1),                   // the lists cut short
      start + "splice 0 6 0 0\n",                          // past the list's end
      start + "splice 0 0 9 0\n",                          // removes more than there is
      start + "splice 9 0 0 0\n",                          // no tenth list
      start + "splice 0 0 0 99999999999999999999\n",
      start + "absent 12\n",
      start + "splice 0 0 0 1\nbad\\escape\n",
      start + "something else\n",
  };
  for (const std::string& bytes : broken) {
    SCOPED_TRACE(bytes);
    EXPECT_FALSE(decode(bytes).Ok());
  }
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

std::shared_ptr<DraftStore> openStore(const std::string& dir, DraftOrigin origin = {}) {
  rt::Result<std::shared_ptr<DraftStore>> store = DraftStore::Open(dir, std::move(origin));
  EXPECT_TRUE(store.Ok()) << store.Err().message;
  return store.Ok() ? store.Value() : nullptr;
}

// The lists in the draft at path; none when it cannot be read.
std::optional<EditorContent> draftAt(const std::string& path) {
  const std::string bytes = testenv::ReadFile(path);
  const std::string base = path.substr(0, path.size() - 6) + ".base";
  rt::Result<DecodedDraft> draft = DecodeJournal(bytes, [&](const DraftBase&) {
    rt::Result<pf::Profile> p = pf::LoadProfile(base);
    if (!p.Ok()) return rt::Result<EditorContent>(p.Err());
    return rt::Result<EditorContent>(NewEditorModel(p.Value()).Content());
  });
  if (!draft.Ok()) return std::nullopt;
  return draft.Value().content;
}

TEST(DraftStoreTest, WritesPrivatelyUnderItsOwnNameAndTheLatestTicketWins) {
  testenv::TempDir dir;
  const std::string drafts = dir.At("state/vesk-tui");
  std::shared_ptr<DraftStore> store = openStore(drafts);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->Path(), drafts + "/scrivlet-velmora." + std::to_string(::getpid()) + ".draft");
  EXPECT_EQ(modeOf(dir.At("state")), 0700u);
  EXPECT_EQ(modeOf(drafts), 0700u);
  // A second store of the same process takes another name: one draft per store.
  std::shared_ptr<DraftStore> other = openStore(drafts);
  EXPECT_NE(other->Path(), store->Path());

  EditorContent older = sample();
  EditorContent newer = sample();
  newer.netBlock = false;
  const std::uint64_t first = store->NextTicket();
  const std::uint64_t second = store->NextTicket();
  ASSERT_EQ(store->Write(second, newer), std::nullopt);
  EXPECT_EQ(modeOf(store->Path()), 0600u);
  ASSERT_EQ(store->Write(first, older), std::nullopt);  // overtaken: nothing written
  EXPECT_EQ(draftAt(store->Path()), newer);
  ASSERT_EQ(other->Write(other->NextTicket(), older), std::nullopt);

  store->Remove(store->NextTicket());
  EXPECT_FALSE(std::filesystem::exists(store->Path()));
  EXPECT_EQ(draftAt(other->Path()), older);              // another session's draft stays
  ASSERT_EQ(store->Write(second, newer), std::nullopt);  // older than the removal
  EXPECT_FALSE(std::filesystem::exists(store->Path()));
  for (const auto& entry : std::filesystem::directory_iterator(drafts)) {
    EXPECT_FALSE(entry.path().string().ends_with(".new")) << entry.path();
  }
}

TEST(DraftStoreTest, EachChangeAppendsWhatChangedAndTheJournalIsRewrittenOnceItOutgrowsTheLists) {
  testenv::TempDir dir;
  // The profile the session loaded: the draft names it by a hard link and holds no copy.
  pf::Profile p;
  p.Commands.Allow = testenv::Numbered(2000);
  const std::string profile = dir.File("p.json", pf::EncodeProfile(p));
  const EditorContent loaded = NewEditorModel(p).Content();
  std::shared_ptr<DraftStore> store =
      openStore(dir.At("d"), {profile, rt::IdentityOf(profile), loaded});
  EditorContent c = loaded;
  c.lists[0].Edit().erase(c.lists[0].Edit().begin() + 1000);
  ASSERT_EQ(store->Write(store->NextTicket(), c), std::nullopt);
  EXPECT_LT(store->BytesWritten(), 200u);
  EXPECT_EQ(draftAt(store->Path()), c);

  std::uint64_t before = store->BytesWritten();
  c.lists[0].Edit()[5] = "changed";
  ASSERT_EQ(store->Write(store->NextTicket(), c), std::nullopt);
  EXPECT_LT(store->BytesWritten() - before, 40u);
  EXPECT_EQ(draftAt(store->Path()), c);

  // A profile rewritten in place changes the base: the lists are then written whole.
  dir.File("p.json", "{}");
  c.lists[0].Edit()[6] = "again";
  ASSERT_EQ(store->Write(store->NextTicket(), c), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(
      dir.At("d/scrivlet-velmora." + std::to_string(::getpid()) + ".base")));
  EXPECT_EQ(draftAt(store->Path()), c);

  // Many changes: the file stays within about twice the lists.
  for (int i = 0; i < 400; ++i) {
    c.lists[0].Edit().push_back("item with some length " + std::to_string(i));
    ASSERT_EQ(store->Write(store->NextTicket(), c), std::nullopt);
  }
  EXPECT_EQ(draftAt(store->Path()), c);
  EXPECT_LT(std::filesystem::file_size(store->Path()),
            2 * pf::EncodeProfile(p).size() + (64 << 10));
}

TEST(DraftStoreTest, WritesOnWorkersAndRemovalsOnTheUiThreadEndInTheLatestOfThem) {
  testenv::TempDir dir;
  std::shared_ptr<DraftStore> store = openStore(dir.At("d"));
  EditorContent c;
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    // Workers write what the UI thread hands them while it asks for removals; the one
    // with the newest ticket decides what is left.
    std::vector<std::thread> workers;
    const bool removeLast = round % 2 == 0;
    for (int i = 0; i < 4; ++i) {
      c.lists[0] = Items{"round " + std::to_string(round), "write " + std::to_string(i)};
      workers.emplace_back([store, ticket = store->NextTicket(), content = c] {
        EXPECT_EQ(store->Write(ticket, content), std::nullopt);
      });
      if (i == 1) store->Remove(store->NextTicket());
    }
    if (removeLast) store->Remove(store->NextTicket());
    for (std::thread& w : workers)
      w.join();
    if (removeLast) {
      EXPECT_FALSE(std::filesystem::exists(store->Path()));
    } else {
      EXPECT_EQ(draftAt(store->Path()), c);
    }
  }
}

// Runs fn in a child that may write at most limit bytes to a file; its exit status.
int withFileSizeLimit(rlim_t limit, const std::function<bool()>& fn) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit lim = {limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    ::_exit(fn() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(DraftStoreTest, AWriteThatFailsPartWayLeavesThePreviousDraftWholeAndNoShortFile) {
  testenv::TempDir dir;
  std::shared_ptr<DraftStore> store = openStore(dir.At("d"));
  EditorContent small;
  small.lists[0] = Items{"kept"};
  ASSERT_EQ(store->Write(store->NextTicket(), small), std::nullopt);
  const std::string previous = testenv::ReadFile(store->Path());

  EditorContent large = small;
  large.lists[0].Edit().push_back(std::string(100'000, 'x'));  // an appended record
  EditorContent whole = small;
  whole.lists[4] = Items(3000, std::string(100, 'y'));  // outgrows the lists: written whole
  for (const EditorContent* next : {&large, &whole}) {
    SCOPED_TRACE(next == &large ? "append" : "whole");
    // The child's write fails past the limit and says so; the file is the previous one.
    EXPECT_EQ(
        withFileSizeLimit(previous.size() + 4096,
                          [&] { return store->Write(store->NextTicket(), *next).has_value(); }),
        0);
    EXPECT_EQ(testenv::ReadFile(store->Path()), previous);
    EXPECT_EQ(draftAt(store->Path()), small);
    for (const auto& entry : std::filesystem::directory_iterator(dir.At("d"))) {
      EXPECT_FALSE(entry.path().string().ends_with(".new")) << entry.path();
    }
  }
}

TEST(DraftStoreTest, NothingAtATemporaryOrTheDraftsNameIsOpenedOrBlocksTheWrite) {
  testenv::TempDir dir;
  std::shared_ptr<DraftStore> store = openStore(dir.At("d"));
  // A link at the first temporary name to a file that is not the program's, a pipe at the
  // second: neither is written through, nor waited on.
  const std::string victim = dir.File("victim", "not yours", 0644);
  ASSERT_EQ(::link(victim.c_str(), (store->Path() + ".1.new").c_str()), 0);
  ASSERT_EQ(::mkfifo((store->Path() + ".2.new").c_str(), 0600), 0);
  EditorContent c = sample();
  ASSERT_EQ(store->Write(store->NextTicket(), c), std::nullopt);
  EXPECT_EQ(draftAt(store->Path()), c);
  EXPECT_EQ(testenv::ReadFile(victim), "not yours");
  EXPECT_EQ(modeOf(victim), 0644u);

  // A pipe put at the draft's own name is replaced, not appended to.
  ASSERT_EQ(::unlink(store->Path().c_str()), 0);
  ASSERT_EQ(::mkfifo(store->Path().c_str(), 0600), 0);
  c.netBlock = false;
  EXPECT_TRUE(store->Write(store->NextTicket(), c));  // refused, nothing blocked
  ASSERT_EQ(store->Write(store->NextTicket(), c), std::nullopt);
  EXPECT_EQ(draftAt(store->Path()), c);
}

// The profile as a start sees it, from its lists.
ProfileNow profileNow(const std::string& path, const EditorContent& content) {
  return {path, rt::IdentityOf(path), content};
}

void setTime(const std::string& path, std::time_t when) {
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Leaves a draft of content in dir as a session that ended would: its store gone.
std::string leaveDraft(const std::string& dir, const EditorContent& content,
                       DraftOrigin origin = {}) {
  std::shared_ptr<DraftStore> store = openStore(dir, std::move(origin));
  EXPECT_EQ(store->Write(store->NextTicket(), content), std::nullopt);
  return store->Path();
}

TEST(DraftScanTest, ADraftIsOfferedWhenItsListsDifferWhateverTheTimestamps) {
  struct Row {
    const char* name;
    std::time_t draftTime;  // the profile's is 1'700'000'000
    bool differs;
    bool offered;
  };
  const Row rows[] = {
      {"older, differs", 1'699'999'000, true, true},
      {"equal time, differs", 1'700'000'000, true, true},
      {"newer, differs", 1'700'001'000, true, true},
      {"equal time, same lists", 1'700'000'000, false, false},
      {"newer, same lists", 1'700'001'000, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testenv::TempDir dir;
    const std::string profile = dir.File("p.json", "{\"commands\": {\"allow\": [\"ls\"]}}");
    EditorContent inProfile;
    inProfile.lists[0] = Items{"ls"};
    EditorContent draft = inProfile;
    if (row.differs) draft.lists[0].Edit().push_back("git");
    const std::string path = leaveDraft(dir.At("d"), draft);
    setTime(profile, 1'700'000'000);
    setTime(path, row.draftTime);
    DraftScan scan = ScanDrafts(dir.At("d"), profileNow(profile, inProfile));
    EXPECT_EQ(scan.kept != nullptr, row.offered);
    if (row.offered) {
      EXPECT_EQ(scan.content, draft);
      EXPECT_EQ(scan.written, row.draftTime);
      EXPECT_TRUE(std::filesystem::exists(path));
    } else {
      EXPECT_FALSE(std::filesystem::exists(path));  // it held nothing the profile does not
    }
  }
}

TEST(DraftScanTest, ARunningCopysDraftIsLeftAloneAndTheNewestOfTheRestIsOffered) {
  testenv::TempDir dir;
  const std::string drafts = dir.At("d");
  EditorContent a, b, live;
  a.lists[0] = Items{"a"};
  b.lists[0] = Items{"b"};
  live.lists[0] = Items{"live"};
  const std::string older = leaveDraft(drafts, a);
  const std::string newer = leaveDraft(drafts, b);
  setTime(older, 1'700'000'000);
  setTime(newer, 1'700'000'100);
  std::shared_ptr<DraftStore> running = openStore(drafts);
  ASSERT_EQ(running->Write(running->NextTicket(), live), std::nullopt);

  const ProfileNow none = profileNow(dir.At("missing.json"), EditorContent{});
  {
    DraftScan scan = ScanDrafts(drafts, none);
    ASSERT_TRUE(scan.kept);
    EXPECT_EQ(scan.kept->Path(), newer);
    EXPECT_EQ(scan.content, b);
    EXPECT_EQ(scan.waiting, 1);
    EXPECT_EQ(scan.liveCopies, 1);
    const std::string line = DraftNotice(scan);
    EXPECT_NE(line.find(" were kept: press R on the Editor tab to restore them, D to discard "
                        "them (1 older draft waits for a later start). Another vesk-tui is "
                        "editing this profile: the last save wins"),
              std::string::npos)
        << line;
    // While one start holds it, another does not offer it.
    DraftScan second = ScanDrafts(drafts, none);
    ASSERT_TRUE(second.kept);
    EXPECT_EQ(second.kept->Path(), older);
    EXPECT_EQ(second.liveCopies, 2);
    ASSERT_EQ(scan.kept->Remove(), std::nullopt);
  }
  EXPECT_FALSE(std::filesystem::exists(newer));
  DraftScan after = ScanDrafts(drafts, none);
  ASSERT_TRUE(after.kept);
  EXPECT_EQ(after.content, a);
  EXPECT_EQ(draftAt(running->Path()), live);  // never touched
}

TEST(DraftScanTest, TheDraftOfAnEarlierVersionIsOfferedToo) {
  testenv::TempDir dir;
  const std::string old = dir.File("d/scrivlet-velmora.draft",
                                   "vesk-tui draft 1\nblock yes\nitems 2\ngit\ntwo\\nlines\n"
                                   "absent\nabsent\nabsent\nabsent\nabsent\nabsent\nabsent\n"
                                   "items 0\n");
  DraftScan scan = ScanDrafts(dir.At("d"), profileNow(dir.At("none"), EditorContent{}));
  ASSERT_TRUE(scan.kept) << DraftNotice(scan);
  EXPECT_EQ(scan.kept->Path(), old);
  EditorContent expected;
  expected.netBlock = true;
  expected.lists[0] = Items{"git", "two\nlines"};
  expected.lists[8] = Items{};
  EXPECT_EQ(scan.content, expected);
  ASSERT_EQ(scan.kept->Remove(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(old));
}

TEST(DraftScanTest, ADraftThatCannotBeReadIsNamedAndLeftInPlace) {
  testenv::TempDir dir;
  const std::string drafts = dir.At("d");
  const std::string pid = drafts + "/scrivlet-velmora.";
  const std::string sparse = dir.File("d/scrivlet-velmora.1.draft", "");
  ASSERT_EQ(::truncate(sparse.c_str(), std::int64_t{1} << 40), 0);  // 1 TB, no blocks
  const std::string garbage = dir.File("d/scrivlet-velmora.2.draft", "vesk-tui draft 2\nwhat\n");
  setTime(sparse, 1'700'000'100);
  setTime(garbage, 1'700'000'000);
  DraftScan scan = ScanDrafts(drafts, profileNow(dir.At("none"), EditorContent{}));
  EXPECT_FALSE(scan.kept);
  ASSERT_EQ(scan.unreadable.size(), 2u);
  EXPECT_EQ(scan.unreadable[0], "read " + sparse + ": larger than 256 MiB");
  EXPECT_EQ(scan.unreadable[1], garbage + ": not a draft: no base line");
  EXPECT_EQ(DraftNotice(scan), "A kept draft could not be read: read " + sparse +
                                   ": larger than 256 MiB (and 1 more); it is left in place");
  EXPECT_TRUE(std::filesystem::exists(sparse));
  EXPECT_TRUE(std::filesystem::exists(garbage));
}

TEST(DraftScanTest, TheOfferSaysWhenTheProfileChangedSinceTheDraftWasMade) {
  testenv::TempDir dir;
  const std::string drafts = dir.At("d");
  pf::Profile p;
  p.Commands.Allow = Items{"ls"};
  const std::string profile = dir.File("p.json", pf::EncodeProfile(p));
  const EditorContent loaded = NewEditorModel(p).Content();
  EditorContent draft = loaded;
  draft.lists[0].Edit().push_back("git");
  leaveDraft(drafts, draft, {profile, rt::IdentityOf(profile), loaded});

  // Touched, or replaced by the same bytes: not a change.
  setTime(profile, 1'600'000'000);
  DraftScan touched = ScanDrafts(drafts, profileNow(profile, loaded));
  ASSERT_TRUE(touched.kept);
  EXPECT_FALSE(touched.profileChanged);
  EXPECT_EQ(DraftNotice(touched).find("changed"), std::string::npos);
  touched = DraftScan{};

  // Other bytes: the offer says so, and the draft is still whole (its base kept by link).
  p.Commands.Allow = Items{"ls", "other"};
  const std::string replacement = dir.File("p2.json", pf::EncodeProfile(p));
  ASSERT_EQ(::rename(replacement.c_str(), profile.c_str()), 0);
  DraftScan changed = ScanDrafts(drafts, profileNow(profile, NewEditorModel(p).Content()));
  ASSERT_TRUE(changed.kept);
  EXPECT_TRUE(changed.profileChanged);
  EXPECT_EQ(changed.content, draft);
  EXPECT_NE(DraftNotice(changed).find(" were kept; the profile changed since: d shows both: "
                                      "press R on the Editor tab"),
            std::string::npos);
}

TEST(DraftScanTest, AProfileReachedThroughASymbolicLinkIsKeptByItsTarget) {
  testenv::TempDir dir;
  const std::string drafts = dir.At("d");
  pf::Profile p;
  p.Commands.Allow = testenv::Numbered(500);
  dir.File("dotfiles/p.json", pf::EncodeProfile(p));
  const std::string profile = dir.Link("p.json", dir.At("dotfiles/p.json"));
  const EditorContent loaded = NewEditorModel(p).Content();
  EditorContent draft = loaded;
  draft.lists[0].Edit().pop_back();
  std::shared_ptr<DraftStore> store = openStore(drafts, {profile, rt::IdentityOf(profile), loaded});
  ASSERT_EQ(store->Write(store->NextTicket(), draft), std::nullopt);
  EXPECT_LT(store->BytesWritten(), 200u);  // the target's bytes are linked, not copied
  store.reset();
  DraftScan scan = ScanDrafts(drafts, profileNow(profile, loaded));
  ASSERT_TRUE(scan.kept);
  EXPECT_EQ(scan.content, draft);
  EXPECT_FALSE(scan.profileChanged);
}

// A model on the Editor tab whose own drafts go to dir.
Model modelWithDrafts(const std::string& dir) {
  pf::Profile p;
  p.Commands.Allow = Items{"ls", "git"};
  Model m = NewModelFrom("", p, "", {});
  m.drafts = openStore(dir);
  m.UpdateInPlace(rt::KeyEvent{"tab"});
  return m;
}

std::chrono::milliseconds tickDelay(const rt::Cmd& cmd) {
  const rt::Tick* tick = cmd ? cmd.target<rt::Tick>() : nullptr;
  return tick ? tick->delay : std::chrono::milliseconds(-1);
}

TEST(ModelDraftTest, AChangeIsWrittenAfterItsTimerAndOnAStopSignal) {
  testenv::TempDir dir;
  Model m = modelWithDrafts(dir.At("d"));
  const std::string path = m.drafts->Path();

  EXPECT_FALSE(m.UpdateInPlace(rt::KeyEvent{"j"}));  // no change, no timer
  rt::Cmd tick = m.UpdateInPlace(rt::KeyEvent{"x"});
  EXPECT_EQ(tickDelay(tick), std::chrono::milliseconds(500));
  EXPECT_FALSE(m.UpdateInPlace(rt::KeyEvent{"u"}));  // joins the timer already running
  EXPECT_FALSE(draftAt(path));

  rt::Cmd write = m.UpdateInPlace(DraftTickMsg{});
  ASSERT_TRUE(write);
  EXPECT_FALSE(m.UpdateInPlace(write()).operator bool());
  EXPECT_EQ(draftAt(path)->lists[0], Items({"ls", "git"}));  // after the undo

  // A stop signal writes at once what the timer has not yet.
  EXPECT_EQ(tickDelay(m.UpdateInPlace(rt::KeyEvent{"x"})), std::chrono::milliseconds(500));
  m.OnStopSignal();
  EXPECT_EQ(draftAt(path)->lists[0], Items({"ls"}));
  EXPECT_FALSE(m.UpdateInPlace(DraftTickMsg{}));  // nothing left to write
}

// A model of a session that found an earlier session's draft of kept in dir.
Model modelOffered(const std::string& dir, const EditorContent& kept) {
  leaveDraft(dir, kept);
  DraftScan scan = ScanDrafts(dir, {"", {}, EditorContent{}});
  EXPECT_TRUE(scan.kept);
  Model m = modelWithDrafts(dir);
  m.editor.draft = scan.content;
  m.kept = scan.kept;
  return m;
}

TEST(ModelDraftTest, SavingOrQuittingRemovesOnlyThisSessionsDraftAndNewEditsAreDrafted) {
  EditorContent kept;
  kept.lists[0] = Items{"kept"};
  for (const char* end : {"saved", "q", "Q"}) {
    SCOPED_TRACE(end);
    testenv::TempDir dir;
    Model m = modelOffered(dir.At("d"), kept);
    const std::string earlier = m.kept->Path();
    // The session's own edit is drafted though an earlier draft waits.
    rt::Cmd tick = m.UpdateInPlace(rt::KeyEvent{"x"});
    ASSERT_EQ(tickDelay(tick), std::chrono::milliseconds(500));
    rt::Cmd write = m.UpdateInPlace(DraftTickMsg{});
    ASSERT_TRUE(write);
    m.UpdateInPlace(write());
    EXPECT_EQ(draftAt(m.drafts->Path())->lists[0], Items({"git"}));
    if (std::string(end) == "saved") {
      saveResultMsg saved;
      saved.output = "ok";
      saved.written = true;
      saved.edits = m.edits;
      m.UpdateInPlace(saved);
    } else {
      m.dirty = false;
      m.UpdateInPlace(testenv::Key(end));
      EXPECT_TRUE(m.quitting);
    }
    EXPECT_FALSE(std::filesystem::exists(m.drafts->Path()));
    EXPECT_EQ(draftAt(earlier), kept);  // still there, still offered
    EXPECT_EQ(m.editor.draft, kept);
  }
}

TEST(ModelDraftTest, RRestoresTheKeptDraftIntoThisSessionsAndDDiscardsIt) {
  EditorContent kept;
  kept.lists[0] = Items{"kept"};
  {
    testenv::TempDir dir;
    Model m = modelOffered(dir.At("d"), kept);
    const std::string earlier = m.kept->Path();
    m.dirty = false;
    const std::uint64_t edits = m.edits;
    rt::Cmd adopt = m.UpdateInPlace(rt::KeyEvent{"R"});
    ASSERT_TRUE(adopt);
    EXPECT_TRUE(m.dirty);
    EXPECT_EQ(m.edits, edits + 1);  // a save started before it does not clear the marker
    EXPECT_EQ(m.editor.lists[rowCommandsAllow].Items(), pf::TextList(Items{"kept"}));
    EXPECT_TRUE(std::filesystem::exists(earlier));  // until this session's draft holds it
    EXPECT_FALSE(m.UpdateInPlace(adopt()));
    EXPECT_EQ(draftAt(m.drafts->Path())->lists[0], Items({"kept"}));
    EXPECT_FALSE(std::filesystem::exists(earlier));
    m.UpdateInPlace(rt::KeyEvent{"u"});
    EXPECT_EQ(m.editor.lists[rowCommandsAllow].Items(), pf::TextList(Items{"ls", "git"}));
  }
  {
    testenv::TempDir dir;
    Model m = modelOffered(dir.At("d"), kept);
    const std::string earlier = m.kept->Path();
    rt::Cmd discard = m.UpdateInPlace(rt::KeyEvent{"D"});
    ASSERT_TRUE(discard);
    EXPECT_FALSE(m.editor.draft);
    EXPECT_EQ(m.editor.lists[rowCommandsAllow].Items(),
              pf::TextList(Items{"ls", "git"}));  // untouched
    EXPECT_EQ(m.statusMsg, "The kept edits were discarded");
    m.UpdateInPlace(discard());
    EXPECT_FALSE(std::filesystem::exists(earlier));
    EXPECT_FALSE(m.UpdateInPlace(rt::KeyEvent{"D"}));  // nothing left to discard
  }
}

}  // namespace
}  // namespace tui
