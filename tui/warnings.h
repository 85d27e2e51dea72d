// The warnings shown before a save: what the file on disk holds that a save drops, and
// what in the lists will not be written as it reads or contradicts itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tui/editor_lists.h"

namespace tui {

/// What the file's bytes hold that a save does not keep: comments, and members this
/// program does not know (named by their path, "version" or "commands.ask").
struct DroppedParts {
  bool comments = false;
  std::vector<std::string> unknownMembers;
};

/// Scans a profile file's bytes for comments and unknown members, without decoding it.
DroppedParts FindDroppedParts(std::string_view bytes);

/// One line per warning about the lists and the block switch, in a fixed order: Set Vars
/// items without "=" and names given twice, entries both allowed and denied, items with
/// white space at an end or control characters, domains listed while blocking. At most a
/// few lines of each kind, then a count of the rest.
std::vector<std::string> ContentWarnings(const EditorContent& content);

/// The lines for what a save drops from the file on disk.
std::vector<std::string> DroppedWarnings(const DroppedParts& dropped);

}  // namespace tui
