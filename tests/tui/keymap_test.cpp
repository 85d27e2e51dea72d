// The tables of keys: each key means one thing in its context, and the README and the manual
// page name every key that a table binds.
#include "tui/keymap.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/textinput.h"

namespace tui {
namespace {

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The words a manual page sets in bold: the arguments of its .B, .BR and .RB lines, a
// quoted argument as one word.
std::set<std::string> boldWords(const std::string& page) {
  std::set<std::string> words;
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(".B ") && !line.starts_with(".BR ") && !line.starts_with(".RB ")) {
      continue;
    }
    const std::string args = line.substr(line.find(' ') + 1);
    for (size_t i = 0; i < args.size();) {
      if (args[i] == ' ') {
        ++i;
        continue;
      }
      const bool quoted = args[i] == '"';
      const size_t start = quoted ? i + 1 : i;
      size_t end = args.find(quoted ? '"' : ' ', start);
      if (end == std::string::npos) end = args.size();
      words.insert(args.substr(start, end - start));
      i = end + 1;
    }
  }
  return words;
}

// Every key of every table, with the table's name, for the checks below.
struct BoundKey {
  std::string table;
  std::string name;
  int action;
};

template <class Table>
void addKeys(std::vector<BoundKey>& out, const char* table, const Table& bindings) {
  for (const auto& b : bindings) {
    for (const rt::Key& k : b.keys) {
      if (k.code != rt::KeyCode::none) out.push_back({table, k.Name(), static_cast<int>(b.action)});
    }
  }
}

std::vector<BoundKey> everyBoundKey() {
  std::vector<BoundKey> keys;
  addKeys(keys, "global", globalBindings);
  addKeys(keys, "dashboard", dashboardBindings);
  addKeys(keys, "editor", editorBindings);
  addKeys(keys, "input", inputBindings);
  addKeys(keys, "search", searchBindings);
  addKeys(keys, "help", helpBindings);
  addKeys(keys, "changes", changesBindings);
  addKeys(keys, "text input", rt::textInputBindings);
  return keys;
}

TEST(KeymapTest, TheReadmeAndTheManualPageNameEveryBoundKey) {
  const std::string readme = fileText(VESK_SOURCE_DIR "/README.md");
  const std::set<std::string> bold = boldWords(fileText(VESK_SOURCE_DIR "/doc/vesk-tui.1"));
  ASSERT_FALSE(readme.empty());
  ASSERT_FALSE(bold.empty());
  for (const BoundKey& k : everyBoundKey()) {
    EXPECT_NE(readme.find("`" + k.name + "`"), std::string::npos)
        << "README.md does not name " << k.table << " key " << k.name;
    EXPECT_TRUE(bold.contains(k.name))
        << "vesk-tui.1 does not name " << k.table << " key " << k.name;
  }
}

TEST(KeymapTest, AKeyStandsForOneActionInEachContext) {
  const std::vector<BoundKey> keys = everyBoundKey();
  for (const BoundKey& a : keys) {
    for (const BoundKey& b : keys) {
      if (a.table == b.table && a.name == b.name) {
        EXPECT_EQ(a.action, b.action) << a.table << " key " << a.name;
      }
    }
  }
}

// The program's messages tell the user which key to press: each named key does what its
// message says, in the context where the message is shown.
TEST(KeymapTest, TheKeysThatMessagesNameDoWhatTheySay) {
  auto key = [](const char* name) { return *rt::Key::Parse(name); };
  // "Unsaved changes! Press Q to force quit, or s to save." (both tabs)
  EXPECT_EQ(rt::ActionOf(globalBindings, key("Q")), keyForceQuit);
  EXPECT_EQ(rt::ActionOf(globalBindings, key("s")), keySave);
  // "…: press P to put them back"
  EXPECT_EQ(rt::ActionOf(globalBindings, key("P")), keyPutBack);
  // "Paste ignored: press a to add an item"
  EXPECT_EQ(rt::ActionOf(editorBindings, key("a")), editAdd);
  // "…press R on the Editor tab to restore them, D to discard them"; "…d shows both"
  EXPECT_EQ(rt::ActionOf(editorBindings, key("R")), editRestoreDraft);
  EXPECT_EQ(rt::ActionOf(editorBindings, key("D")), editDiscardDraft);
  EXPECT_EQ(rt::ActionOf(editorBindings, key("d")), editChanges);
}

}  // namespace
}  // namespace tui
