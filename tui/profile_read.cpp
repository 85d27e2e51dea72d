#include "tui/profile_read.h"

#include <sys/stat.h>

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

}  // namespace

rt::Cmd ReadProfileAtStartCmd(std::string path, std::shared_ptr<SaveQueue> saves) {
  return [path = std::move(path), saves = std::move(saves)]() -> rt::Msg {
    ProfileReadMsg read;
    read.atStart = true;
    readInto(read, path);
    // Before the Message: no save can start before it has come.
    if (!read.loadError.empty()) saves->Guard(path);
    read.editor = NewEditorModel(read.profile);
    read.interrupted = pf::ReadRewriteRecord(RewriteRecordPath());
    const std::string draftDir = DraftDir();
    if (draftDir.empty()) return read;
    const EditorContent content = read.editor.Content();
    // Before this session takes a draft of its own, so that its own lock is not counted.
    read.scan = ScanDrafts(draftDir, {path, read.fileId, content});
    rt::Result<std::shared_ptr<DraftStore>> store =
        DraftStore::Open(draftDir, {read.loadError.empty() ? path : "", read.fileId, content});
    if (store.Ok()) {
      read.drafts = std::move(store).Value();
    } else {
      read.draftsError = store.Err().message;
    }
    return read;
  };
}

rt::Cmd ReadProfileBegunCmd(std::string path, std::shared_ptr<SaveQueue> saves) {
  // A small file is read as soon beside the first frame: a thread of its own would cost
  // the start more than it saves.
  struct stat st;
  const bool large = ::stat(path.c_str(), &st) == 0 && st.st_size >= earlyReadFrom;
  rt::Cmd read = ReadProfileAtStartCmd(std::move(path), std::move(saves));
  if (!large) return read;
  try {
    std::shared_future<rt::Msg> done = std::async(std::launch::async, read).share();
    return [done]() -> rt::Msg { return done.get(); };
  } catch (const std::system_error&) {
    return read;
  }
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
