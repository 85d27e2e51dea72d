/*
 * Checks the items of a list against this machine and gives a short note where something does not
 * fit. ItemNote picks the check for one item by its kind, NotesOf runs it over a whole list and
 * keeps the items that got a note, and ItemNotesCmd wraps that work in a Command whose Message
 * carries the result. The home directory and search path travel with the call in NoteContext, so
 * one list is judged against one set of values.
 */
#include "tui/notes.h"

#include <sys/stat.h>

#include <utility>

#include "runtime/lookpath.h"
#include "runtime/path.h"

namespace tui {
namespace {

// Notes are handed out and stored as views, which stay valid because these literals live as long
// as the program.
constexpr std::string_view notOnPath = "not on PATH";
constexpr std::string_view missing = "missing";
constexpr std::string_view notExecutable = "not executable";
constexpr std::string_view notAHost = "not a host name";
constexpr std::string_view notAVariable = "not a variable name";

// Plain range tests do not depend on the locale, and a byte outside ASCII is simply no letter.
bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

// [A-Za-z_][A-Za-z0-9_]*
bool isVariableName(std::string_view name) {
  if (name.empty() || isAsciiDigit(name.front())) return false;
  for (const char c : name) {
    if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '_') return false;
  }
  return true;
}

// A label of RFC 1123: 1 to 63 letters, digits and hyphens, no hyphen at either end.
bool isHostLabel(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
    return false;
  }
  for (const char c : label) {
    if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '-') return false;
  }
  return true;
}

bool isHostName(std::string_view name) {
  // Only a leading "*." is dropped: "*.example.com" is checked as "example.com", while "a.*.b"
  // fails on its middle label.
  if (name.starts_with("*.")) name.remove_prefix(2);
  if (name.empty() || name.size() > 253) return false;
  for (size_t start = 0;;) {
    const size_t dot = name.find('.', start);
    // At the last label dot is npos, and the huge length makes substr take the rest. "a.b" gives
    // "a", then "b"; "a." ends in an empty label and is refused.
    if (!isHostLabel(name.substr(start, dot - start))) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool hasGlob(std::string_view item) {
  return item.find_first_of("*?[") != std::string_view::npos;
}

// The path an item names on this machine: "~" and "~/..." under the home directory; none
// for a relative path, whose meaning depends on where the sandbox starts.
std::optional<std::string> absolutePath(std::string_view item, const std::string& home) {
  if (item == "~" || item.starts_with("~/")) {
    if (home.empty()) return std::nullopt;
    // Dropping only the "~" keeps the slash: "~/bin" with home "/home/u" gives "/home/u/bin".
    return home + std::string(item.substr(1));
  }
  if (item.starts_with("/")) return std::string(item);
  return std::nullopt;
}

std::string_view commandNote(std::string_view item, const NoteContext& machine) {
  // The program is the first word; what follows are its arguments.
  const std::string_view program = item.substr(0, item.find_first_of(" \t"));
  if (program.empty() || hasGlob(program)) return "";
  if (program.find('/') == std::string_view::npos) {
    return rt::LookPath(std::string(program), machine.path) ? "" : notOnPath;
  }
  const std::optional<std::string> path = absolutePath(program, machine.home);
  if (!path) return "";
  struct stat st;
  if (::stat(path->c_str(), &st) != 0) return missing;
  // Directories usually carry execute bits too, so they are ruled out by type; for a file, one
  // execute bit of owner, group or others is enough.
  if (S_ISDIR(st.st_mode) || (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) {
    return notExecutable;
  }
  return "";
}

std::string_view pathNote(std::string_view item, const NoteContext& machine) {
  if (hasGlob(item)) return "";
  const std::optional<std::string> path = absolutePath(item, machine.home);
  struct stat st;
  // The test for no path comes first, as an empty optional must not be dereferenced.
  if (!path || ::stat(path->c_str(), &st) == 0) return "";
  return missing;
}

}  // namespace

NoteContext CurrentNoteContext() {
  return {rt::HomeDir(), rt::SearchPath()};
}

std::string_view ItemNote(NoteKind kind, std::string_view item, const NoteContext& machine) {
  switch (kind) {
    case noteNone:
      return "";
    case noteCommand:
      return commandNote(item, machine);
    case notePath:
      return pathNote(item, machine);
    case noteHost:
      return isHostName(item) ? "" : notAHost;
    case noteSetVar: {
      // An item without "=" is not written at all, which its own mark says.
      const size_t eq = item.find('=');
      if (eq == std::string_view::npos) return "";
      return isVariableName(item.substr(0, eq)) ? "" : notAVariable;
    }
    case noteVarName:
      return isVariableName(item) ? "" : notAVariable;
  }
  return "";
}

ItemNotes NotesOf(NoteKind kind, const pf::TextList& items, const NoteContext& machine) {
  ItemNotes notes;
  // An absent list gives an empty map, and must not reach the loop, which dereferences it.
  if (!items || kind == noteNone) return notes;
  for (const std::string_view item : *items) {
    if (const std::string_view note = ItemNote(kind, item, machine); !note.empty()) {
      // Keyed by text, so equal items share one entry.
      notes.emplace(std::string(item), note);
    }
  }
  return notes;
}

rt::Cmd ItemNotesCmd(int row, std::uint64_t version, NoteKind kind, pf::TextList items,
                     NoteContext machine, std::vector<std::shared_ptr<const ItemNotes>> retired) {
  // row and version come back unchanged, telling the receiver which state of the list was judged.
  // retired is captured only to tie its release to the Command's.
  return rt::ChildCmd([row, version, kind, items = std::move(items), machine = std::move(machine),
                       retired = std::move(retired)]() -> rt::Msg {
    auto notes = std::make_shared<const ItemNotes>(NotesOf(kind, items, machine));
    return ItemNotesMsg{row, version, std::move(notes)};
  });
}

}  // namespace tui
