// The notes beside a list's items: what each item points at on this machine (a command
// not on PATH, a path that is missing, a name that cannot be a host or a variable).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "profile/profile.h"
#include "runtime/message.h"

namespace tui {

/// What a list's items are looked at as.
enum NoteKind : std::int64_t {
  noteNone = 0,
  noteCommand = 1,  // a program: a bare name on the search path, or a path to one
  notePath = 2,     // a file or directory; glob patterns are the sandbox tool's to read
  noteHost = 3,     // a host name, "*." in front allowed
  noteSetVar = 4,   // NAME=value: the name before the first "="
  noteVarName = 5,  // a variable's name
};

/// The machine as the notes see it: the home directory ("~/" in front of a path) and the
/// search path, read once for a whole list.
struct NoteContext {
  std::string home;
  std::string path;
};

/// HOME and PATH as they are now.
NoteContext CurrentNoteContext();

/// The note for one item ("" for none): "not on PATH", "missing" or "not executable" for a
/// command; "missing" for an absolute path (or one under "~/") that does not exist;
/// "not a host name"; "not a variable name". Looks at the file system only, never the
/// network, and never changes anything.
std::string_view ItemNote(NoteKind kind, std::string_view item, const NoteContext& machine);

/// The notes of a list, by item text; items without a note are left out.
using ItemNotes = std::unordered_map<std::string, std::string_view>;

/// The notes of every item of items.
ItemNotes NotesOf(NoteKind kind, const pf::TextList& items, const NoteContext& machine);

/// The notes of the list numbered row, computed for items as they stood when the list's
/// content had moved version times (the editor's change count).
struct ItemNotesMsg {
  int row = 0;
  std::uint64_t version = 0;
  std::shared_ptr<const ItemNotes> notes;
};

/// Computes the notes of items off the UI thread, on the workers that may wait (a path on
/// a slow file system must not hold up a save), and yields ItemNotesMsg. retired: notes
/// replaced since, which are freed with the Command on its worker, not on the UI thread.
rt::Cmd ItemNotesCmd(int row, std::uint64_t version, NoteKind kind, pf::TextList items,
                     NoteContext machine,
                     std::vector<std::shared_ptr<const ItemNotes>> retired = {});

}  // namespace tui
