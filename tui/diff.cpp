#include "tui/diff.h"

#include <dtl/dtl.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "runtime/sequence.h"
#include "tui/line_feeds.h"

namespace tui {
namespace {

using Lines = std::vector<std::string_view>;

Lines splitLines(std::string_view text) {
  Lines lines;
  if (text.empty()) return lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
    if (start == text.size()) return lines;  // a last line feed ends the last line
  }
}

std::string hunkHeader(long long a, long long b, long long c, long long d) {
  return "@@ -" + std::to_string(a) + "," + std::to_string(b) + " +" + std::to_string(c) + "," +
         std::to_string(d) + " @@";
}

// The steps of a shortest edit script: a line of both, one removed from the first or one
// added from the second.
enum class Step : std::int8_t { same, removed, added };

// A shortest edit script of a and b with at most maxEdits removals and additions (Myers'
// greedy walk over diagonals, keeping each round's furthest reaches to walk back along),
// or nothing when more are needed. Its cost is about the lines times the edits, so a long
// region with few changes is cheap.
std::optional<std::vector<Step>> editScript(const Lines& a, const Lines& b, size_t maxEdits) {
  const auto n = static_cast<std::ptrdiff_t>(a.size());
  const auto m = static_cast<std::ptrdiff_t>(b.size());
  const auto most = static_cast<std::ptrdiff_t>(maxEdits);
  std::vector<std::ptrdiff_t> reach(static_cast<size_t>(2 * most + 3), 0);
  const auto at = [&](std::ptrdiff_t k) -> std::ptrdiff_t& {
    return reach[static_cast<size_t>(k + most + 1)];
  };
  std::vector<std::vector<std::ptrdiff_t>> rounds;  // round d's reaches, k from -d to d
  std::ptrdiff_t found = -1;
  for (std::ptrdiff_t d = 0; d <= most && found < 0; ++d) {
    for (std::ptrdiff_t k = -d; k <= d; k += 2) {
      std::ptrdiff_t x = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
      std::ptrdiff_t y = x - k;
      while (x < n && y < m && a[static_cast<size_t>(x)] == b[static_cast<size_t>(y)]) {
        ++x;
        ++y;
      }
      at(k) = x;
      if (x >= n && y >= m) found = d;
    }
    rounds.emplace_back(reach.begin() + (most + 1 - d), reach.begin() + (most + 2 + d));
  }
  if (found < 0) return std::nullopt;

  std::vector<Step> script;
  std::ptrdiff_t x = n;
  std::ptrdiff_t y = m;
  for (std::ptrdiff_t d = found; d > 0; --d) {
    const std::vector<std::ptrdiff_t>& before = rounds[static_cast<size_t>(d - 1)];
    const auto prev = [&](std::ptrdiff_t k) { return before[static_cast<size_t>(k + d - 1)]; };
    const std::ptrdiff_t k = x - y;
    const bool down = k == -d || (k != d && prev(k - 1) < prev(k + 1));
    const std::ptrdiff_t fromX = down ? prev(k + 1) : prev(k - 1);
    const std::ptrdiff_t fromY = fromX - (down ? k + 1 : k - 1);
    const std::ptrdiff_t startX = down ? fromX : fromX + 1;
    for (; x > startX; --x, --y)
      script.push_back(Step::same);
    script.push_back(down ? Step::added : Step::removed);
    x = fromX;
    y = fromY;
  }
  for (; x > 0; --x)
    script.push_back(Step::same);
  std::reverse(script.begin(), script.end());
  return script;
}

// The hunks of script over a and b, with context lines around each change, their lines
// numbered from offset + 1; hunks whose context would meet are one.
void appendHunks(const std::vector<Step>& script, const Lines& a, const Lines& b, long long offset,
                 size_t context, LineDiff& diff) {
  size_t i = 0;
  while (i < script.size()) {
    while (i < script.size() && script[i] == Step::same)
      ++i;
    if (i == script.size()) return;
    // The hunk runs from context steps before this change to context steps after the last
    // change that follows within twice the context.
    const size_t first = i - std::min(i, context);
    size_t last = i;  // the last change
    for (size_t j = i; j < script.size() && j <= last + 2 * context; ++j) {
      if (script[j] != Step::same) last = j;
    }
    const size_t end = std::min(script.size(), last + 1 + context);
    long long lineA = 0;
    long long lineB = 0;
    for (size_t j = 0; j < first; ++j) {
      lineA += script[j] != Step::added ? 1 : 0;
      lineB += script[j] != Step::removed ? 1 : 0;
    }
    const size_t header = diff.lines.size();
    diff.lines.push_back({DiffLine::lineHunk, ""});
    long long countA = 0;
    long long countB = 0;
    for (size_t j = first; j < end; ++j) {
      const auto ia = static_cast<size_t>(lineA + countA);
      const auto ib = static_cast<size_t>(lineB + countB);
      if (script[j] == Step::same) {
        diff.lines.push_back({DiffLine::lineContext, std::string(a[ia])});
        ++countA;
        ++countB;
      } else if (script[j] == Step::removed) {
        diff.lines.push_back({DiffLine::lineRemoved, std::string(a[ia])});
        ++countA;
        ++diff.removed;
      } else {
        diff.lines.push_back({DiffLine::lineAdded, std::string(b[ib])});
        ++countB;
        ++diff.added;
      }
    }
    diff.lines[header].text = hunkHeader(offset + lineA + 1, countA, offset + lineB + 1, countB);
    i = end;
  }
}

// The number of bytes at the start of text that hold its first lines, up to count of them
// counted back from the line that holds byte at: where text may be cut, keeping count
// lines before at.
size_t linesBefore(std::string_view text, size_t at, size_t count) {
  size_t cut = at;
  for (size_t n = 0; n <= count && cut > 0; ++n) {
    const size_t feed = text.rfind('\n', cut - 1);
    cut = feed == std::string_view::npos ? 0 : feed;
    if (n == count || cut == 0) break;
  }
  return cut == 0 ? 0 : cut + 1;
}

// How many bytes a and b hold alike from offset from on, up to to: counted from their
// starts, or with fromEnd back from their ends. Blocks at a time through memcmp, then byte
// by byte in the block that differs.
size_t alikeFrom(std::string_view a, std::string_view b, size_t from, size_t to, bool fromEnd) {
  constexpr size_t block = 4096;
  const auto blockAlike = [&](size_t at) {
    const char* inA = fromEnd ? a.data() + a.size() - at - block : a.data() + at;
    const char* inB = fromEnd ? b.data() + b.size() - at - block : b.data() + at;
    return std::memcmp(inA, inB, block) == 0;
  };
  const auto byteAlike = [&](size_t at) {
    return fromEnd ? a[a.size() - 1 - at] == b[b.size() - 1 - at] : a[at] == b[at];
  };
  size_t at = from;
  while (at + block <= to && blockAlike(at))
    at += block;
  while (at < to && byteAlike(at))
    ++at;
  return at;
}

// alikeFrom(a, b, 0, most, fromEnd). Documents of megabytes are compared in runs of blocks
// by a few threads at once, each taking the next run, until a run that differs is found:
// every run before the first that differs has been compared, whichever thread took it, as
// the runs are handed out in order.
size_t alikeRun(std::string_view a, std::string_view b, size_t most, bool fromEnd) {
  constexpr size_t worthThreads = size_t{4} << 20;
  constexpr size_t runSize = size_t{256} << 10;  // a whole number of blocks
  constexpr size_t helpers = 2;
  if (most < worthThreads) return alikeFrom(a, b, 0, most, fromEnd);
  const size_t runs = most / runSize;
  std::atomic<size_t> next{0};
  std::atomic<size_t> firstUnlike{runs};  // runs: none differs
  const auto compare = [&] {
    for (;;) {
      const size_t k = next.fetch_add(1);
      if (k >= runs || k > firstUnlike.load()) return;
      if (alikeFrom(a, b, k * runSize, (k + 1) * runSize, fromEnd) == (k + 1) * runSize) continue;
      size_t seen = firstUnlike.load();
      while (k < seen && !firstUnlike.compare_exchange_weak(seen, k)) {
      }
    }
  };
  std::vector<std::thread> threads;
  try {
    for (size_t i = 0; i < helpers; ++i)
      threads.emplace_back(compare);
  } catch (const std::system_error&) {
    // no more threads: the runs left are compared here
  }
  compare();
  for (std::thread& t : threads)
    t.join();
  // The bytes alike go on into the first run that differs, or past the last whole run.
  const size_t first = firstUnlike.load();
  return alikeFrom(a, b, first * runSize, first < runs ? (first + 1) * runSize : most, fromEnd);
}

// Lines both documents start and end with, far from any change, are no part of a diff:
// they are cut off as bytes before the documents are split into lines, keeping lines of
// context on each side. Returns the lines cut from the start.
size_t cutCommonEnds(std::string_view& a, std::string_view& b, size_t context) {
  const size_t shorter = std::min(a.size(), b.size());
  const size_t same = alikeRun(a, b, shorter, false);
  if (same == a.size() && same == b.size()) return 0;
  size_t head = linesBefore(a, same, context);
  // The documents' last bytes alike: cut at a line start after them, context lines on.
  const size_t tail = alikeRun(a, b, shorter - head, true);
  size_t keep = 0;  // bytes of the common end kept, up to the start of a line
  for (size_t n = 0; n <= context && keep < tail; ++n) {
    const size_t feed = a.find('\n', a.size() - tail + keep);
    if (feed == std::string_view::npos) {
      keep = tail;
      break;
    }
    keep = feed + 1 - (a.size() - tail);
  }
  const size_t cutEnd = tail - std::min(tail, keep);
  const size_t lines = LineFeeds(a.substr(0, head));
  a = a.substr(head, a.size() - head - cutEnd);
  b = b.substr(head, b.size() - head - cutEnd);
  return lines;
}

}  // namespace

LineDiff DiffDocuments(std::string_view before, std::string_view after) {
  constexpr size_t context = 3;
  const auto cutLines = static_cast<long long>(cutCommonEnds(before, after, context + 1));
  const Lines a = splitLines(before);
  const Lines b = splitLines(after);
  // The lines both documents start and end with are no part of any change; most edits
  // leave nearly all of a document there, whatever its size.
  const auto [head, tail] = rt::CommonEndsOf(a, b);

  LineDiff diff;
  const auto removedRegion = static_cast<std::int64_t>(a.size() - head - tail);
  const auto addedRegion = static_cast<std::int64_t>(b.size() - head - tail);
  if (removedRegion == 0 && addedRegion == 0) return diff;
  // The changed region with up to three lines of context on each side, so that the hunks
  // carry their context; their line numbers are counted from the region's start.
  const size_t from = head - std::min(head, context);
  const size_t contextAfter = std::min(tail, context);
  const Lines regionA(a.begin() + static_cast<std::ptrdiff_t>(from),
                      a.end() - static_cast<std::ptrdiff_t>(tail - contextAfter));
  const Lines regionB(b.begin() + static_cast<std::ptrdiff_t>(from),
                      b.end() - static_cast<std::ptrdiff_t>(tail - contextAfter));
  if (removedRegion + addedRegion > diffLineBound) {
    // A long region is diffed only if few edits make it (an item removed near the start of
    // a long list and one added at its end); the bound on the work keeps this as quick as
    // a diff within diffLineBound.
    const size_t lines = regionA.size() + regionB.size();
    const size_t maxEdits = std::min<size_t>(diffLineBound / 2, diffWorkBound / lines);
    if (std::optional<std::vector<Step>> script = editScript(regionA, regionB, maxEdits)) {
      appendHunks(*script, regionA, regionB, cutLines + static_cast<long long>(from), context,
                  diff);
      return diff;
    }
    diff.tooLarge = true;
    diff.removed = removedRegion;
    diff.added = addedRegion;
    return diff;
  }
  dtl::Diff<std::string_view, Lines> d(regionA, regionB);
  d.compose();
  d.composeUnifiedHunks();
  const auto offset = cutLines + static_cast<long long>(from);
  for (const auto& hunk : d.getUniHunks()) {
    diff.lines.push_back(
        {DiffLine::lineHunk, hunkHeader(hunk.a + offset, hunk.b, hunk.c + offset, hunk.d)});
    for (const auto& part : {&hunk.common[0], &hunk.change, &hunk.common[1]}) {
      for (const auto& [line, info] : *part) {
        DiffLine::Kind kind = DiffLine::lineContext;
        if (info.type == dtl::SES_DELETE) {
          kind = DiffLine::lineRemoved;
          ++diff.removed;
        } else if (info.type == dtl::SES_ADD) {
          kind = DiffLine::lineAdded;
          ++diff.added;
        }
        diff.lines.push_back({kind, std::string(line)});
      }
    }
  }
  return diff;
}

}  // namespace tui
