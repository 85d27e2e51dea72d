// The profile document: its sections, its file, reading it with comments and writing it
// in its exact indented form. This is all the program uses of profile/; the rest of the
// folder is its own.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.h"

namespace pf {

/// Absent (nullopt), present and empty, or present with elements.
using TextList = std::optional<std::vector<std::string>>;

/// Absent (nullopt), present and empty, or present with entries; written sorted by key.
using TextMap = std::optional<std::map<std::string, std::string>>;

struct ProfileMeta {
  std::string Name;
  std::string Description;
  bool operator==(const ProfileMeta&) const = default;
};

struct ProfileGroups {
  TextList Include;
  bool operator==(const ProfileGroups&) const = default;
};

struct ProfileCommands {
  TextList Allow;
  TextList Deny;
  bool operator==(const ProfileCommands&) const = default;
};

struct ProfileWorkdir {
  std::string Access;
  bool operator==(const ProfileWorkdir&) const = default;
};

struct ProfileFS {
  TextList Allow;
  TextList Read;
  TextList Write;
  TextList Deny;
  bool operator==(const ProfileFS&) const = default;
};

struct ProfileNetwork {
  bool Block = false;
  TextList AllowDomain;
  bool operator==(const ProfileNetwork&) const = default;
};

struct ProfileEnv {
  TextMap SetVars;
  TextList DenyVars;
  bool operator==(const ProfileEnv&) const = default;
};

/// The sandbox profile; a new one has empty texts, block false, lists and map absent.
struct Profile {
  ProfileMeta Meta;
  ProfileGroups Groups;
  ProfileCommands Commands;
  ProfileWorkdir Workdir;
  ProfileFS FS;
  ProfileNetwork Network;
  ProfileEnv Env;
  bool operator==(const Profile&) const = default;
};

/// $HOME/.config/vesk/profiles/scrivlet-velmora.json, cleaned; an error when HOME is
/// unset or empty.
rt::Result<std::string> DefaultProfilePath();

/// Reads the file and decodes it whole, comments and all; an error names the file.
rt::Result<Profile> LoadProfile(const std::string& path);

/// Replaces the file with the encoded profile; the old file stays whole on failure.
rt::MaybeError SaveProfile(const std::string& path, const Profile& profile);

/// For a program about to end without waiting for its saves: removes the new files of the
/// saves still being written, and no save replaces a file after this. The files they were
/// to replace keep their old content.
void AbandonSaves();

/// Decodes a document, reading "//" and "/* */" comments outside strings as if they were
/// not there; a syntax or type error names its line and column in bytes.
rt::Result<Profile> DecodeProfile(std::string_view bytes);

/// The profile's exact file form; cannot fail.
std::string EncodeProfile(const Profile& profile);

}  // namespace pf
