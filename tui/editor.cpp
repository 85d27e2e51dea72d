#include "tui/editor.h"

#include <algorithm>
#include <span>
#include <tuple>
#include <type_traits>

#include "runtime/fit.h"
#include "tui/styles.h"

namespace tui {
namespace {

constexpr const char* helpText =
    "  1-4:sub-tab  <-/->:switch list  a:add  x:remove  enter:edit  s/ctrl+s:save  Tab:dashboard";

// Short titles per sub-tab, in list order.
const std::array<std::vector<std::string>, 4> shortTitles = {{
    {"Allow", "Deny"},
    {"Allow", "Read", "Write", "Deny"},
    {"Allow Domains"},
    {"Set Vars", "Deny Vars"},
}};

// The lists of the sub-tab shown, in index order; Editor is EditorModel or its const.
template <class Editor>
auto listsOf(Editor& e) {
  using List = std::remove_reference_t<decltype((e.netList))>;  // const when e is
  switch (e.subTab) {
    case tabFilesystem:
      return std::span<List>(e.fsLists);
    case tabNetwork:
      return std::span<List>(&e.netList, 1);
    case tabEnv:
      return std::span<List>(e.envLists);
    case tabCommands:
    default:
      return std::span<List>(e.cmdLists);
  }
}

// The current list's index, kept inside the sub-tab's lists.
size_t currentIndex(const EditorModel& e) {
  const auto count = static_cast<std::int64_t>(listsOf(e).size());
  return static_cast<size_t>(std::clamp<std::int64_t>(e.listIdx, 0, count - 1));
}

// Hands msg to the current list and keeps what it returns.
rt::Cmd toCurrentList(EditorModel& e, const rt::Msg& msg) {
  return listsOf(e)[currentIndex(e)].UpdateInPlace(msg);
}

rt::Cmd update(EditorModel& e, const rt::Msg& msg) {
  if (e.currentList().IsEditing()) return toCurrentList(e, msg);
  const auto* key = rt::MsgAs<rt::KeyEvent>(msg);
  if (key == nullptr) return nullptr;

  const std::string& k = key->key;
  if (k.size() == 1 && k[0] >= '1' && k[0] <= '4') {
    e.subTab = static_cast<editorTab>(k[0] - '1');
    e.listIdx = 0;
  } else if (k == "b") {
    if (e.subTab == tabNetwork) e.netBlock = !e.netBlock;
  } else if (k == "left") {
    if (e.listIdx > 0) --e.listIdx;
  } else if (k == "right") {
    if (e.listIdx < e.listCount() - 1) ++e.listIdx;
  } else {
    return toCurrentList(e, msg);
  }
  return nullptr;
}

}  // namespace

EditorModel NewEditorModel(const pf::Profile& profile) {
  EditorModel e;
  e.cmdLists = {NewEditableList("Allow", profile.Commands.Allow),
                NewEditableList("Deny", profile.Commands.Deny)};
  e.fsLists = {NewEditableList("Allow", profile.FS.Allow), NewEditableList("Read", profile.FS.Read),
               NewEditableList("Write", profile.FS.Write),
               NewEditableList("Deny", profile.FS.Deny)};
  e.netList = NewEditableList("Allow Domains", profile.Network.AllowDomain);
  e.envLists = {NewEditableList("Set Vars (key=value)", keyValueStrings(profile.Env.SetVars)),
                NewEditableList("Deny Vars", profile.Env.DenyVars)};
  e.netBlock = profile.Network.Block;
  return e;
}

rt::Cmd EditorModel::UpdateInPlace(const rt::Msg& msg) {
  return update(*this, msg);
}

std::string EditorModel::View(int maxRows, int maxCols) const {
  std::string top = "  ";
  for (size_t i = 0; i < editorTabNames.size(); ++i) {
    const rt::Style& style = static_cast<editorTab>(i) == subTab ? activeTabStyle : tabStyle;
    top += style.Render(std::to_string(i + 1) + " " + editorTabNames[i]);
    top += " ";
  }
  top += "\n\n";

  std::string bottom;
  if (subTab == tabNetwork) {
    bottom += "\n\n  Block: ";
    bottom += netBlock ? "yes" : "no";
    bottom += "  (b to toggle)";
  }
  bottom += "\n\n" + helpStyle.Render(helpText);

  const EditableList& list = currentList();
  std::string title = list.title;
  if (listCount() >= 2) {
    const size_t idx = currentIndex(*this);
    title = listTitles()[idx] + " (" + std::to_string(idx + 1) + "/" + std::to_string(listCount()) +
            ")";
  }
  // The list gets the rows that the lines above and below it leave.
  int listRows = 0;
  if (maxRows > 0)
    listRows = std::max(1, maxRows - (rt::CountLines(top) - 1) - (rt::CountLines(bottom) - 1));
  return top + list.ViewAs(title, listRows, maxCols) + bottom;
}

void EditorModel::SyncToProfile(pf::Profile& profile) const {
  profile.Commands.Allow = cmdLists[0].Items();
  profile.Commands.Deny = cmdLists[1].Items();
  profile.FS.Allow = fsLists[0].Items();
  profile.FS.Read = fsLists[1].Items();
  profile.FS.Write = fsLists[2].Items();
  profile.FS.Deny = fsLists[3].Items();
  profile.Network.AllowDomain = netList.Items();
  profile.Network.Block = netBlock;
  profile.Env.SetVars = parseKeyValueStrings(envLists[0].Items());
  profile.Env.DenyVars = envLists[1].Items();
}

const EditableList& EditorModel::currentList() const {
  return listsOf(*this)[currentIndex(*this)];
}

EditorModel EditorModel::withList(std::int64_t idx, EditableList list) const {
  EditorModel e = *this;
  const auto lists = listsOf(e);
  if (subTab == tabNetwork) idx = 0;
  if (idx >= 0 && idx < static_cast<std::int64_t>(lists.size())) {
    lists[static_cast<size_t>(idx)] = std::move(list);
  }
  return e;
}

std::int64_t EditorModel::listCount() const {
  return static_cast<std::int64_t>(listsOf(*this).size());
}

std::vector<std::string> EditorModel::listTitles() const {
  const auto tab = std::clamp<std::int64_t>(subTab, tabCommands, tabEnv);
  return shortTitles[static_cast<size_t>(tab)];
}

pf::TextList keyValueStrings(const pf::TextMap& map) {
  if (!map || map->empty()) return std::nullopt;
  std::vector<std::string> items;
  items.reserve(map->size());
  for (const auto& [name, value] : *map)
    items.push_back(name + "=" + value);
  return items;
}

std::map<std::string, std::string> parseKeyValueStrings(const pf::TextList& items) {
  std::map<std::string, std::string> vars;
  if (!items) return vars;
  for (const std::string& item : *items) {
    const size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    vars[item.substr(0, eq)] = item.substr(eq + 1);
  }
  return vars;
}

}  // namespace tui
