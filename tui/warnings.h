// The warnings shown before a save: what the file on disk holds that a save drops, and
// what in the lists will not be written as it reads or contradicts itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "profile/profile.h"
#include "tui/editor_lists.h"
#include "tui/notes.h"

namespace tui {

/// One line per warning about the lists and the block switch, in a fixed order: Set Vars
/// items without "=" and names given twice, entries both allowed and denied, items with
/// white space at an end or control characters, domains listed while blocking. At most a
/// few lines of each kind, then a count of the rest.
std::vector<std::string> ContentWarnings(const EditorContent& content);

/// One line for each item that a save of content adds to the profile onDisk and that has
/// a note on this machine ("Commands Allow adds "gti": not on PATH"), in the lists' order;
/// at most a few, then a count of the rest.
std::vector<std::string> AddedItemNotes(const pf::Profile& onDisk, const EditorContent& content,
                                        const NoteContext& machine);

/// The texts that items holds and held does not, each once, in the order items first holds
/// them: what a save of items adds to a list that held held.
std::vector<std::string_view> AddedItems(const pf::TextList& held, const pf::TextList& items);

/// The lines for what a save drops from the file on disk, from what its reader noted:
/// comments, and members this program does not know, each named by its keys and its
/// place in the file; at most a few of those, then a count of the rest.
std::vector<std::string> DroppedWarnings(const pf::DecodeNotes& notes);

}  // namespace tui
