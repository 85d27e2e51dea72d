#include "runtime/key.h"

#include <cstdlib>

#include "runtime/utf8.h"

namespace rt {

std::string Key::Name() const {
  if (code == KeyCode::none) return "";
  std::string name;
  if (mods & modAlt) name += "alt+";
  if (mods & modCtrl) name += "ctrl+";
  if (mods & modShift) name += "shift+";
  if (code == KeyCode::character) {
    AppendUtf8(name, ch);
  } else if (code == KeyCode::function) {
    name += "f" + std::to_string(ch);
  } else {
    for (const auto& [named, spelled] : namedKeys) {
      if (named == code) name += spelled;
    }
  }
  return name;
}

namespace keyname {

void NoSuchKeyName() {
  std::abort();  // only a clang build reads names at run time; g++ refuses them when compiling
}

}  // namespace keyname

}  // namespace rt
