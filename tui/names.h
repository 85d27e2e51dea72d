// The fixed names of the files the program reads and keeps: the profile it edits, its own
// folder and what it keeps there.
#pragma once

#include <string_view>

namespace tui {

/// The profile's name, as the sandbox tool knows it ("vesk profile validate <name>").
inline constexpr std::string_view profileName = "scrivlet-velmora";
/// The profile's file name in the tool's folder of profiles.
inline constexpr std::string_view profileFileName = "scrivlet-velmora.json";
/// The name of the folder of the program's own files, in $XDG_STATE_HOME or ~/.local/state.
inline constexpr std::string_view stateDirName = "vesk-tui";
/// The folder, in the state folder, where replaced profiles are kept.
inline constexpr std::string_view backupDirName = "backups";
/// How every backup's name begins ("<profileName>.", then the time it was made).
inline constexpr std::string_view backupFamily = "scrivlet-velmora.";
/// The record of an in-place rewrite under way, in the state folder.
inline constexpr std::string_view rewriteRecordName = "scrivlet-velmora.rewrite";
/// How the names of the drafts and of their locks and bases begin ("<profileName>.", then
/// the process id); the one draft of earlier versions is the prefix without its dot.
inline constexpr std::string_view draftPrefix = "scrivlet-velmora.";
/// The ends of a draft's own files: its journal, its lock and its base (the profile file it
/// was made from, kept by a hard link).
inline constexpr std::string_view draftSuffix = ".draft";
inline constexpr std::string_view lockSuffix = ".lock";
inline constexpr std::string_view baseSuffix = ".base";

// Every file of the profile's own is named after it.
static_assert(profileFileName.starts_with(profileName) && backupFamily.starts_with(profileName) &&
              rewriteRecordName.starts_with(profileName) && draftPrefix.starts_with(profileName));

}  // namespace tui
