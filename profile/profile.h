// The profile document: its sections, its file, reading it with comments and writing it
// in its exact indented form. This is all the program uses of profile/; the rest of the
// folder is its own.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "profile/textlist.h"
#include "runtime/error.h"

namespace pf {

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

/// Where a member's value of type T lives in a Profile.
template <class T>
struct MemberField {
  T& (*at)(Profile&) = nullptr;

  T& operator()(Profile& p) const { return at(p); }
  /// For reading: the accessors only point into p and change nothing in it.
  const T& operator()(const Profile& p) const { return at(const_cast<Profile&>(p)); }
};

/// What a member of the document holds.
enum MemberKind { memberText, memberFlag, memberList, memberMap };

/// One member of the document: its section's key, its own key and where it lives in a
/// Profile. Only the field of its kind is set.
struct ProfileMember {
  std::string_view section;
  std::string_view key;
  MemberKind kind;
  MemberField<std::string> text;
  MemberField<bool> flag;
  MemberField<TextList> list;
  MemberField<TextMap> map;

  constexpr ProfileMember(std::string_view s, std::string_view k, std::string& (*at)(Profile&))
      : section(s), key(k), kind(memberText), text{at} {}
  constexpr ProfileMember(std::string_view s, std::string_view k, bool& (*at)(Profile&))
      : section(s), key(k), kind(memberFlag), flag{at} {}
  constexpr ProfileMember(std::string_view s, std::string_view k, TextList& (*at)(Profile&))
      : section(s), key(k), kind(memberList), list{at} {}
  constexpr ProfileMember(std::string_view s, std::string_view k, TextMap& (*at)(Profile&))
      : section(s), key(k), kind(memberMap), map{at} {}

  /// Calls f with the member's value in p (a Profile, const or not).
  template <class P, class F>
  decltype(auto) Visit(P& p, F&& f) const {
    switch (kind) {
      case memberText:
        return f(text(p));
      case memberFlag:
        return f(flag(p));
      case memberList:
        return f(list(p));
      case memberMap:
      default:
        return f(map(p));
    }
  }
};

// clang-format off
/// Every member of the document, in the order of the file: the sections in their order,
/// each section's members together in theirs. The reader and the writer know the document
/// only through this table.
inline constexpr std::array<ProfileMember, 14> profileMembers = {{
    {"meta",        "name",         [](Profile& p) -> auto& { return p.Meta.Name; }},
    {"meta",        "description",  [](Profile& p) -> auto& { return p.Meta.Description; }},
    {"groups",      "include",      [](Profile& p) -> auto& { return p.Groups.Include; }},
    {"commands",    "allow",        [](Profile& p) -> auto& { return p.Commands.Allow; }},
    {"commands",    "deny",         [](Profile& p) -> auto& { return p.Commands.Deny; }},
    {"workdir",     "access",       [](Profile& p) -> auto& { return p.Workdir.Access; }},
    {"filesystem",  "allow",        [](Profile& p) -> auto& { return p.FS.Allow; }},
    {"filesystem",  "read",         [](Profile& p) -> auto& { return p.FS.Read; }},
    {"filesystem",  "write",        [](Profile& p) -> auto& { return p.FS.Write; }},
    {"filesystem",  "deny",         [](Profile& p) -> auto& { return p.FS.Deny; }},
    {"network",     "block",        [](Profile& p) -> auto& { return p.Network.Block; }},
    {"network",     "allow_domain", [](Profile& p) -> auto& { return p.Network.AllowDomain; }},
    {"environment", "set_vars",     [](Profile& p) -> auto& { return p.Env.SetVars; }},
    {"environment", "deny_vars",    [](Profile& p) -> auto& { return p.Env.DenyVars; }},
}};
// clang-format on

/// The row of profileMembers with these keys. Evaluated while compiling only, so a name
/// that is not in the table stops the build there.
consteval const ProfileMember* FindMember(std::string_view section, std::string_view key) {
  for (const ProfileMember& m : profileMembers) {
    if (m.section == section && m.key == key) return &m;
  }
  throw "no such member of the profile";  // not a constant expression: a compile error
}

/// $HOME/.config/vesk/profiles/<fileName>, cleaned; an error when HOME is unset or empty.
rt::Result<std::string> DefaultProfilePath(std::string_view fileName);

/// Reads the file and decodes it whole, comments and all; an error names the file. The
/// lists keep their texts in the file's bytes, held once for all of them. A large file is
/// mapped, and its bytes made the process's own on a thread beside the decoding.
rt::Result<Profile> LoadProfile(const std::string& path);

/// A copy of the bytes a save replaces, as PreviousCopy::keep kept it.
struct KeptCopy {
  std::string path;
  /// The directory whose entry for path is not flushed yet, "" when it is: the save
  /// flushes it while it flushes the new file, and before the rename.
  std::string unflushedDir;
};

/// Where the bytes a save replaces were kept before it began: the copy's path, or why no
/// copy could be made ("" in both when none was tried).
struct PreviousCopy {
  std::string path;
  std::string whyNone;
  /// When set, the save calls it once it knows how the file will be replaced and only when
  /// the file's bytes will change, before the file is touched, to keep the bytes: copy is
  /// true for a rewrite in place (a hard link would be rewritten with the file), false
  /// once the new file is written and before it is flushed and renamed over the old one.
  /// It gives the kept copy (for path) or why none was kept (for whyNone).
  std::function<rt::Result<KeptCopy>(bool copy)> keep;
  /// Where an in-place rewrite records that it is under way (a RewriteRecord, flushed
  /// before the file is opened and removed once the rewrite is flushed); "" for none. A
  /// whole save of the file removes a record left there.
  std::string rewriteRecord;
};

/// Replaces the file with the encoded profile; the old file stays whole on failure. Where
/// the directory allows no new file, the file is rewritten in place, but only when
/// previous names a copy of its old bytes, which a failure then points to.
rt::MaybeError SaveProfile(const std::string& path, const Profile& profile,
                           const PreviousCopy& previous = {});

/// As SaveProfile, with the bytes given: for putting a kept copy back.
rt::MaybeError SaveFileBytes(const std::string& path, std::string_view bytes,
                             const PreviousCopy& previous);

/// An in-place rewrite that was under way: the file and the copy of its previous bytes.
struct RewriteRecord {
  std::string path;
  std::string backup;
  bool operator==(const RewriteRecord&) const = default;
};

/// The rewrite recorded at recordPath, if a whole record is there.
std::optional<RewriteRecord> ReadRewriteRecord(const std::string& recordPath);

/// Why a save of path would be refused before anything is written (a directory, no
/// regular file, read-only, not writable), or none; a missing file is no refusal.
rt::MaybeError SaveRefusal(const std::string& path);

/// For a program about to end without waiting for its saves: removes the new files of the
/// saves still being written, and no save replaces a file after this. The files they were
/// to replace keep their old content. A rewrite in place under way is waited for first,
/// as a cut would leave the file torn.
void AbandonSaves();

/// Decodes a document, reading "//" and "/* */" comments outside strings as if they were
/// not there; a syntax or type error names its line and column in the bytes as given. The
/// lists keep their texts in one copy of the bytes; a document over 1 GiB is refused.
rt::Result<Profile> DecodeProfile(std::string_view bytes);

/// A member of the document that the reader skipped, as no member of profileMembers: its
/// keys as written, joined by "." ("version", "commands.ask"), and where its key stands,
/// line and column counted from 1 as in a decoding error.
struct SkippedMember {
  std::string path;
  size_t line = 0;
  size_t column = 0;
  bool operator==(const SkippedMember&) const = default;
};

/// What a document holds that its Profile does not keep.
struct DecodeNotes {
  bool comments = false;
  std::vector<SkippedMember> skipped;  // in the order of the file
  bool operator==(const DecodeNotes&) const = default;
};

/// DecodeProfile, and in notes what the document holds that the profile does not keep
/// (notes is left empty when decoding fails).
rt::Result<Profile> DecodeProfile(std::string_view bytes, DecodeNotes& notes);

/// LoadProfile, and in notes what the file holds that the profile does not keep, found by
/// the same decoding (notes is left empty when loading fails).
rt::Result<Profile> LoadProfile(const std::string& path, DecodeNotes& notes);

/// The bytes profile was decoded from (a loaded profile's: the file's), while one of its
/// lists still keeps texts in them; empty otherwise.
std::string_view SourceBytes(const Profile& profile);

/// Whether bytes are EncodeProfile(profile); what profile's lists keep in bytes, where
/// the encoding would write it, is taken as it stands rather than encoded and compared.
bool EncodesAs(const Profile& profile, std::string_view bytes);

/// The profile's exact file form; cannot fail.
std::string EncodeProfile(const Profile& profile);

/// EncodeProfile made in parts by up to threads threads at once (fewer for a small
/// profile, or when no thread can be had): the same bytes, sooner for a large profile.
std::string EncodeProfile(const Profile& profile, size_t threads);

}  // namespace pf
