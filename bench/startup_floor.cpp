// The floor that vesk-tui's start with a large profile is measured against: what any
// program that shows that profile must do before its first frame, done the fastest way at
// hand. It reads the profile with simdjson's DOM parser, copies every list into strings of
// its own, runs `vesk --version` once and reads its output, and draws one frame that ends
// in the program's help line; then it waits to be ended.
#include <simdjson.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/internal/renderer.h"

extern char** environ;

namespace {

// Every list of the profile, copied.
std::vector<std::vector<std::string>> loadLists(const std::string& path) {
  std::vector<std::vector<std::string>> lists;
  simdjson::padded_string bytes;
  if (simdjson::padded_string::load(path).get(bytes) != simdjson::SUCCESS) return lists;
  simdjson::dom::parser parser;
  simdjson::dom::object top;
  if (parser.parse(bytes).get(top) != simdjson::SUCCESS) return lists;
  for (auto [key, section] : top) {
    simdjson::dom::object fields;
    if (section.get(fields) != simdjson::SUCCESS) continue;
    for (auto [name, value] : fields) {
      simdjson::dom::array array;
      if (value.get(array) != simdjson::SUCCESS) continue;
      std::vector<std::string>& list = lists.emplace_back();
      list.reserve(array.size());
      for (simdjson::dom::element item : array) {
        std::string_view text;
        if (item.get(text) == simdjson::SUCCESS) list.emplace_back(text);
      }
    }
  }
  return lists;
}

// `vesk --version`'s output.
std::string toolVersion() {
  int out[2];
  if (::pipe(out) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char vesk[] = "vesk", flag[] = "--version";
  char* argv[] = {vesk, flag, nullptr};
  pid_t pid = 0;
  const int err = ::posix_spawnp(&pid, vesk, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; err == 0 && (n = ::read(out[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  if (err == 0) ::waitpid(pid, nullptr, 0);
  return text;
}

}  // namespace

int main() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return 1;
  const auto lists = loadLists(std::string(home) + "/.config/vesk/profiles/scrivlet-velmora.json");
  size_t items = 0;
  for (const auto& list : lists)
    items += list.size();
  const std::string version = toolVersion();
  std::string frame = " vesk-tui    Dashboard   Editor\n\n" + version + "\n" +
                      std::to_string(items) + " items\n\n  q:quit  Tab:switch tabs";
  rt::Renderer renderer;
  const std::string bytes = "\x1b[?1049h" + renderer.Frame(frame, 80, 24);
  if (::write(1, bytes.data(), bytes.size()) < 0) return 1;
  ::pause();
  return 0;
}
