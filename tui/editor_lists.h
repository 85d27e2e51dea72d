// The editor's nine lists as one table: where each is shown, its titles, the name a
// warning gives it, the list that denies what it allows and the profile member it edits;
// and EditorContent, the lists' items in the table's order.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "profile/profile.h"

namespace tui {

/// The Editor's sub-tabs.
enum editorTab : std::int64_t {
  tabCommands = 0,
  tabFilesystem = 1,
  tabNetwork = 2,
  tabEnv = 3,
};

/// The sub-tab labels, indexed by editorTab.
inline constexpr std::array<const char*, 4> editorTabNames = {"Commands", "Filesystem", "Network",
                                                              "Environment"};

/// The rows of editorLists: a list's number, in EditorContent's order.
enum EditorListRow : int {
  rowCommandsAllow,
  rowCommandsDeny,
  rowFilesystemAllow,
  rowFilesystemRead,
  rowFilesystemWrite,
  rowFilesystemDeny,
  rowNetworkDomains,
  rowSetVars,
  rowDenyVars,
};

/// How many lists the editor holds over all its sub-tabs.
inline constexpr int editorListCount = 9;

/// One of the editor's lists: the sub-tab and index it is shown at, the title it is built
/// with, the short title its counter uses, the name a warning gives it, the row of the list
/// that denies what this one allows (if any), and the profile member it is built from and
/// written back to. The set-vars map is shown as name=value items.
struct EditorList {
  editorTab tab;
  std::int64_t index;
  const char* title;
  const char* shortTitle;
  const char* warningName;
  std::optional<EditorListRow> deniedBy;
  const pf::ProfileMember* member;
};

/// The lists in the order of their numbers, each sub-tab's together.
inline constexpr std::array<EditorList, editorListCount> editorLists = {{
    // clang-format off
    {tabCommands, 0, "Allow", "Allow", "Commands Allow", rowCommandsDeny, pf::FindMember("commands", "allow")},
    {tabCommands, 1, "Deny", "Deny", "Commands Deny", std::nullopt, pf::FindMember("commands", "deny")},
    {tabFilesystem, 0, "Allow", "Allow", "Filesystem Allow", rowFilesystemDeny, pf::FindMember("filesystem", "allow")},
    {tabFilesystem, 1, "Read", "Read", "Filesystem Read", rowFilesystemDeny, pf::FindMember("filesystem", "read")},
    {tabFilesystem, 2, "Write", "Write", "Filesystem Write", rowFilesystemDeny, pf::FindMember("filesystem", "write")},
    {tabFilesystem, 3, "Deny", "Deny", "Filesystem Deny", std::nullopt, pf::FindMember("filesystem", "deny")},
    {tabNetwork, 0, "Allow Domains", "Allow Domains", "Network Allow Domains", std::nullopt, pf::FindMember("network", "allow_domain")},
    {tabEnv, 0, "Set Vars (key=value)", "Set Vars", "Set Vars", std::nullopt, pf::FindMember("environment", "set_vars")},
    {tabEnv, 1, "Deny Vars", "Deny Vars", "Deny Vars", std::nullopt, pf::FindMember("environment", "deny_vars")},
    // clang-format on
}};

/// How many lists sub-tab tab shows.
constexpr std::int64_t ListsOn(editorTab tab) {
  return std::ranges::count(editorLists, tab, &EditorList::tab);
}

/// The number of the list at idx on sub-tab tab, both kept inside the table.
constexpr int ListNumber(editorTab tab, std::int64_t idx) {
  const auto t = static_cast<editorTab>(std::clamp<std::int64_t>(tab, tabCommands, tabEnv));
  const auto first = std::ranges::find(editorLists, t, &EditorList::tab) - editorLists.begin();
  return static_cast<int>(first + std::clamp<std::int64_t>(idx, 0, ListsOn(t) - 1));
}

// Each sub-tab's rows follow one another with indexes from 0, each row's number is its
// place in the enumeration, and each edits a list or the map.
static_assert([] {
  for (size_t i = 0; i < editorLists.size(); ++i) {
    const EditorList& row = editorLists[i];
    const bool startsTab = i == 0 || editorLists[i - 1].tab != row.tab;
    if (row.index != (startsTab ? 0 : editorLists[i - 1].index + 1)) return false;
    if (ListNumber(row.tab, row.index) != static_cast<int>(i)) return false;
    if (row.member->kind != pf::memberList && row.member->kind != pf::memberMap) return false;
    if (row.deniedBy && editorLists[*row.deniedBy].tab != row.tab) return false;
  }
  return editorLists[rowSetVars].member->kind == pf::memberMap &&
         editorLists[rowNetworkDomains].tab == tabNetwork && ListsOn(tabNetwork) == 1;
}());

/// Everything the user edits on the Editor tab: the nine lists in the table's order and the
/// block switch.
struct EditorContent {
  std::array<pf::TextList, editorListCount> lists;
  bool netBlock = false;
  bool operator==(const EditorContent&) const = default;
};

}  // namespace tui
