// Decoding bytes that the profile's lists may go on sharing; the loader's, and its tests'.
#pragma once

#include <memory>
#include <string>

#include "profile/profile.h"
#include "runtime/error.h"

namespace pf {

/// DecodeProfile of bytes, whose lists keep their texts in bytes rather than in copies.
rt::Result<Profile> decodeShared(std::shared_ptr<const std::string> bytes);

}  // namespace pf
