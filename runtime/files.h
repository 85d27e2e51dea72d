// Whole-file chores that several parts share: reading a regular file, making directories.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/error.h"

namespace rt {

/// The most ReadRegularFile reads: as much as the profile's loader reads.
inline constexpr size_t maxWholeFileBytes = size_t{256} << 20;

/// Whether a symbolic link that path itself names is followed, or refused (ELOOP).
enum LinkRule { linkFollowed, linkRefused };

/// The whole content of the regular file at path (links followed unless refused). Opened
/// so that a pipe cannot block the open; anything that is no regular file fails with
/// NotRegularFileError ("open <path>: not a regular file"), a file of more than
/// maxWholeFileBytes (a sparse file of a terabyte, say) with TooLargeError ("read <path>:
/// larger than 256 MiB") before anything is read, other failures with the step and the
/// system's reason.
Result<std::string> ReadRegularFile(const std::string& path, LinkRule links = linkFollowed);

/// ReadRegularFile's reading, handed to take a block at a time (at most 64 KiB each, in
/// order) instead of kept whole, so that a large file costs no memory of its size; size,
/// when given, is set to the file's size as it was opened, before the first block. Fails
/// as ReadRegularFile does.
MaybeError ReadRegularFileInBlocks(const std::string& path,
                                   const std::function<void(std::string_view)>& take,
                                   size_t* size = nullptr, LinkRule links = linkFollowed);

/// Makes dir and each missing directory above it, with mode 0700; nothing when dir is
/// empty or already there.
MaybeError MakeDirectories(const std::string& dir);

}  // namespace rt
