// The document's sections, as runs of the member table: what the reader and the writer
// walk.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "profile/profile.h"

namespace pf {

/// One section of the document: its key and its members, in the order of the file.
struct ProfileSection {
  std::string_view key;
  std::span<const ProfileMember> members;
};

/// How many sections the member table holds: one for each run of rows with one key.
constexpr size_t CountSections() {
  size_t n = 0;
  for (size_t i = 0; i < profileMembers.size(); ++i) {
    if (i == 0 || profileMembers[i].section != profileMembers[i - 1].section) ++n;
  }
  return n;
}

/// The sections in the order of the file.
inline constexpr std::array<ProfileSection, CountSections()> profileSections = [] {
  std::array<ProfileSection, CountSections()> sections{};
  size_t s = 0;
  size_t first = 0;
  for (size_t i = 1; i <= profileMembers.size(); ++i) {
    if (i < profileMembers.size() && profileMembers[i].section == profileMembers[first].section) {
      continue;
    }
    sections[s++] = {profileMembers[first].section,
                     std::span<const ProfileMember>(profileMembers).subspan(first, i - first)};
    first = i;
  }
  return sections;
}();

// A section's rows must stand together: otherwise it would be read and written twice.
static_assert([] {
  for (size_t a = 0; a < profileSections.size(); ++a) {
    for (size_t b = a + 1; b < profileSections.size(); ++b) {
      if (profileSections[a].key == profileSections[b].key) return false;
    }
  }
  return true;
}());

}  // namespace pf
