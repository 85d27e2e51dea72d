// Decoding bytes that the profile's lists may go on sharing; the loader's, and its tests'.
#pragma once

#include <cstddef>
#include <memory>

#include "profile/profile.h"
#include "runtime/error.h"

namespace pf {

/// DecodeProfile of the size bytes at bytes, whose lists keep their texts in them rather
/// than in copies; the bytes must not change afterwards. With notes, what the profile does
/// not keep is written there, as DecodeProfile(bytes, notes) does.
rt::Result<Profile> DecodeShared(std::shared_ptr<const char[]> bytes, size_t size,
                                 DecodeNotes* notes = nullptr);

}  // namespace pf
