// The changes view's summary: what a save changes, member by member, read as a plan
// rather than as lines of the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "profile/profile.h"

namespace tui {

/// n with its thousands grouped by commas: "1,037".
std::string GroupedNumber(std::int64_t n);

/// The name the summary gives profileMembers' row m: the editor's name for a list it
/// edits ("Commands Allow", "Set Vars"), else the section and the key ("Network Block").
std::string MemberName(const pf::ProfileMember& m);

/// One line for each member whose value differs from before to after, in the order of
/// profileMembers: for a list or the variables, how many items are removed and added
/// ("Commands Allow: 1 removed, 1 added"), or that only their order or their presence
/// changes; for the switch and the texts, the value before and after ("Network Block: yes
/// → no").
std::vector<std::string> ChangeSummary(const pf::Profile& before, const pf::Profile& after);

/// The warning for a file whose bytes are not the form a save writes of what they hold:
/// "The file's layout is rewritten: 2 lines become 1,037."; "" when they are that form.
std::string LayoutWarning(std::string_view onDisk, std::string_view encoded);

}  // namespace tui
