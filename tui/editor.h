// The Editor tab: four sub-tabs, nine lists and the network block switch.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "profile/profile.h"
#include "runtime/message.h"
#include "runtime/update.h"
#include "tui/list.h"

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

/// The state of the Editor tab.
struct EditorModel : rt::InPlaceModel<EditorModel> {
  editorTab subTab = tabCommands;
  std::array<EditableList, 2> cmdLists;
  std::array<EditableList, 4> fsLists;
  EditableList netList;
  std::array<EditableList, 2> envLists;
  bool netBlock = false;
  std::int64_t listIdx = 0;

  /// Handles one Msg, applied to this editor itself; returns at most one Command. Update
  /// (from InPlaceModel) is the same step as a value.
  rt::Cmd UpdateInPlace(const rt::Msg& msg);
  /// The tab's text. maxRows > 0 bounds the lines it may take (long lists are windowed
  /// around the cursor), maxCols > 0 the cells of an item shown; 0 means unbounded, the
  /// plain form.
  std::string View(int maxRows = 0, int maxCols = 0) const;
  /// Writes the lists and the block switch into profile; leaves everything else alone.
  void SyncToProfile(pf::Profile& profile) const;

  /// The list at listIdx on the sub-tab shown (netList on Network).
  const EditableList& currentList() const;
  /// The editor with list stored at idx on the sub-tab shown (netList on Network, whatever
  /// idx); an idx outside the sub-tab's lists changes nothing.
  EditorModel withList(std::int64_t idx, EditableList list) const;
  /// How many lists the sub-tab shown has.
  std::int64_t listCount() const;
  /// The short titles of the sub-tab shown, in index order.
  std::vector<std::string> listTitles() const;
};

/// The editor built from a profile, on the Commands sub-tab, first list.
EditorModel NewEditorModel(const pf::Profile& profile);

/// "name=value" for each entry, sorted by name; absent when the map is absent or empty.
pf::TextList keyValueStrings(const pf::TextMap& map);

/// A present map from the items that hold "="; split at the first "=", later names win.
std::map<std::string, std::string> parseKeyValueStrings(const pf::TextList& items);

}  // namespace tui
