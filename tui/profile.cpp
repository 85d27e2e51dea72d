/*
 * Derives the profile's default location from the home directory, handing back either a path or an
 * error in one Result.
 */
#include "tui/profile.h"

#include "runtime/path.h"

namespace tui {

rt::Result<std::string> DefaultProfilePath() {
  const std::string home = rt::HomeDir();
  // An empty home would yield a path outside any home directory, so it ends here as an error.
  if (home.empty()) return rt::Error{"$HOME is not defined"};
  // A home of "/home/u" gives "/home/u/.config/vesk/profiles/scrivlet-velmora.json".
  return rt::JoinPath({home, ".config", "vesk", "profiles", "scrivlet-velmora.json"});
}

// Placeholders until the reader and writer land.
rt::Result<Profile> LoadProfile(const std::string& path) {
  return rt::Error{"read " + path + ": not implemented"};
}
rt::MaybeError SaveProfile(const std::string& path, const Profile&) {
  return rt::Error{"open " + path + ": not implemented"};
}
rt::Result<Profile> DecodeProfile(std::string_view) { return rt::Error{"not implemented"}; }
std::string EncodeProfile(const Profile&) { return {}; }
std::string stripJSONCComments(std::string_view bytes) { return std::string(bytes); }

}  // namespace tui
