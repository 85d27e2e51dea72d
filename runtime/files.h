// Whole-file chores that several parts share: reading a regular file, making directories,
// writing every byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/error.h"

namespace rt {

/// The most ReadRegularFile reads: as much as the profile's loader reads.
inline constexpr size_t maxWholeFileBytes = size_t{256} << 20;

/// The whole content of the regular file at path (links followed). Opened so that a pipe
/// cannot block the open; anything that is no regular file fails with "open <path>: not a
/// regular file", a file of more than maxWholeFileBytes (a sparse file of a terabyte, say)
/// with "read <path>: larger than 256 MiB" before anything is read, other failures with
/// the step and the system's reason.
Result<std::string> ReadRegularFile(const std::string& path);

/// Makes dir and each missing directory above it, with mode 0700; nothing when dir is
/// empty or already there.
MaybeError MakeDirectories(const std::string& dir);

/// Writes all of bytes to fd, again after an interruption; false with errno set when a
/// write fails or writes nothing.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace rt
