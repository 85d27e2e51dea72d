// The draft reader under arbitrary bytes, as a draft on disk is input from outside: it
// never crashes, and whatever it reads comes back the same when written again, whole or
// as the records that take the base's lists to it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tui/draft_journal.h"

namespace {

tui::EditorContent baseLists() {
  tui::EditorContent c;
  c.lists[0] = pf::TextList::Items{"ls", "git", "make"};
  c.lists[6] = pf::TextList::Items{"example.org"};
  return c;
}

rt::Result<tui::EditorContent> loadBase(const tui::DraftBase&) {
  return baseLists();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  rt::Result<tui::DecodedDraft> draft = tui::DecodeJournal(bytes, loadBase);
  if (!draft.Ok()) return 0;
  const tui::DecodedDraft& d = draft.Value();

  const std::string whole = tui::EncodeJournalStart(d.base, d.made, d.content);
  rt::Result<tui::DecodedDraft> again = tui::DecodeJournal(whole, loadBase);
  if (!again.Ok() || !(again.Value().content == d.content) || !(again.Value().base == d.base)) {
    std::abort();
  }

  tui::JournalState state = tui::StateOf(baseLists());
  const std::string journal =
      tui::EncodeJournalStart(d.base, d.made, std::nullopt) + tui::EncodeChanges(state, d.content);
  rt::Result<tui::DecodedDraft> replayed = tui::DecodeJournal(journal, loadBase);
  if (d.base.id.exists && (!replayed.Ok() || !(replayed.Value().content == d.content))) {
    std::abort();
  }
  return 0;
}
