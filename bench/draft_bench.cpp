// What a draft costs, at 200,000 items (about 10 MB of profile).
//
// Bytes: the draft bytes written for one "x" (one item removed) in a session's first draft
// write and in a later one, against the bytes of the lists written whole, as every draft
// write wrote them before drafts were journals. Rounds interleave the two.
//
// Restoring: reading back a journal of 10,000 changes (removals, insertions and
// replacements at random places in random lists, each its own record) made from that
// profile: the base profile's lists decoded from its bytes, then every record applied.
// Timed with and without decoding the base, once each a round in an order that rotates
// from round to round; the medians are reported, and their ratio with its spread.
//
//   draft_bench [ROUNDS]
//
// ROUNDS (default 5). Targets: one "x" at most 4 KiB; restoring under 100 ms.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/generated_profile.h"
#include "bench/interleave.h"
#include "tui/draft.h"
#include "tui/draft_journal.h"
#include "tui/editor.h"

namespace {

constexpr size_t items = 200'000;
constexpr int changes = 10'000;

std::string writeFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

// The bytes of one session's draft writes: its first "x", then a second one.
std::pair<std::uint64_t, std::uint64_t> journalBytes(const std::string& dir,
                                                     const std::string& profile,
                                                     const tui::EditorContent& loaded) {
  std::filesystem::remove_all(dir);
  rt::Result<std::shared_ptr<tui::DraftStore>> store =
      tui::DraftStore::Open(dir, {profile, rt::IdentityOf(profile), loaded});
  if (!store.Ok()) {
    std::fprintf(stderr, "draft_bench: %s\n", store.Err().message.c_str());
    std::exit(1);
  }
  tui::DraftStore& s = *store.Value();
  tui::EditorContent c = loaded;
  c.lists[0].Edit().erase(c.lists[0].Edit().begin() + 1234);
  if (s.Write(s.NextTicket(), c)) std::exit(1);
  const std::uint64_t first = s.BytesWritten();
  c.lists[0].Edit().erase(c.lists[0].Edit().begin() + 4321);
  if (s.Write(s.NextTicket(), c)) std::exit(1);
  return {first, s.BytesWritten() - first};
}

// The bytes of one draft write with the lists written whole.
std::uint64_t wholeBytes(const std::string& dir, const tui::EditorContent& loaded) {
  std::filesystem::remove_all(dir);
  rt::Result<std::shared_ptr<tui::DraftStore>> store = tui::DraftStore::Open(dir, {});
  tui::DraftStore& s = *store.Value();
  tui::EditorContent c = loaded;
  c.lists[0].Edit().erase(c.lists[0].Edit().begin() + 1234);
  if (s.Write(s.NextTicket(), c)) std::exit(1);
  return s.BytesWritten();
}

// A journal of changes records made from the lists of base, and the lists it ends with.
std::pair<std::string, tui::EditorContent> journalOf(const tui::EditorContent& base) {
  std::mt19937 random(42);
  tui::JournalState state = tui::StateOf(base);
  tui::EditorContent c = base;
  std::string bytes = tui::EncodeJournalStart({{true, 1, 2, 3, 4}, 5}, 6, std::nullopt);
  for (int i = 0; i < changes; ++i) {
    pf::TextList::Items& list = c.lists[random() % tui::editorListCount].Edit();
    const size_t at = list.empty() ? 0 : random() % list.size();
    switch (random() % 3) {
      case 0:
        if (!list.empty()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      case 1:
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), "added " + std::to_string(i));
        break;
      default:
        if (!list.empty()) list[at] = "replaced " + std::to_string(i);
        break;
    }
    bytes += tui::EncodeChanges(state, c);
  }
  return {bytes, c};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string root =
      (std::filesystem::temp_directory_path() / ("draft_bench." + std::to_string(::getpid())))
          .string();
  std::filesystem::create_directories(root);
  const pf::Profile profile = bench::GeneratedProfile(bench::Shape::shapeSpread, items);
  const std::string profileBytes = pf::EncodeProfile(profile);
  const std::string profilePath = writeFile(root + "/profile.json", profileBytes);
  const tui::EditorContent loaded = tui::NewEditorModel(profile).Content();

  std::uint64_t first = 0, later = 0, whole = 0;
  for (int r = 0; r < rounds; ++r) {
    std::tie(first, later) = journalBytes(root + "/journal", profilePath, loaded);
    whole = wholeBytes(root + "/whole", loaded);
  }
  std::printf("profile: %zu items, %zu bytes\n", items, profileBytes.size());
  std::printf(
      "one \"x\": first draft write %llu bytes, a later one %llu bytes (target <= 4096); "
      "the lists written whole %llu bytes (%.0f times the first)\n",
      static_cast<unsigned long long>(first), static_cast<unsigned long long>(later),
      static_cast<unsigned long long>(whole),
      static_cast<double>(whole) / static_cast<double>(first));

  // Named apart: a lambda cannot capture a structured binding under every compiler.
  const auto journalAndContent = journalOf(loaded);
  const auto& journal = journalAndContent.first;
  const auto& expected = journalAndContent.second;
  // Each result is kept until the next run of its contestant, so that freeing it is not
  // timed; it is checked outside the timing.
  std::optional<rt::Result<tui::DecodedDraft>> a, b;
  auto check = [&](const std::optional<rt::Result<tui::DecodedDraft>>& r) {
    if (!r->Ok() || !(r->Value().content == expected)) {
      std::fprintf(stderr, "draft_bench: the journal did not read back\n");
      std::exit(1);
    }
  };
  const std::vector<bench::Contestant> contestants = {
      {"restoring, the base decoded",
       [&] {
         a.reset();
         const double ms = bench::TimeMs([&] {
           a.emplace(tui::DecodeJournal(
               journal, [&](const tui::DraftBase&) -> rt::Result<tui::EditorContent> {
                 rt::Result<pf::Profile> p = pf::DecodeProfile(profileBytes);
                 if (!p.Ok()) return p.Err();
                 return tui::NewEditorModel(p.Value()).Content();
               }));
         });
         check(a);
         return ms;
       }},
      {"restoring, the records applied alone",
       [&] {
         b.reset();
         const double ms = bench::TimeMs([&] {
           b.emplace(tui::DecodeJournal(
               journal,
               [&](const tui::DraftBase&) -> rt::Result<tui::EditorContent> { return loaded; }));
         });
         check(b);
         return ms;
       }},
  };
  const bench::Standings s = bench::Interleave(contestants, rounds);
  std::printf(
      "restoring %d changes (journal %zu bytes), %d rounds in rotating order (target < 100 "
      "ms):\n",
      changes, journal.size(), rounds);
  bench::PrintMedians(s);
  bench::PrintRatio(s, 0, 1);
  std::filesystem::remove_all(root);
  return 0;
}
