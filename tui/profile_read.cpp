#include "tui/profile_read.h"

#include <sys/stat.h>

#include <exception>
#include <future>
#include <system_error>
#include <utility>

#include "runtime/path.h"
#include "tui/backup.h"
#include "tui/save.h"

namespace tui {
namespace {

// The size from which the start's read begins before the checks.
constexpr off_t earlyReadFrom = off_t{1} << 20;

// Reads the file at path into read, the file seen first: a change made in between counts
// as a change.
void readInto(ProfileReadMsg& read, const std::string& path) {
  if (path.empty()) return;
  read.fileId = rt::IdentityOf(path);
  rt::Result<pf::Profile> loaded = pf::LoadProfile(path, read.notes);
  if (loaded.Ok()) {
    read.profile = std::move(loaded).Value();
  } else if (rt::MayExist(path)) {
    read.loadError = loaded.Err().message;  // a missing file is no error: the first save makes it
  }
}

// The start's read up to the editor's lists, with saves guarded against a file that could
// not be read; its findings are not yet looked for.
ProfileReadMsg readListsAtStart(const std::string& path, SaveQueue& saves) {
  ProfileReadMsg read;
  read.atStart = true;
  readInto(read, path);
  // Before the Message: no save can start before it has come.
  if (!read.loadError.empty()) saves.Guard(path);
  read.editor = NewEditorModel(read.profile);
  return read;
}

// What the findings of a start are measured against: the profile as the start read it.
struct ReadAtStart {
  std::string path;
  rt::FileIdentity fileId;
  bool readable = false;
  EditorContent content;
};

ReadAtStart readAtStartOf(const std::string& path, const ProfileReadMsg& read) {
  return {path, read.fileId, read.loadError.empty(), read.editor.Content()};
}

StartFindingsMsg findAtStart(const ReadAtStart& read) {
  StartFindingsMsg found;
  found.interrupted = pf::ReadRewriteRecord(RewriteRecordPath());
  const std::string draftDir = DraftDir();
  if (draftDir.empty()) return found;
  // Before this session takes a draft of its own, so that its own lock is not counted.
  found.scan = ScanDrafts(draftDir, {read.path, read.fileId, read.content});
  rt::Result<std::shared_ptr<DraftStore>> store =
      DraftStore::Open(draftDir, {read.readable ? read.path : "", read.fileId, read.content});
  if (store.Ok()) {
    found.drafts = std::move(store).Value();
  } else {
    found.draftsError = store.Err().message;
  }
  return found;
}

// The two Messages of a start's read begun on a thread of its own, in the order they are
// made.
struct BegunParts {
  std::promise<rt::Msg> lists;
  std::promise<rt::Msg> findings;
};

// The body of that thread: the lists are handed over as soon as they are built, and the
// findings after them. A failure fails both.
void readBegun(BegunParts& parts, const std::string& path, SaveQueue& saves,
               const std::shared_future<rt::Msg>& findings) {
  ReadAtStart read;
  try {
    ProfileReadMsg lists = readListsAtStart(path, saves);
    read = readAtStartOf(path, lists);
    lists.findings = [findings]() -> rt::Msg { return findings.get(); };
    parts.lists.set_value(std::move(lists));
  } catch (...) {
    parts.lists.set_exception(std::current_exception());
    parts.findings.set_exception(std::current_exception());
    return;
  }
  try {
    parts.findings.set_value(findAtStart(read));
  } catch (...) {
    parts.findings.set_exception(std::current_exception());
  }
}

}  // namespace

rt::Cmd ReadProfileAtStartCmd(std::string path, std::shared_ptr<SaveQueue> saves) {
  return [path = std::move(path), saves = std::move(saves)]() -> rt::Msg {
    ProfileReadMsg read = readListsAtStart(path, *saves);
    read.findings = [found = readAtStartOf(path, read)]() -> rt::Msg { return findAtStart(found); };
    return read;
  };
}

rt::Cmd ReadProfileBegunCmd(std::string path, std::shared_ptr<SaveQueue> saves) {
  // A small file is read as soon beside the first frame: a thread of its own would cost
  // the start more than it saves.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || st.st_size < earlyReadFrom) {
    return ReadProfileAtStartCmd(std::move(path), std::move(saves));
  }
  // The thread alone holds the promises, and the lists' Command alone the thread, whose
  // end the last copy of that Command waits for: no Message holds the thread.
  auto parts = std::make_shared<BegunParts>();
  std::shared_future<rt::Msg> lists = parts->lists.get_future().share();
  std::shared_future<rt::Msg> findings = parts->findings.get_future().share();
  std::shared_ptr<std::future<void>> running;
  try {
    running = std::make_shared<std::future<void>>(
        std::async(std::launch::async,
                   [parts, path, saves, findings] { readBegun(*parts, path, *saves, findings); }));
  } catch (const std::system_error&) {
    return ReadProfileAtStartCmd(std::move(path), std::move(saves));
  }
  return [lists, running]() -> rt::Msg { return lists.get(); };
}

rt::Cmd ReadProfileAgainCmd(std::string path, std::shared_ptr<SaveQueue> saves) {
  return [path = std::move(path), saves = std::move(saves)]() -> rt::Msg {
    ProfileReadMsg read;
    readInto(read, path);
    if (read.loadError.empty()) saves->Guard("");
    read.editor = NewEditorModel(read.profile);
    return read;
  };
}

rt::Cmd ProbeProfileCmd(std::string path) {
  return
      [path = std::move(path)]() -> rt::Msg { return ProfileProbeMsg{pf::LoadProfile(path).Ok()}; };
}

}  // namespace tui
