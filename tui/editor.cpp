#include "tui/editor.h"

namespace tui {

// Placeholders until the editor lands.
EditorModel NewEditorModel(const Profile&) { return EditorModel{}; }
std::pair<EditorModel, rt::Cmd> EditorModel::Update(const rt::Msg&) const {
  return {*this, nullptr};
}
std::string EditorModel::View(int) const { return "Editor"; }
void EditorModel::SyncToProfile(Profile&) const {}
const EditableList& EditorModel::currentList() const { return netList; }
EditorModel EditorModel::withList(std::int64_t, EditableList) const { return *this; }
std::int64_t EditorModel::listCount() const { return 1; }
std::vector<std::string> EditorModel::listTitles() const { return {}; }
TextList keyValueStrings(const TextMap&) { return std::nullopt; }
std::map<std::string, std::string> parseKeyValueStrings(const TextList&) { return {}; }

}  // namespace tui
