// The profile's file form made in parts that can be encoded apart and in any order, so that
// a save can encode several at once and write the first while the rest are being made.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "profile/profile.h"

namespace pf {

/// A place in the document: before the item-th element of the value of profileMembers'
/// member-th row. A value that is no list with elements has one place, before itself; the
/// end is {profileMembers.size(), 0}.
struct DocumentPlace {
  size_t member = 0;
  size_t item = 0;
  bool operator==(const DocumentPlace&) const = default;
};

/// Places that cut profile's document into pieces of about pieceSize bytes each, escapes
/// not counted: the start, the places between the pieces in order, and the end.
std::vector<DocumentPlace> PlanPieces(const Profile& profile, size_t pieceSize);

/// Appends the bytes of profile's document from `from` up to `to`; the parts between any
/// places from the start to the end, put together, are EncodeProfile(profile).
void EncodeProfilePart(const Profile& profile, DocumentPlace from, DocumentPlace to,
                       std::string& out);

/// Hands the bytes of EncodeProfile(profile) to write, in order, in parts. A run of a packed
/// list's texts that its shared bytes already hold as the encoding writes them (in the
/// program's own layout, no text needing an escape) is handed over as a view into those
/// bytes; the rest is encoded into buffer, which is handed over (and cleared) whenever it
/// holds flushAt bytes, and at the end. False as soon as write returns false.
bool StreamProfile(const Profile& profile, std::string& buffer, size_t flushAt,
                   const std::function<bool(std::string_view)>& write);

/// True when at least half of the elements of profile's lists are packed in shared bytes,
/// which StreamProfile may hand over without encoding them.
bool MostlyPacked(const Profile& profile);

/// A cheap first estimate of the encoding's size: its bytes without the escapes, and some
/// room to spare.
size_t EncodedSizeHint(const Profile& profile);

}  // namespace pf
