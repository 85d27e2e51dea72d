#include "tui/model.h"

#include <chrono>
#include <optional>

#include "runtime/fileid.h"
#include "runtime/fit.h"
#include "runtime/path.h"
#include "runtime/suspend.h"
#include "runtime/textinput.h"
#include "tui/backup.h"
#include "tui/keymap.h"
#include "tui/names.h"
#include "tui/profile_read.h"
#include "tui/save.h"
#include "tui/styles.h"

namespace tui {
namespace {

constexpr const char* unsavedWarning = "Unsaved changes! Press Q to force quit, or s to save.";
constexpr const char* pasteIgnored = "Paste ignored: press a to add an item";

// The first line of the changes view while it shows an earlier session's draft.
constexpr const char* keptChangesNote =
    "These are the edits kept from an earlier session (R restores them, D discards them) "
    "against the file on disk.";

// Lines that are not the body: header, two blank lines and the bottom line; on a screen
// shorter than shortScreen rows the blank lines give way to the body.
constexpr int frameRows = 4;
constexpr int shortScreen = 14;

bool shortOf(int height) {
  return height > 0 && height < shortScreen;
}

int frameRowsOf(int height) {
  return shortOf(height) ? frameRows - 2 : frameRows;
}

// The message as the bottom line draws it: made safe, indented, wrapped to the width so
// that a long error keeps its reason on screen, and no more of it than the screen holds,
// for a tool's output may run to megabytes.
std::string wrappedMessage(const std::string& message, int width, int height) {
  return rt::ShownWrapped(message, width, height, "  ");
}

std::string bottomLine(const Model& m) {
  if (m.tab == tabEditor) {
    if (std::optional<std::string> line = m.editor.BottomLine()) return *line;
  }
  if (!m.errMsg.empty()) return errorStyle.Render(wrappedMessage(m.errMsg, m.width, m.height));
  if (!m.statusMsg.empty()) {
    return successStyle.Render(wrappedMessage(m.statusMsg, m.width, m.height));
  }
  std::vector<std::string> hints;
  rt::AppendHintPieces(hints, globalBindings, shownOnBottom);
  return helpStyle.Render(rt::FitPieces(hints, "  ", "  ", m.width));
}

// How long edits gather before the draft file is written.
constexpr std::chrono::milliseconds draftDelay{500};

// Removes this session's draft: its edits are saved, or given up on purpose. An earlier
// session's draft on offer stays.
void dropDraft(Model& m) {
  m.draftDue = false;
  if (m.drafts) m.drafts->Remove(m.drafts->NextTicket());
}

// Removes the draft once the saves asked for before the quit have put their edits on
// disk: at once when none is in flight, never when the newest of them fails.
void dropDraftAfterSaves(Model& m) {
  m.draftDue = false;
  if (!m.drafts) return;
  if (!m.saves) {
    m.drafts->Remove(m.drafts->NextTicket());
    return;
  }
  m.saves->AfterWrites(
      [drafts = m.drafts, ticket = m.drafts->NextTicket()] { drafts->Remove(ticket); });
}

rt::Cmd quit(Model& m) {
  dropDraftAfterSaves(m);
  m.quitting = true;
  return rt::QuitCmd();
}

// Writes what is not yet in the draft file at once, on this thread, waiting at most wait
// for a write under way on a worker (which may hang on a slow disk); what is not written
// stays due.
void writeDraftNow(Model& m, std::chrono::milliseconds wait) {
  if (!m.draftDue || !m.drafts) return;
  const std::optional<rt::MaybeError> result =
      m.drafts->WriteWithin(m.drafts->NextTicket(), m.editor.Content(), wait);
  if (!result) return;  // still due
  m.draftDue = false;
  if (*result && m.errMsg.empty())
    m.errMsg = "Unsaved edits could not be kept: " + (*result)->message;
}

// The rows the tab's body gets (0: unknown).
int bodyRows(const Model& m, const std::string& bottom) {
  return m.height > 0 ? std::max(m.height - frameRowsOf(m.height) - (rt::CountLines(bottom) - 1), 1)
                      : 0;
}

// The lines of body from line start on, rows of them (all of the body for 0 rows); start
// moves back as far as needed to fill them.
std::string bodyWindow(std::string_view body, int rows, int start) {
  const int count = rt::CountLines(body);
  if (rows <= 0 || count <= rows) return std::string(body);
  start = std::clamp(start, 0, count - rows);
  size_t from = 0;
  for (int i = 0; i < start; ++i)
    from = body.find('\n', from) + 1;
  return std::string(rt::FirstLines(body.substr(from), static_cast<size_t>(rows)));
}

std::vector<std::string> helpLines(const Model& m) {
  std::vector<HelpEntry> entries =
      m.tab == tabDashboard ? DashboardHelp(m.dashboard) : EditorHelp(m.editor);
  if (m.interrupted) {
    // Under the heading, where it is seen first: it is the key this start is about.
    entries.insert(entries.begin() + std::min<std::ptrdiff_t>(1, std::ssize(entries)),
                   PutBackHelp());
  }
  if (m.readableAgain) {
    entries.insert(entries.begin() + std::min<std::ptrdiff_t>(1, std::ssize(entries)), LoadHelp());
  }
  return HelpLines(entries, m.width);
}

std::optional<GlobalKey> globalKeyOf(const Model& m, const rt::Key& k);
rt::Cmd applyGlobalKey(Model& m, GlobalKey key);

// A key while the help panel is open: it scrolls or closes the panel; the top-level keys of
// its table mean what they mean everywhere, and every other key is ignored.
rt::Cmd helpKey(Model& m, const rt::Key& k) {
  const std::optional<HelpPanelKey> action = rt::ActionOf(helpBindings, k);
  if (action == helpForceQuit) return quit(m);
  if (action == helpQuit) return applyGlobalKey(m, keyQuit);
  if (action == helpSave) {
    // Where saving is: the tab beneath the panel decides.
    return globalKeyOf(m, k) == keySave ? applyGlobalKey(m, keySave) : nullptr;
  }
  if (action == helpSwitchTab) {
    m.help = HelpOverlay{};
    m.changes.open = false;  // drawn over the Editor alone
    return applyGlobalKey(m, keySwitchTab);
  }
  if (action == helpClose) {
    m.help = HelpOverlay{};
  } else if (action == helpDown || action == helpUp) {
    const int most =
        MaxHelpScroll(static_cast<int>(helpLines(m).size()), bodyRows(m, bottomLine(m)));
    // From where the panel is drawn: a taller screen may have brought its end nearer.
    m.help.scroll =
        std::clamp(std::min(m.help.scroll, most) + (action == helpDown ? 1 : -1), 0, most);
  }
  return nullptr;
}

}  // namespace

std::string InterruptedNotice(const pf::RewriteRecord& record) {
  return "The last save of " + record.path + " was interrupted; its previous bytes are in " +
         record.backup + ": press P to put them back";
}

namespace {

// Offers to put back the copy of a rewrite that was cut short, ahead of any other word.
void noteInterruptedRewrite(Model& m, std::optional<pf::RewriteRecord> record) {
  if (!record) return;
  const std::string before = m.errMsg;
  m.errMsg = InterruptedNotice(*record);
  if (!before.empty()) m.errMsg += ". " + before;
  m.interrupted = std::move(record);
}

// "P": puts the interrupted rewrite's copy back, unless edits would be lost by reloading.
rt::Cmd putBackKey(Model& m) {
  if (m.dirty) {
    m.errMsg = "Unsaved changes: quit with Q and start again to put the previous file back";
    return nullptr;
  }
  m.statusMsg = "Putting back " + m.interrupted->backup + "...";
  return PutBackCmd(m.saves, m.interrupted->path, m.interrupted->backup);
}

void applyPutBack(Model& m, const PutBackMsg& done) {
  if (done.err) {
    m.errMsg = "Put back failed: " + done.err->message;
    return;
  }
  const pf::RewriteRecord record{done.path, done.backup};
  m.interrupted.reset();
  m.fileId = done.fileId;
  m.errMsg.clear();
  if (!done.profile) {
    m.fileIdHoldsSaved = false;
    m.errMsg = "Put back " + record.backup + ", but it could not be read: " + done.loadError;
    return;
  }
  m.loadError.clear();  // the guard is lifted once the copy is back
  m.editor.unreadable.clear();
  if (record.path == m.profilePath && !m.dirty) {
    // The lists are read again from the file as it now is; a kept draft stays offered.
    std::optional<EditorContent> draft = std::move(m.editor.draft);
    const int rows = m.editor.viewRows;
    m.profile = *done.profile;
    m.readNotes.reset();
    m.editor = NewEditorModel(m.profile);
    m.editor.draft = std::move(draft);
    m.editor.viewRows = rows;
    m.saved = m.editor.Content();
    m.dirty = false;
    m.fileIdHoldsSaved = true;
  } else {
    m.fileIdHoldsSaved = false;  // saved is what the file held before the copy was put back
  }
  m.statusMsg = "Put back " + record.path + " from " + record.backup;
}

// While the file cannot be read, the profile check says so: it is there, but it is no
// profile the program could use.
void markUnreadable(Model& m) {
  if (m.loadError.empty()) return;
  for (CheckResult& check : m.dashboard.checks) {
    if (check.Label == "profile installed") {
      check.Status = StatusFail;
      check.Detail = "cannot be read: " + m.loadError;
    }
  }
}

}  // namespace

Model NewModelFrom(std::string profilePath, pf::Profile profile, std::string loadError,
                   std::vector<CheckResult> checks, rt::FileIdentity fileId,
                   std::optional<pf::DecodeNotes> notes) {
  Model m;
  m.fileId = fileId;
  m.readNotes = std::move(notes);
  m.dashboard = NewDashboardModel(std::move(checks));
  m.editor = NewEditorModel(profile);
  m.saved = m.editor.Content();
  m.profile = std::move(profile);
  m.saves = std::make_shared<SaveQueue>(loadError.empty() ? "" : profilePath);
  m.profilePath = std::move(profilePath);
  if (!loadError.empty()) m.errMsg = "Profile not loaded: " + loadError;
  m.loadError = loadError;
  m.editor.unreadable = std::move(loadError);
  markUnreadable(m);
  return m;
}

Model NewModel() {
  rt::Result<std::string> path = pf::DefaultProfilePath(profileFileName);
  const std::string profilePath = path.Ok() ? path.Value() : std::string();
  auto saves = std::make_shared<SaveQueue>("");
  // Begun just before the checks, which wait on a child: the Editor's lists come the sooner.
  // (Begun earlier still, beside the terminal's set-up, it took the processor from the
  // checks' child and delayed the first frame more than it brought the lists forward.)
  rt::Cmd read = ReadProfileBegunCmd(profilePath, saves);
  Model m = NewModelFrom(profilePath, pf::Profile{}, "", RunChecks());
  m.saves = std::move(saves);
  m.startRead = std::move(read);
  m.reading = true;
  m.editor.reading = true;
  return m;
}

rt::Cmd Model::Init() const {
  return reading ? startRead : nullptr;
}

namespace {

// The checks run again once a file that could not be read has been loaded: they go to the
// Dashboard whichever tab is shown.
struct ChecksAfterLoadMsg {
  std::vector<CheckResult> results;
};

// The profile has been read: the Editor gets its lists (a kept draft stays offered, the
// screen's size stays known), and at start what the start finds beside it comes next (its
// Command is returned). A file read again ("L") has the checks run again, so that the
// profile check says what it now is.
rt::Cmd applyProfileRead(Model& m, const ProfileReadMsg& read) {
  m.reading = false;
  m.readableAgain = false;
  m.loadWarned = false;
  if (!read.atStart && !read.loadError.empty()) {
    // Broken again since it was found readable: the lists stay as they are.
    m.editor.reading = false;
    m.loadError = read.loadError;
    m.editor.unreadable = read.loadError;
    m.errMsg = "Profile not loaded: " + read.loadError;
    markUnreadable(m);
    return nullptr;
  }
  std::optional<EditorContent> draft = std::move(m.editor.draft);
  const int rows = m.editor.viewRows;
  const int cols = m.editor.viewCols;
  m.editor = read.editor;
  m.editor.draft = std::move(draft);
  m.editor.viewRows = rows;
  m.editor.viewCols = cols;
  m.editor.unreadable = read.loadError;
  m.profile = read.profile;
  m.readNotes = read.notes;
  m.fileId = read.fileId;
  m.fileIdHoldsSaved = true;
  m.saved = m.editor.Content();
  m.dirty = false;
  m.loadError = read.loadError;
  if (!read.loadError.empty()) m.errMsg = "Profile not loaded: " + read.loadError;
  markUnreadable(m);
  if (!read.atStart) {
    m.errMsg.clear();
    m.statusMsg = "Loaded " + m.profilePath;
    return rt::ChildCmd([] { return rt::Msg(ChecksAfterLoadMsg{RunChecks()}); });
  }
  m.findingsDue = static_cast<bool>(read.findings);
  return read.findings;
}

// What the start found beside the profile, which follows its lists: an interrupted rewrite
// to put back, an earlier session's draft on offer and this session's own draft store.
void applyStartFindings(Model& m, const StartFindingsMsg& found) {
  m.findingsDue = false;
  noteInterruptedRewrite(m, found.interrupted);
  if (found.scan.kept) {
    m.editor.draft = found.scan.content;
    m.kept = found.scan.kept;
  }
  if (std::string notice = DraftNotice(found.scan); !notice.empty()) {
    m.statusMsg = std::move(notice);
  }
  m.drafts = found.drafts;
  *m.draftsAtExit = found.drafts;
  if (!found.draftsError.empty() && m.errMsg.empty()) {
    m.errMsg = "Unsaved edits cannot be kept: " + found.draftsError;
  }
}

// What a try at reading a file that could not be read found: the offer to load it, while
// it holds.
void applyProfileProbe(Model& m, const ProfileProbeMsg& probe) {
  if (m.loadError.empty() || m.reading) return;
  m.readableAgain = probe.readable;
  if (probe.readable) m.errMsg = "The profile can be read now: press L to load it";
}

// "L": reads the file again off the UI thread; the refusal of saves is lifted there once it
// has been read. Unsaved changes are dropped by it only at the second "L".
rt::Cmd loadKey(Model& m) {
  if (m.dirty && !m.loadWarned) {
    m.loadWarned = true;
    m.errMsg = "Unsaved changes are dropped by loading the profile: press L again to load it";
    return nullptr;
  }
  m.reading = true;
  m.editor.reading = true;
  m.errMsg.clear();
  m.statusMsg = "Reading the profile...";
  return ReadProfileAgainCmd(m.profilePath, m.saves);
}

}  // namespace

namespace {

// The global key that k is in m, if it is one. While the Editor takes text (a list adding
// or editing, a search query), every printable key is part of that text: only keys that
// type nothing stay global. Saving is the Editor's, and the Dashboard's while there is
// something to save: the quit warning's advice works where it is shown.
std::optional<GlobalKey> globalKeyOf(const Model& m, const rt::Key& k) {
  const bool onEditor = m.tab == tabEditor;
  if (onEditor && m.editor.TakingText() && k.Types()) return std::nullopt;
  const std::optional<GlobalKey> key = rt::ActionOf(globalBindings, k);
  if (key == keySave && !onEditor && !m.dirty) return std::nullopt;
  if (key == keyPutBack && !m.interrupted) return std::nullopt;
  if (key == keyLoad && (!m.readableAgain || m.reading)) return std::nullopt;
  return key;
}

rt::Cmd applyGlobalKey(Model& m, GlobalKey key) {
  switch (key) {
    case keyForceQuit:
      return quit(m);
    case keyQuit:
      if (m.dirty) {
        m.statusMsg = unsavedWarning;
        return nullptr;
      }
      return quit(m);
    case keySave:
      m.editor.SyncToProfile(m.profile);
      m.statusMsg = "Saving...";
      return saveAndValidateCmd(m.saves, m.profilePath, m.profile, m.edits, m.fileId,
                                m.editor.Content());
    case keySwitchTab:
      m.tab = m.tab == tabDashboard ? tabEditor : tabDashboard;
      m.statusMsg.clear();
      m.errMsg.clear();
      return nullptr;
    case keyHelp:
      m.help = HelpOverlay{true, 0};
      return nullptr;
    case keyPutBack:
      return putBackKey(m);
    case keySuspend:
      return rt::SuspendCmd();
    case keyLoad:
      return loadKey(m);
  }
  return nullptr;
}

// What the profile file holds as far as this run knows: what it read at start or what its
// latest save wrote, the file then as fileId says; none when the start could not read it,
// the latest identity and lists come from different saves, or a copy put back is not what
// saved holds.
std::optional<KnownFile> knownOnDisk(const Model& m) {
  if (!m.loadError.empty() || !m.fileIdHoldsSaved || m.fileIdTicket != m.savedTicket)
    return std::nullopt;
  KnownFile known{m.fileId, m.profile, m.savedTicket != 0, std::nullopt};
  if (!known.written) known.notes = m.readNotes;
  EditorModel atDisk = m.editor;
  atDisk.SetContent(m.saved);
  atDisk.SyncToProfile(known.profile);
  return known;
}

// Opens the changes view and starts comparing the file on disk with what a save of the
// lists as they stand would write.
rt::Cmd openChanges(Model& m) {
  const std::uint64_t request = m.changes.request + 1;
  m.changes = ChangesView{};
  m.changes.open = true;
  m.changes.loading = true;
  m.changes.request = request;
  pf::Profile next = m.profile;
  // With an earlier session's draft on offer and no edits of this session's own, the view
  // shows that draft against the file on disk: what "R" and then "s" would change.
  m.changesOfKept = m.editor.draft && m.editor.history.changes == 0;
  if (m.changesOfKept) {
    EditorModel kept = m.editor;
    kept.SetContent(*m.editor.draft);
    kept.SyncToProfile(next);
    return CompareWithDiskCmd(request, m.profilePath, std::move(next), *m.editor.draft,
                              knownOnDisk(m));
  }
  m.editor.SyncToProfile(next);
  return CompareWithDiskCmd(request, m.profilePath, std::move(next), m.editor.Content(),
                            knownOnDisk(m));
}

// A key while the changes view is open: it scrolls, closes, or saves; the top-level keys of
// its table mean what they mean everywhere, and every other key is ignored.
rt::Cmd changesKey(Model& m, const rt::Key& k) {
  const int rows = bodyRows(m, bottomLine(m));
  const std::optional<ChangesViewKey> action = rt::ActionOf(changesBindings, k);
  std::int64_t step = 0;
  if (action == changesDown) step = 1;
  if (action == changesUp) step = -1;
  if (action == changesPageDown) step = ChangesView::PageLines(rows);
  if (action == changesPageUp) step = -ChangesView::PageLines(rows);
  if (step != 0) {
    // From where the view is drawn: a taller screen may have brought its end nearer.
    const std::int64_t most = m.changes.MaxScroll(rows, m.width);
    m.changes.scroll = std::clamp<std::int64_t>(std::min(m.changes.scroll, most) + step, 0, most);
  } else if (action == changesClose) {
    m.changes.open = false;
  } else if (action == changesSave) {
    m.changes.open = false;
    return applyGlobalKey(m, keySave);
  } else if (action == changesForceQuit) {
    return applyGlobalKey(m, keyForceQuit);
  } else if (action == changesQuit) {
    return applyGlobalKey(m, keyQuit);
  } else if (action == changesSwitchTab) {
    m.changes.open = false;
    return applyGlobalKey(m, keySwitchTab);
  } else if (action == changesHelp) {
    m.help = HelpOverlay{true, 0};  // over the view, which is there again once it closes
  }
  return nullptr;
}

// True when message already ends in the reason of failure ("<step> <path>: <reason>").
bool saysAlready(const std::string& message, const std::string& failure) {
  const size_t colon = failure.rfind(": ");
  const std::string_view reason = colon == std::string::npos
                                      ? std::string_view(failure)
                                      : std::string_view(failure).substr(colon + 2);
  return !reason.empty() && message.ends_with(reason);
}

void applySaveResult(Model& m, const saveResultMsg& saved) {
  // A newer save wrote instead; its own result tells what happened.
  if (saved.superseded) return;
  // Saves may report out of order: the latest one started knows the file best.
  if (saved.fileId && saved.ticket > m.fileIdTicket) {
    m.fileId = *saved.fileId;
    m.fileIdTicket = saved.ticket;
  }
  // The file holds what the newest of the saves that wrote put there, valid or not; edits
  // made while it ran keep the title's marker, and undoing them takes it away again.
  if (saved.written && saved.ticket > m.savedTicket) {
    m.saved = saved.content;
    m.savedTicket = saved.ticket;
  }
  if (saved.written) {
    // The file was gone, and now holds these lists.
    m.loadError.clear();
    m.editor.unreadable.clear();
  }
  m.dirty = !(m.editor.Content() == m.saved);
  // A backup that failed for the reason the save did is not told of twice.
  const bool toldAlready =
      saved.err && !saved.written && saysAlready(saved.err->message, saved.backupNote);
  const std::string note =
      saved.backupNote.empty() || toldAlready ? "" : " (backup not kept: " + saved.backupNote + ")";
  if (!saved.err) {
    if (saved.edits == m.edits) dropDraft(m);
    m.statusMsg = "Saved & validated: " + saved.output + note;
    m.errMsg.clear();
  } else if (saved.written) {
    // The file is replaced all the same, so the tool's verdict is what the user needs.
    m.errMsg = "Saved, but validation failed: " + saved.output + note;
  } else {
    m.errMsg = "Save failed: " + saved.err->message + note;
  }
}

// One step of Update, the Editor's notes aside.
rt::Cmd updateStep(Model& m, const rt::Msg& msg) {
  if (const auto* key = rt::MsgAs<rt::KeyEvent>(msg)) {
    // A note ("No item matches ...") is true of the key before: it goes with the next one,
    // wherever that key goes.
    m.editor.note.clear();
    if (m.help.open) return helpKey(m, key->key);
    if (m.changes.open) return changesKey(m, key->key);
    if (m.tab == tabEditor && !m.editor.TakingText() &&
        rt::ActionOf(editorBindings, key->key) == editChanges) {
      return openChanges(m);
    }
    if (const std::optional<GlobalKey> global = globalKeyOf(m, key->key)) {
      return applyGlobalKey(m, *global);
    }
  } else if (rt::MsgAs<rt::PasteEvent>(msg) != nullptr) {
    // A paste is text for the input being typed into, and nothing anywhere else: none of
    // it may act as keys. On the Editor the word is a note, so that an error on the bottom
    // line comes back with the next key.
    if (m.tab == tabDashboard) {
      m.statusMsg = pasteIgnored;
      return nullptr;
    }
    if (m.help.open || m.changes.open || !m.editor.TakingText()) {
      m.editor.note = pasteIgnored;
      return nullptr;
    }
  } else if (const auto* saved = rt::MsgAs<saveResultMsg>(msg)) {
    applySaveResult(m, *saved);
    // A save refused for a file that could not be read: has it been mended meanwhile?
    if (!m.loadError.empty() && saved->err && !saved->written) {
      return ProbeProfileCmd(m.profilePath);
    }
    // The save has replied: the oldest of its backups may go now.
    if (saved->written && m.saves) return TidyBackupsCmd(m.saves);
    return nullptr;
  } else if (rt::MsgAs<BackupsTidiedMsg>(msg) != nullptr) {
    return nullptr;
  } else if (const auto* read = rt::MsgAs<ProfileReadMsg>(msg)) {
    return applyProfileRead(m, *read);
  } else if (const auto* found = rt::MsgAs<StartFindingsMsg>(msg)) {
    applyStartFindings(m, *found);
    return nullptr;
  } else if (const auto* rechecked = rt::MsgAs<ChecksAfterLoadMsg>(msg)) {
    m.dashboard.UpdateInPlace(checksDoneMsg{rechecked->results});
    markUnreadable(m);
    return nullptr;
  } else if (const auto* probe = rt::MsgAs<ProfileProbeMsg>(msg)) {
    applyProfileProbe(m, *probe);
    return nullptr;
  } else if (const auto* notes = rt::MsgAs<ItemNotesMsg>(msg)) {
    // Only drawn: the lists, the draft and the unsaved mark stay as they are.
    m.editor.TakeNotes(*notes);
    return nullptr;
  } else if (const auto* putBack = rt::MsgAs<PutBackMsg>(msg)) {
    applyPutBack(m, *putBack);
    return nullptr;
  } else if (const auto* ready = rt::MsgAs<ChangesReadyMsg>(msg)) {
    if (m.changes.open && ready->request == m.changes.request) {
      m.changes.loading = false;
      m.changes.result = *ready;
      if (m.changesOfKept) {
        m.changes.result.warnings.insert(m.changes.result.warnings.begin(), keptChangesNote);
      }
    }
    return nullptr;
  } else if (const auto* failed = rt::MsgAs<rt::CommandFailedMsg>(msg)) {
    // A Command that threw without saying what its failure means.
    m.errMsg = "Failed: " + failed->err.message;
    return nullptr;
  } else if (rt::MsgAs<DraftTickMsg>(msg) != nullptr) {
    m.draftTimer = false;
    if (!m.draftDue || !m.drafts) return nullptr;
    m.draftDue = false;
    return WriteDraftCmd(m.drafts, m.drafts->NextTicket(), m.editor.Content());
  } else if (const auto* written = rt::MsgAs<DraftWrittenMsg>(msg)) {
    if (written->err && m.errMsg.empty()) {
      m.errMsg = "Unsaved edits could not be kept: " + written->err->message;
    }
    return nullptr;
  } else if (const auto* removed = rt::MsgAs<KeptDraftRemovedMsg>(msg)) {
    if (removed->err) m.errMsg = "The kept edits could not be discarded: " + removed->err->message;
    return nullptr;
  } else if (const auto* size = rt::MsgAs<rt::ResizeEvent>(msg)) {
    m.width = size->width;
    m.height = size->height;
    // the page of its long-list moves
    m.editor.viewRows = std::max(m.height - frameRowsOf(m.height), 1);
    m.editor.viewCols = m.width;
    return nullptr;
  }

  rt::Cmd cmd;
  if (m.tab == tabDashboard) {
    cmd = m.dashboard.UpdateInPlace(msg);
    if (rt::MsgAs<checksDoneMsg>(msg) != nullptr) markUnreadable(m);
  } else {
    const std::uint64_t changesBefore = m.editor.history.changes;
    const bool offered = m.editor.draft.has_value();
    cmd = m.editor.UpdateInPlace(msg);
    const bool changed = m.editor.history.changes != changesBefore;
    // Only a change can make the lists differ from the file, or the same again.
    if (changed) m.dirty = !(m.editor.Content() == m.saved);
    bool adopted = false;
    if (offered && !m.editor.draft) {
      // "R" restored the earlier draft (a change) or "D" discarded it (none).
      std::shared_ptr<KeptDraft> kept = std::exchange(m.kept, nullptr);
      if (changed && m.drafts && kept && !cmd) {
        // Written into this session's draft at once; the earlier one goes once it is there.
        m.draftDue = false;
        adopted = true;
        cmd = AdoptDraftCmd(m.drafts, m.drafts->NextTicket(), m.editor.Content(), std::move(kept));
      } else if (!changed) {
        m.statusMsg = "The kept edits were discarded";
        if (kept && !cmd) cmd = DiscardDraftCmd(std::move(kept));
      }
    }
    // Every session drafts its own edits from its first change, whatever else is kept.
    if (changed && m.drafts && !adopted) {
      m.draftDue = true;
      if (!m.draftTimer && !cmd) {
        m.draftTimer = true;
        cmd = rt::TickCmd(draftDelay, DraftTickMsg{});
      } else if (!m.draftTimer) {
        // No room for the timer beside the editor's Command: written here unless a write
        // is under way, never waiting for one; else the next step with room starts it.
        writeDraftNow(m, std::chrono::milliseconds(0));
      }
    }
    if (m.draftDue && m.drafts && !m.draftTimer && !cmd) {
      m.draftTimer = true;  // a change left due for want of room
      cmd = rt::TickCmd(draftDelay, DraftTickMsg{});
    }
    // The cursor's blinking changes nothing a save writes: it does not overtake a save.
    if (rt::MsgAs<rt::BlinkMsg>(msg) == nullptr && rt::MsgAs<rt::BlinkStartMsg>(msg) == nullptr) {
      ++m.edits;
    }
  }
  // A refresh looks again at a file that could not be read, whichever tab its result finds.
  if (rt::MsgAs<checksDoneMsg>(msg) != nullptr && !cmd && !m.loadError.empty() && !m.reading) {
    cmd = ProbeProfileCmd(m.profilePath);
  }
  return cmd;
}

}  // namespace

rt::Cmd Model::UpdateInPlace(const rt::Msg& msg) {
  rt::Cmd cmd = updateStep(*this, msg);
  // The Editor's notes are asked for by a step that leaves room for a Command.
  if (!cmd && tab == tabEditor) cmd = editor.NotesCmd();
  return cmd;
}

void Model::OnStopSignal() {
  // A write under way may hang on a slow disk: the run's end waits for it a bounded time.
  writeDraftNow(*this, std::chrono::milliseconds(1000));
}

std::string Model::View() const {
  if (quitting) return "";
  std::string screen = titleStyle.Render(dirty ? " vesk-tui * " : " vesk-tui ");
  screen += "  ";
  for (size_t i = 0; i < mainTabNames.size(); ++i) {
    if (i > 0) screen += " ";
    const rt::Style& style = static_cast<mainTab>(i) == tab ? activeTabStyle : tabStyle;
    screen += style.Render(mainTabNames[i]);
  }
  const std::string gap = shortOf(height) ? "\n" : "\n\n";
  screen += gap;
  const std::string bottom = bottomLine(*this);
  // Leave room for the header and the bottom line; 0 rows known means no bound.
  const int rows = bodyRows(*this, bottom);
  if (help.open) {
    screen += HelpPanel(helpLines(*this), help.scroll, rows);
  } else if (changes.open) {
    screen += changes.View(rows, width);
  } else {
    // A bottom line wrapped over up to half the rows below the header gets its rows from
    // the body; a longer one cuts the body no further and runs past the screen's end.
    const int below = std::max(height - frameRowsOf(height), 1);
    const int most = height <= 0 ? 0 : rows >= below / 2 ? rows : below;
    // Too short a screen cuts the Dashboard's heading and checks first (the help panel
    // shows them too), the Editor's lines below its list first; neither loses the cursor.
    if (tab == tabDashboard) {
      const std::string body = dashboard.View(rows, width);
      screen +=
          bodyWindow(body, most, std::min(rt::CountLines(body) - most, dashboard.CursorLine()));
    } else {
      screen +=
          bodyWindow(editor.View(rows, width), most, editor.FocusLine(rows, width) + 1 - most);
    }
  }
  screen += gap;
  screen += bottom;
  return screen;
}

}  // namespace tui
