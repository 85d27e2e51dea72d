// A throwaway installation in which every check of vesk-tui passes: the stand-in sandbox
// tool and a stand-in agent on PATH, the stand-in launcher wrapper first on PATH, a
// commented profile with every list filled, and the credentials directory.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/path.h"

namespace bench {

class InstalledHome {
 public:
  /// Lays the installation out under a fresh directory in TMPDIR (or /tmp), with the given
  /// profile text, or the commented fixture profile when it is empty.
  explicit InstalledHome(const std::string& profileText = "") {
    namespace fs = std::filesystem;
    const std::string tmp = rt::GetEnv("TMPDIR").value_or("");
    std::string pattern = (tmp.empty() ? "/tmp" : tmp) + "/vesk-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root = pattern;
    home = root + "/home";
    const std::string fixtures = VESK_FIXTURES;
    for (const char* dir : {"/home/.local/bin", "/home/.config/vesk/profiles", "/home/.velmora",
                            "/tools", "/agent", "/work"}) {
      fs::create_directories(root + dir);
    }
    fs::copy_file(fixtures + "/bin/vesk", root + "/tools/vesk");
    fs::copy_file(fixtures + "/wrapper/scrivlet", home + "/.local/bin/scrivlet");
    fs::copy_file(fixtures + "/wrapper/scrivlet", root + "/agent/scrivlet");
    const std::string profile = home + "/.config/vesk/profiles/scrivlet-velmora.json";
    if (profileText.empty()) {
      fs::copy_file(fixtures + "/e2e/session.jsonc", profile);
    } else {
      std::ofstream(profile, std::ios::binary) << profileText;
    }
    path = home + "/.local/bin:" + root + "/tools:" + root + "/agent";
  }
  InstalledHome(const InstalledHome&) = delete;
  InstalledHome& operator=(const InstalledHome&) = delete;
  ~InstalledHome() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  /// The stand-in sandbox tool.
  std::string Vesk() const { return root + "/tools/vesk"; }
  /// HOME.
  std::string Home() const { return home; }
  /// A working directory outside HOME.
  std::string WorkDir() const { return root + "/work"; }
  /// The profile file.
  std::string ProfilePath() const { return home + "/.config/vesk/profiles/scrivlet-velmora.json"; }
  /// The whole environment to run with: HOME, PATH and a 24-bit colour terminal in a UTF-8
  /// locale.
  std::vector<std::string> Env() const {
    return {"HOME=" + home, "PATH=" + path, "TERM=xterm-256color", "COLORTERM=truecolor",
            "LANG=C.UTF-8"};
  }

 private:
  std::string root, home, path;
};

}  // namespace bench
