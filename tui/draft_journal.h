// The draft file's form: a header naming the profile file the edits were made from, the
// lists as they then stood (in full, or as "the base file beside the draft"), then one
// record for each burst of changes, appended as the user edits.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.h"
#include "runtime/fileid.h"
#include "tui/editor_lists.h"

namespace tui {

/// The profile file a draft was made from: its identity and a digest of its bytes; none
/// when there was no such file.
struct DraftBase {
  rt::FileIdentity id;
  std::uint64_t digest = 0;
  bool operator==(const DraftBase&) const = default;
};

/// A digest of bytes, to tell whether a file's bytes are the ones a draft was made from.
std::uint64_t DigestOf(std::string_view bytes);

/// DigestOf taken a block at a time: made with the bytes' whole size, given them in order
/// in blocks of any lengths, it holds DigestOf(the bytes).
class Digest {
 public:
  explicit Digest(std::uint64_t size);
  /// Takes the next bytes.
  void Add(std::string_view block);
  /// DigestOf the bytes taken so far, when they are all of them.
  std::uint64_t Value() const;

 private:
  void word(const char* at);
  std::uint64_t h;
  char pending[8] = {};
  size_t pendingCount = 0;
};

/// The header line and the first record: the base, the start time, then the whole content
/// (snapshot) or, when content is none, a record saying the lists are the base file's.
std::string EncodeJournalStart(const DraftBase& base, std::int64_t made,
                               const std::optional<EditorContent>& content);

/// What a list looked like when last written, enough to tell what changed: each item's
/// hash, none when the list was absent.
using ListHashes = std::optional<std::vector<std::uint64_t>>;
/// The hashes of every list and the block switch, as last written.
struct JournalState {
  std::array<ListHashes, editorListCount> lists;
  bool netBlock = false;
};

/// The hashes of content.
JournalState StateOf(const EditorContent& content);

/// The records that take a draft from state to content (empty when nothing changed): per
/// list one splice of the items between the common start and the common end, an absence,
/// and the block switch. state becomes content's.
std::string EncodeChanges(JournalState& state, const EditorContent& content);

/// A draft file read back.
struct DecodedDraft {
  DraftBase base;
  std::int64_t made = 0;
  EditorContent content;
};

/// The draft in bytes, with the base file's lists given by loadBase when its first record
/// names them; a failure says what is wrong. A last record cut short (a write that was
/// stopped part way) is left out. The form of earlier versions ("vesk-tui draft 1", the
/// lists alone) is read too, with no base.
rt::Result<DecodedDraft> DecodeJournal(
    std::string_view bytes,
    const std::function<rt::Result<EditorContent>(const DraftBase&)>& loadBase);

}  // namespace tui
