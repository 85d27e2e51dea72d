/*
 * Turns the editor's lists into the text of a draft journal and back. EncodeJournalStart writes
 * the head, which ends either with the lists in full or with a note to take them from the base.
 * EncodeChanges compares content with the hashes StateOf made, returns the records that lead from
 * one to the other and moves the hashes on, so its calls must follow the order in which the
 * records enter the journal. DecodeJournal takes the starting lists from the snapshot or from
 * loadBase, then replays the records on chunked lists. Digest hashes a byte stream that may arrive
 * in pieces.
 */
#include "tui/draft_journal.h"

#include <charconv>
#include <deque>

namespace tui {
namespace {

constexpr std::string_view firstLine = "vesk-tui draft 2";
// The whole-lists form that earlier versions of the program wrote.
constexpr std::string_view firstLineBefore = "vesk-tui draft 1";

// A line feed ends an item, so one inside the item must be escaped or the reader would count two
// items. Backslash is doubled to keep the escapes unambiguous. An empty item becomes an empty
// line.
void appendEscaped(std::string& out, std::string_view item) {
  for (char c : item) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  out += '\n';
}

// Reverses appendEscaped and accepts nothing that it could not have written as an escape: an
// unknown letter after a backslash gives none, which readItems reports as a broken record.
std::optional<std::string> unescaped(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\') {
      out += line[i];
      continue;
    }
    // A backslash as the last character has nothing to escape.
    if (++i == line.size()) return std::nullopt;
    if (line[i] == '\\') {
      out += '\\';
    } else if (line[i] == 'n') {
      out += '\n';
    } else if (line[i] == 'r') {
      out += '\r';
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// The whole text must be the number: "12x", an empty word, a leading space or plus sign and a
// value too large for Int all give none, as does a minus sign when Int is unsigned.
template <class Int>
std::optional<Int> number(std::string_view text) {
  Int n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// The words of a line split at single spaces.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t from = 0;
  for (;;) {
    const size_t space = line.find(' ', from);
    // At the last word space is npos, and substr cuts the oversized count down to the rest of the
    // line. Two spaces in a row give an empty word, so the word counts checked by the callers no
    // longer match.
    out.push_back(line.substr(from, space - from));
    if (space == std::string_view::npos) return out;
    from = space + 1;
  }
}

// Lists carry no number here, so readSnapshot must walk them in the same order. "absent" and
// "items 0" differ: no list against an empty one.
void appendSnapshot(std::string& out, const EditorContent& content) {
  out += "snapshot\nblock ";
  out += content.netBlock ? "yes\n" : "no\n";
  for (const pf::TextList& list : content.lists) {
    if (!list) {
      out += "absent\n";
      continue;
    }
    out += "items " + std::to_string(list.size()) + "\n";
    for (std::string_view item : list)
      appendEscaped(out, item);
  }
}

// std::hash promises equal results only within one run of the program, so these values may live in
// JournalState but must not go into the journal. EncodeChanges treats items with equal hashes as
// equal.
std::uint64_t itemHash(std::string_view item) {
  return std::hash<std::string_view>{}(item)*0x9e3779b97f4a7c15ULL + item.size();
}

// A list being rebuilt from records: its items in chunks, so that a change in the middle
// of a long list moves a chunk's items, not the whole list's.
class ChunkedList {
 public:
  // The size of the chunks made by a split; a chunk may grow to twice this before it is split.
  static constexpr size_t chunkItems = 512;

  size_t size() const { return total; }

  void Assign(std::vector<std::string> items) {
    chunks.clear();
    total = 0;
    insert(0, items);
  }

  // Erasing first keeps from valid for the insert. The range is not checked here: from + removed
  // must not exceed size(), which applyRecord makes sure of. The strings in added are moved out.
  void Splice(size_t from, size_t removed, std::vector<std::string>& added) {
    erase(from, removed);
    insert(from, added);
  }

  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.reserve(total);
    for (std::vector<std::string>& chunk : chunks)
      for (std::string& item : chunk)
        out.push_back(std::move(item));
    chunks.clear();
    total = 0;
    return out;
  }

 private:
  // The chunk holding position at (or the end of the last chunk) and the offset in it.
  std::pair<size_t, size_t> find(size_t at) const {
    size_t c = 0;
    // With > rather than >=, a position on a boundary belongs to the end of the earlier chunk:
    // with chunks of 512 and 512, position 512 gives {0, 512}. An insert then appends there, while
    // erase steps on to the next chunk.
    while (c < chunks.size() && at > chunks[c].size()) {
      at -= chunks[c].size();
      ++c;
    }
    return {c, at};
  }

  void erase(size_t from, size_t count) {
    // Each turn removes items from one chunk, and from stays put because later items slide down to
    // it. Removing 100 at 500 from chunks of 512 and 512 takes 12 from the first, then 88 from the
    // second.
    while (count > 0) {
      auto [c, off] = find(from);
      if (off == chunks[c].size()) {  // at the end of a chunk: the next one starts there
        ++c;
        off = 0;
      }
      std::vector<std::string>& chunk = chunks[c];
      const size_t n = std::min(count, chunk.size() - off);
      chunk.erase(chunk.begin() + static_cast<std::ptrdiff_t>(off),
                  chunk.begin() + static_cast<std::ptrdiff_t>(off + n));
      // No empty chunk is kept, so erase finds at least one item to remove on each turn. The chunk
      // reference is dead after this.
      if (chunk.empty()) chunks.erase(chunks.begin() + static_cast<std::ptrdiff_t>(c));
      count -= n;
      total -= n;
    }
  }

  void insert(size_t at, std::vector<std::string>& items) {
    if (items.empty()) return;
    auto [c, off] = find(at);
    // For a position within the list this happens only when there are no chunks yet.
    if (c == chunks.size()) {
      chunks.emplace_back();
      off = 0;
    }
    std::vector<std::string>& chunk = chunks[c];
    chunk.insert(chunk.begin() + static_cast<std::ptrdiff_t>(off),
                 std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    total += items.size();
    // Splitting only past 1024 items spares small inserts a split each time. A chunk of 1025
    // becomes 512, 512 and 1.
    if (chunk.size() > 2 * chunkItems) {
      // Split into chunks of chunkItems, the last one holding the rest.
      std::vector<std::vector<std::string>> parts;
      for (size_t i = 0; i < chunk.size(); i += chunkItems) {
        const size_t end = std::min(chunk.size(), i + chunkItems);
        parts.emplace_back(
            std::make_move_iterator(chunk.begin() + static_cast<std::ptrdiff_t>(i)),
            std::make_move_iterator(chunk.begin() + static_cast<std::ptrdiff_t>(end)));
      }
      // The items already sit in parts, so the emptied chunk can go and the parts take its place
      // in the same order.
      chunks.erase(chunks.begin() + static_cast<std::ptrdiff_t>(c));
      chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(c),
                    std::make_move_iterator(parts.begin()), std::make_move_iterator(parts.end()));
    }
  }

  std::deque<std::vector<std::string>> chunks;
  // The sum of the chunk sizes; insert and erase keep it in step.
  size_t total = 0;
};

// Reads the lines of a text one by one; a last line without its line feed is no line.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text(text) {}
  // On an unfinished last line pos stays where it is, so AtEnd() remains false and the caller can
  // tell a cut text from one that ended cleanly.
  std::optional<std::string_view> Next() {
    const size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    return line;
  }
  bool AtEnd() const { return pos == text.size(); }
  size_t Left() const { return text.size() - pos; }

 private:
  std::string_view text;
  size_t pos = 0;
};

// The content being rebuilt: each list present or absent, with its items.
struct Rebuilt {
  // No value means the list is absent, which is not the same as present with no items.
  std::array<std::optional<ChunkedList>, editorListCount> lists;
  bool netBlock = false;

  void Set(EditorContent content) {
    netBlock = content.netBlock;
    for (size_t i = 0; i < lists.size(); ++i) {
      if (!content.lists[i]) {
        lists[i].reset();
        continue;
      }
      std::vector<std::string> items(content.lists[i].begin(), content.lists[i].end());
      lists[i].emplace().Assign(std::move(items));
    }
  }

  EditorContent Take() {
    EditorContent out;
    out.netBlock = netBlock;
    for (size_t i = 0; i < lists.size(); ++i) {
      if (lists[i]) out.lists[i] = pf::TextList(lists[i]->Take());
    }
    return out;
  }
};

// What reading a record gave: done, cut short by the end of the bytes, or broken.
enum RecordRead { recordDone, recordCut, recordBroken };

// Reads count item lines.
RecordRead readItems(LineReader& lines, size_t count, std::vector<std::string>& items) {
  // Each item takes at least its line feed: more than the bytes left is a record cut short.
  if (count > lines.Left()) return recordCut;
  // The check above ties count to the bytes left, so a damaged number cannot ask for memory out of
  // proportion to the file.
  items.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const std::optional<std::string_view> line = lines.Next();
    if (!line) return recordCut;
    std::optional<std::string> item = unescaped(*line);
    if (!item) return recordBroken;
    items.push_back(std::move(*item));
  }
  return recordDone;
}

std::optional<bool> blockValue(std::string_view line) {
  if (line == "block yes") return true;
  if (line == "block no") return false;
  return std::nullopt;
}

// Reads a snapshot's body, after its "snapshot" line.
RecordRead readSnapshot(LineReader& lines, EditorContent& content) {
  // Throughout this function a missing line means cut and a line with the wrong words means
  // broken. Content may be half filled on either, and "absent" leaves a list untouched, so callers
  // pass a fresh one.
  const std::optional<std::string_view> block = lines.Next();
  if (!block) return recordCut;
  const std::optional<bool> on = blockValue(*block);
  if (!on) return recordBroken;
  content.netBlock = *on;
  for (pf::TextList& list : content.lists) {
    const std::optional<std::string_view> head = lines.Next();
    if (!head) return recordCut;
    if (*head == "absent") continue;
    if (!head->starts_with("items ")) return recordBroken;
    const std::optional<size_t> count = number<size_t>(head->substr(6));
    if (!count) return recordBroken;
    std::vector<std::string> items;
    if (const RecordRead r = readItems(lines, *count, items); r != recordDone) return r;
    list = pf::TextList(std::move(items));
  }
  return recordDone;
}

// A number that passes can index the lists directly.
std::optional<size_t> listNumberOf(std::string_view word) {
  const std::optional<size_t> n = number<size_t>(word);
  if (!n || *n >= editorListCount) return std::nullopt;
  return n;
}

// Reads and applies one record that starts with line.
RecordRead applyRecord(std::string_view line, LineReader& lines, Rebuilt& state) {
  if (const std::optional<bool> on = blockValue(line)) {
    state.netBlock = *on;
    return recordDone;
  }
  if (line == "snapshot") {
    // Read into a separate content first, so a snapshot cut short leaves the state as the records
    // before it made it.
    EditorContent content;
    if (const RecordRead r = readSnapshot(lines, content); r != recordDone) return r;
    state.Set(std::move(content));
    return recordDone;
  }
  const std::vector<std::string_view> w = words(line);
  if (w.size() == 2 && w[0] == "absent") {
    const std::optional<size_t> list = listNumberOf(w[1]);
    if (!list) return recordBroken;
    state.lists[*list].reset();
    return recordDone;
  }
  if (w.size() != 5 || w[0] != "splice") return recordBroken;
  const std::optional<size_t> list = listNumberOf(w[1]);
  const std::optional<size_t> from = number<size_t>(w[2]);
  const std::optional<size_t> removed = number<size_t>(w[3]);
  const std::optional<size_t> added = number<size_t>(w[4]);
  if (!list || !from || !removed || !added) return recordBroken;
  std::vector<std::string> items;
  // The items are read in full before the list is touched, so dropping a cut record leaves no
  // half-applied change.
  if (const RecordRead r = readItems(lines, *added, items); r != recordDone) return r;
  // A splice on an absent list creates it; "splice 0 0 0 0" makes list 0 present and empty.
  ChunkedList& target = state.lists[*list] ? *state.lists[*list] : state.lists[*list].emplace();
  // Compared by subtraction because from + removed could wrap around. With 10 items, from 8 and
  // removed 3 fail, as only 2 are left.
  if (*from > target.size() || *removed > target.size() - *from) return recordBroken;
  target.Splice(*from, *removed, items);
  return recordDone;
}

// Reads the line EncodeJournalStart writes: device, inode, size and modification time in decimal,
// then the digest in hexadecimal. One bad field rejects the line.
std::optional<DraftBase> baseOf(std::string_view line) {
  if (line == "base none") return DraftBase{};
  const std::vector<std::string_view> w = words(line);
  if (w.size() != 6 || w[0] != "base") return std::nullopt;
  DraftBase base;
  base.id.exists = true;
  const auto device = number<std::uint64_t>(w[1]);
  const auto inode = number<std::uint64_t>(w[2]);
  const auto size = number<std::int64_t>(w[3]);
  const auto mtime = number<std::int64_t>(w[4]);
  std::uint64_t digest = 0;
  const auto [end, ec] = std::from_chars(w[5].data(), w[5].data() + w[5].size(), digest, 16);
  if (!device || !inode || !size || !mtime || ec != std::errc() ||
      end != w[5].data() + w[5].size() || w[5].empty()) {
    return std::nullopt;
  }
  base.id.device = *device;
  base.id.inode = *inode;
  base.id.size = *size;
  base.id.mtimeNs = *mtime;
  base.digest = digest;
  return base;
}

}  // namespace

// FNV-1a over 8-byte words, then the tail: fast enough for a 256 MiB profile at start.
Digest::Digest(std::uint64_t size) : h(0xcbf29ce484222325ULL ^ size) {}

// Puts the bytes together lowest first by shifting, so the digest depends neither on the machine's
// byte order nor on alignment.
void Digest::word(const char* at) {
  std::uint64_t w = 0;
  for (size_t k = 0; k < 8; ++k)
    w |= std::uint64_t{static_cast<unsigned char>(at[k])} << (8 * k);
  h = (h ^ w) * 0x100000001b3ULL;
  // Multiplying carries changes only towards the high bits; this folds them back into the low
  // ones.
  h ^= h >> 29;
}

// The result does not depend on where the blocks are cut. Blocks of 5 and 6 bytes leave 5 pending,
// then complete a word with 3 more and leave 3 pending.
void Digest::Add(std::string_view block) {
  size_t i = 0;
  // A word that the block before began.
  while (pendingCount > 0 && pendingCount < 8 && i < block.size())
    pending[pendingCount++] = block[i++];
  if (pendingCount == 8) {
    word(pending);
    pendingCount = 0;
  }
  for (; i + 8 <= block.size(); i += 8)
    word(block.data() + i);
  for (; i < block.size(); ++i)
    pending[pendingCount++] = block[i];
}

// Works on a copy of h, so more blocks may be added afterwards.
std::uint64_t Digest::Value() const {
  std::uint64_t tail = h;
  for (size_t k = 0; k < pendingCount; ++k)
    tail = (tail ^ static_cast<unsigned char>(pending[k])) * 0x100000001b3ULL;
  return tail;
}

std::uint64_t DigestOf(std::string_view bytes) {
  Digest digest(bytes.size());
  digest.Add(bytes);
  return digest.Value();
}

// Without content the journal says "from base", which DecodeJournal refuses when the base does not
// exist; for such a base the caller must pass the lists.
std::string EncodeJournalStart(const DraftBase& base, std::int64_t made,
                               const std::optional<EditorContent>& content) {
  std::string out(firstLine);
  out += '\n';
  if (!base.id.exists) {
    out += "base none\n";
  } else {
    char digest[17];
    // 64 bits take at most 16 hexadecimal digits. to_chars writes no terminator, hence the string
    // built up to end.
    const auto [end, ec] = std::to_chars(digest, digest + 16, base.digest, 16);
    out += "base " + std::to_string(base.id.device) + " " + std::to_string(base.id.inode) + " " +
           std::to_string(base.id.size) + " " + std::to_string(base.id.mtimeNs) + " " +
           std::string(digest, end) + "\n";
  }
  out += "made " + std::to_string(made) + "\n";
  if (content) {
    appendSnapshot(out, *content);
  } else {
    out += "from base\n";
  }
  return out;
}

JournalState StateOf(const EditorContent& content) {
  JournalState state;
  state.netBlock = content.netBlock;
  for (size_t i = 0; i < content.lists.size(); ++i) {
    const pf::TextList& list = content.lists[i];
    if (!list) continue;
    std::vector<std::uint64_t>& hashes = state.lists[i].emplace();
    hashes.reserve(list.size());
    for (std::string_view item : list)
      hashes.push_back(itemHash(item));
  }
  return state;
}

// Returns an empty string when nothing changed. State moves on here, before the records are
// stored; if storing them fails, it no longer describes the file and later records would not fit.
std::string EncodeChanges(JournalState& state, const EditorContent& content) {
  std::string out;
  if (state.netBlock != content.netBlock) out += content.netBlock ? "block yes\n" : "block no\n";
  state.netBlock = content.netBlock;
  for (size_t l = 0; l < content.lists.size(); ++l) {
    const pf::TextList& list = content.lists[l];
    ListHashes& before = state.lists[l];
    if (!list) {
      if (before) out += "absent " + std::to_string(l) + "\n";
      before.reset();
      continue;
    }
    std::vector<std::uint64_t> now;
    now.reserve(list.size());
    for (std::string_view item : list)
      now.push_back(itemHash(item));
    // Lets an absent list be compared as an empty one.
    static const std::vector<std::uint64_t> none;
    const std::vector<std::uint64_t>& old = before ? *before : none;
    const size_t n = now.size();
    // One splice per list covers everything between the equal start and the equal end. From a b c
    // d to a x d, start and end are both 1, giving "from 1, remove 2, add 1" and the item x.
    // Changes to both the first and last item rewrite the whole list.
    size_t start = 0;
    while (start < old.size() && start < n && old[start] == now[start])
      ++start;
    size_t end = 0;  // items equal at the ends, after start
    // Stopping short of start keeps the two equal parts from overlapping. From a a to a, start is
    // 1 and end stays 0, so one item is removed; counting the same a twice would make added wrap
    // below zero.
    while (end < old.size() - start && end < n - start &&
           old[old.size() - 1 - end] == now[n - 1 - end]) {
      ++end;
    }
    // The test of before records a list that has just appeared empty, which the sizes alone would
    // not show.
    if (!before || start + end != old.size() || start + end != n) {
      const size_t added = n - start - end;
      out += "splice " + std::to_string(l) + " " + std::to_string(start) + " " +
             std::to_string(old.size() - start - end) + " " + std::to_string(added) + "\n";
      for (size_t i = start; i < start + added; ++i)
        appendEscaped(out, list[i]);
    }
    // Must come last, as old refers to the vector replaced here.
    before = std::move(now);
  }
  return out;
}

rt::Result<DecodedDraft> DecodeJournal(
    std::string_view bytes,
    const std::function<rt::Result<EditorContent>(const DraftBase&)>& loadBase) {
  const auto broken = [](const std::string& what) { return rt::Error{"not a draft: " + what}; };
  LineReader lines(bytes);
  const std::optional<std::string_view> head = lines.Next();
  DecodedDraft out;
  if (head == firstLineBefore) {
    // The lists alone, as a snapshot's body, nothing after them; no base named.
    if (readSnapshot(lines, out.content) != recordDone || !lines.AtEnd()) {
      return broken("its lists are cut short");
    }
    return out;
  }
  if (head != firstLine) return broken("no \"vesk-tui draft 2\" line");
  const std::optional<std::string_view> baseLine = lines.Next();
  const std::optional<DraftBase> base = baseLine ? baseOf(*baseLine) : std::nullopt;
  if (!base) return broken("no base line");
  out.base = *base;
  const std::optional<std::string_view> madeLine = lines.Next();
  const std::optional<std::int64_t> made = madeLine && madeLine->starts_with("made ")
                                               ? number<std::int64_t>(madeLine->substr(5))
                                               : std::nullopt;
  if (!made) return broken("no start time");
  out.made = *made;

  Rebuilt state;
  const std::optional<std::string_view> first = lines.Next();
  if (first == "from base") {
    if (!out.base.id.exists) return broken("a base that does not exist");
    // Called only for a journal that starts from its base; a failure to load it is passed on as it
    // is.
    rt::Result<EditorContent> content = loadBase(out.base);
    if (!content.Ok()) return content.Err();
    state.Set(std::move(content).Value());
  } else if (first == "snapshot") {
    EditorContent content;
    if (readSnapshot(lines, content) != recordDone) return broken("its lists are cut short");
    state.Set(std::move(content));
  } else {
    return broken("no lists");
  }
  size_t records = 0;
  while (!lines.AtEnd()) {
    const std::optional<std::string_view> line = lines.Next();
    if (!line) break;  // a last record cut short: the write stopped part way
    const RecordRead r = applyRecord(*line, lines, state);
    // The lists stay as the last complete record left them. Nothing may be appended after a cut
    // record, since its missing items would be taken from the new lines.
    if (r == recordCut) break;
    if (r == recordBroken) return broken("record " + std::to_string(records + 1) + " is broken");
    ++records;
  }
  out.content = state.Take();
  return out;
}

}  // namespace tui
