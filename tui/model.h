// The top-level model: two tabs, the global keys, the status line and the save.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "profile/profile.h"
#include "runtime/fileid.h"
#include "runtime/message.h"
#include "runtime/update.h"
#include "tui/changes.h"
#include "tui/dashboard.h"
#include "tui/draft.h"
#include "tui/editor.h"
#include "tui/help.h"

namespace tui {

enum mainTab : std::int64_t {
  tabDashboard = 0,
  tabEditor = 1,
};

/// The main tab labels, indexed by mainTab.
inline constexpr std::array<const char*, 2> mainTabNames = {"Dashboard", "Editor"};

class SaveQueue;

/// The program's state.
struct Model : rt::InPlaceModel<Model> {
  mainTab tab = tabDashboard;
  DashboardModel dashboard;
  EditorModel editor;
  /// The profile as last synced; each save writes a copy of its own.
  pf::Profile profile;
  std::string profilePath;
  /// The editor's lists or block switch differ from saved: the title's " *" and the quit
  /// warning.
  bool dirty = false;
  /// The lists and block switch as last loaded, put back or written by a save: what the
  /// file holds as far as this run knows.
  EditorContent saved;
  /// The ticket of the save that wrote saved (0: loaded): an older save that reports later
  /// does not take its place.
  std::uint64_t savedTicket = 0;
  /// Messages routed to the editor so far, the cursor's blinking aside: a save removes the
  /// draft only when none came after it was started.
  std::uint64_t edits = 0;
  /// The profile file as last seen: at start, or by the save with the largest ticket that
  /// has reported (fileIdTicket). A save replaces only a file that is still so.
  rt::FileIdentity fileId;
  std::uint64_t fileIdTicket = 0;
  /// The file fileId names holds profile with the lists in saved, as far as this run knows;
  /// not after a copy put back that they were not read again from.
  bool fileIdHoldsSaved = true;
  /// What the file held, when profile was read from it, that profile does not keep; none
  /// when that is not known (a copy put back).
  std::optional<pf::DecodeNotes> readNotes;
  /// The profile is being read, off the UI thread: keys meant for the Editor wait for it.
  bool reading = false;
  /// The start's lists have come and what the start finds beside them (drafts, an
  /// interrupted rewrite) is still being looked for: keys meant for the Editor wait for it.
  bool findingsDue = false;
  /// The start's read, begun before the checks; Init hands it to the runtime.
  rt::Cmd startRead;
  /// The file that could not be read can be read now: "L" loads it.
  bool readableAgain = false;
  /// "L" was pressed once with unsaved changes, which loading the file drops.
  bool loadWarned = false;
  /// Why the profile file could not be read at start; "" once it has been read.
  std::string loadError;
  std::string statusMsg;
  std::string errMsg;
  bool quitting = false;
  /// The terminal's size, 0 until the first resize: the editor's lists are windowed to
  /// the height, and a bottom line wider than the terminal is wrapped, not cut.
  int width = 0;
  int height = 0;
  /// The help panel ("?") drawn over the tab's body.
  HelpOverlay help;
  /// The changes view ("d") drawn over the Editor's body.
  ChangesView changes;
  /// The changes view compares the earlier session's draft on offer, not this session's
  /// lists, with the file on disk.
  bool changesOfKept = false;
  /// Keeps this session's unsaved lists in its own draft; none in a model made for tests
  /// or without a home directory, nor until the start's read has taken it.
  std::shared_ptr<DraftStore> drafts;
  /// The same store, shared with main, which finishes its removal once the run has ended.
  std::shared_ptr<std::shared_ptr<DraftStore>> draftsAtExit =
      std::make_shared<std::shared_ptr<DraftStore>>();
  /// The earlier session's draft on offer (editor.draft holds its lists), held until "R"
  /// restores or "D" discards it.
  std::shared_ptr<KeptDraft> kept;
  /// A change is not yet in the draft file; its timer runs.
  bool draftDue = false;
  bool draftTimer = false;
  /// Orders the writes of overlapping saves and guards a file that failed to load.
  std::shared_ptr<SaveQueue> saves;
  /// An in-place rewrite of an earlier run that was cut short: "P" puts its copy back.
  std::optional<pf::RewriteRecord> interrupted;

  /// The start's read of the profile, when the model waits for it.
  rt::Cmd Init() const;
  /// Handles one Msg, applied to this model itself; returns at most one Command. The
  /// runtime's path: it owns the value it drives, so a key costs no copy or move of the
  /// lists. Update (from InPlaceModel) is the same step as a value.
  rt::Cmd UpdateInPlace(const rt::Msg& msg);
  /// The whole screen.
  std::string View() const;
  /// Called when a hang-up or termination signal ends the run: what is not yet in the
  /// draft file is written at once.
  void OnStopSignal();
  /// True while keys wait for the profile: it is being read, or what the start finds beside
  /// it is, and the Editor is shown.
  bool HoldsInput() const { return (reading || findingsDue) && tab == tabEditor; }
};

/// Runs the checks and builds both tabs; the profile is read by Init's Command, and the
/// Editor waits for it.
Model NewModel();

/// The bottom line that tells of an interrupted rewrite found at start.
std::string InterruptedNotice(const pf::RewriteRecord& record);

/// The Model for a given start: used by NewModel and by tests. fileId: the profile file as
/// it was when it was read; notes: what it held that profile does not keep, when known.
Model NewModelFrom(std::string profilePath, pf::Profile profile, std::string loadError,
                   std::vector<CheckResult> checks, rt::FileIdentity fileId = {},
                   std::optional<pf::DecodeNotes> notes = std::nullopt);

}  // namespace tui
