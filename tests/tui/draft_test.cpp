// The draft of unsaved edits: its file form, its writes and removal, and when the model
// writes, keeps and removes it.
#include "tui/draft.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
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

TEST(DraftFormTest, EveryListKeepsItsPresenceAndItsItemsByteForByte) {
  const EditorContent c = sample();
  const std::string bytes = EncodeDraft(c);
  EXPECT_EQ(bytes.substr(0, bytes.find('\n', bytes.find('\n') + 1) + 1),
            "vesk-tui draft 1\nblock yes\n");
  EXPECT_NE(bytes.find("items 5\ngit\nback\\\\slash\ntwo\\nlines\ncr\\rhere\n\nitems 0\nabsent\n"),
            std::string::npos);
  EXPECT_EQ(DecodeDraft(bytes), c);
  EXPECT_EQ(DecodeDraft(EncodeDraft(EditorContent{})), EditorContent{});
}

TEST(DraftFormTest, AnythingButAWholeDraftIsNone) {
  const std::string whole = EncodeDraft(sample());
  const std::vector<std::string> broken = {
      "",
      "vesk-tui draft 2\n",
      whole.substr(0, whole.size() - 1),       // the last line feed missing
      whole.substr(0, whole.find("items 0")),  // lists missing
      whole + "absent\n",                      // a list too many
      "vesk-tui draft 1\nblock maybe\n",
      "vesk-tui draft 1\nblock no\nitems 99999999999999999999\n",
      "vesk-tui draft 1\nblock no\nitems 1\nbad\\escape\n",
  };
  for (const std::string& bytes : broken) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(DecodeDraft(bytes), std::nullopt);
  }
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(DraftStoreTest, WritesPrivatelyAndTheLatestTicketWins) {
  testenv::TempDir dir;
  const std::string path = dir.At("state/vesk-tui/p.draft");
  DraftStore store(path);
  EditorContent older = sample();
  EditorContent newer = sample();
  newer.netBlock = false;

  const std::uint64_t first = store.NextTicket();
  const std::uint64_t second = store.NextTicket();
  ASSERT_EQ(store.Write(second, newer), std::nullopt);
  EXPECT_EQ(modeOf(dir.At("state")), 0700u);
  EXPECT_EQ(modeOf(dir.At("state/vesk-tui")), 0700u);
  EXPECT_EQ(modeOf(path), 0600u);
  ASSERT_EQ(store.Write(first, older), std::nullopt);  // overtaken: nothing written
  EXPECT_EQ(FindDraft(path, "")->content, newer);

  store.Remove(store.NextTicket());
  EXPECT_FALSE(FindDraft(path, ""));
  ASSERT_EQ(store.Write(second, newer), std::nullopt);  // older than the removal
  EXPECT_FALSE(FindDraft(path, ""));
  EXPECT_FALSE(std::filesystem::exists(path + ".new"));

  // A directory that cannot be made is a failure, with its reason.
  dir.File("blocked", "a file where a directory should be");
  DraftStore blocked(dir.At("blocked/vesk-tui/p.draft"));
  const rt::MaybeError err = blocked.Write(blocked.NextTicket(), newer);
  ASSERT_TRUE(err);
  EXPECT_NE(err->message.find("not a directory"), std::string::npos) << err->message;
}

TEST(DraftStoreTest, FoundOnlyWhenNewerThanTheProfile) {
  testenv::TempDir dir;
  const std::string draft = dir.File("d.draft", EncodeDraft(sample()));
  const std::string profile = dir.File("p.json", "{}");
  const auto setTime = [](const std::string& path, std::time_t when) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  setTime(profile, 1'700'000'000);
  setTime(draft, 1'700'000'100);
  ASSERT_TRUE(FindDraft(draft, profile));
  EXPECT_EQ(FindDraft(draft, profile)->written, 1'700'000'100);
  EXPECT_TRUE(FindDraft(draft, dir.At("missing.json")));  // no profile yet
  setTime(profile, 1'700'000'200);
  EXPECT_FALSE(FindDraft(draft, profile));  // saved since
  EXPECT_FALSE(FindDraft(dir.At("none.draft"), profile));
  EXPECT_EQ(DraftNotice(1'700'000'100).rfind("Unsaved edits from ", 0), 0u);
  EXPECT_NE(
      DraftNotice(1'700'000'100).find(" were kept: press R on the Editor tab to restore them"),
      std::string::npos);
}

// A model on the Editor tab whose drafts go to path.
Model modelWithDrafts(const std::string& path) {
  pf::Profile p;
  p.Commands.Allow = Items{"ls", "git"};
  Model m = NewModelFrom("", p, "", {});
  m.drafts = std::make_shared<DraftStore>(path);
  m.UpdateInPlace(rt::KeyEvent{"tab"});
  return m;
}

std::chrono::milliseconds tickDelay(const rt::Cmd& cmd) {
  const rt::Tick* tick = cmd ? cmd.target<rt::Tick>() : nullptr;
  return tick ? tick->delay : std::chrono::milliseconds(-1);
}

TEST(ModelDraftTest, AChangeIsWrittenAfterItsTimerAndOnAStopSignal) {
  testenv::TempDir dir;
  const std::string path = dir.At("p.draft");
  Model m = modelWithDrafts(path);

  EXPECT_FALSE(m.UpdateInPlace(rt::KeyEvent{"j"}));  // no change, no timer
  rt::Cmd tick = m.UpdateInPlace(rt::KeyEvent{"x"});
  EXPECT_EQ(tickDelay(tick), std::chrono::milliseconds(500));
  EXPECT_FALSE(m.UpdateInPlace(rt::KeyEvent{"u"}));  // joins the timer already running
  EXPECT_FALSE(FindDraft(path, ""));

  rt::Cmd write = m.UpdateInPlace(draftTickMsg{});
  ASSERT_TRUE(write);
  EXPECT_FALSE(m.UpdateInPlace(write()).operator bool());
  EXPECT_EQ(FindDraft(path, "")->content.lists[0], Items({"ls", "git"}));  // after the undo

  // A stop signal writes at once what the timer has not yet.
  EXPECT_EQ(tickDelay(m.UpdateInPlace(rt::KeyEvent{"x"})), std::chrono::milliseconds(500));
  m.OnStopSignal();
  EXPECT_EQ(FindDraft(path, "")->content.lists[0], Items({"ls"}));
  EXPECT_FALSE(m.UpdateInPlace(draftTickMsg{}));  // nothing left to write
}

TEST(ModelDraftTest, RemovedBySavingOrQuittingOnPurposeAndRestoredWithR) {
  testenv::TempDir dir;
  const std::string path = dir.At("p.draft");
  EditorContent kept;
  kept.lists[0] = Items{"kept"};

  for (const char* end : {"saved", "q", "Q"}) {
    SCOPED_TRACE(end);
    Model m = modelWithDrafts(path);
    DraftStore(path).Write(1, kept);
    m.editor.draft = kept;
    if (std::string(end) == "saved") {
      saveResultMsg saved;
      saved.output = "ok";
      saved.written = true;
      saved.edits = m.edits;
      m.UpdateInPlace(saved);
    } else {
      m.UpdateInPlace(rt::KeyEvent{end});
      EXPECT_TRUE(m.quitting);
    }
    EXPECT_FALSE(FindDraft(path, ""));
    EXPECT_FALSE(m.editor.draft);
  }

  // Kept while not restored: new edits do not replace it; "R" restores it as one change.
  Model m = modelWithDrafts(path);
  DraftStore(path).Write(1, kept);
  m.editor.draft = kept;
  m.dirty = false;
  EXPECT_FALSE(m.UpdateInPlace(rt::KeyEvent{"x"}));
  EXPECT_EQ(FindDraft(path, "")->content, kept);
  EXPECT_EQ(tickDelay(m.UpdateInPlace(rt::KeyEvent{"R"})), std::chrono::milliseconds(500));
  EXPECT_TRUE(m.dirty);
  EXPECT_EQ(m.editor.cmdLists[0].Items(), pf::TextList(Items{"kept"}));
  m.UpdateInPlace(rt::KeyEvent{"u"});
  EXPECT_EQ(m.editor.cmdLists[0].Items(), pf::TextList(Items{"git"}));
}

}  // namespace
}  // namespace tui
