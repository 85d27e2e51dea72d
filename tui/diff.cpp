#include "tui/diff.h"

#include <dtl/dtl.hpp>

#include <algorithm>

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

}  // namespace

LineDiff DiffDocuments(std::string_view before, std::string_view after) {
  const Lines a = splitLines(before);
  const Lines b = splitLines(after);
  // The lines both documents start and end with are no part of any change; most edits
  // leave nearly all of a document there, whatever its size.
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head])
    ++head;
  size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
    ++tail;

  LineDiff diff;
  const auto removedRegion = static_cast<std::int64_t>(a.size() - head - tail);
  const auto addedRegion = static_cast<std::int64_t>(b.size() - head - tail);
  if (removedRegion == 0 && addedRegion == 0) return diff;
  if (removedRegion + addedRegion > diffLineBound) {
    diff.tooLarge = true;
    diff.removed = removedRegion;
    diff.added = addedRegion;
    return diff;
  }

  // The changed region with up to three lines of context on each side, so that the hunks
  // carry their context; their line numbers are counted from the region's start.
  constexpr size_t context = 3;
  const size_t from = head - std::min(head, context);
  const size_t after_ = std::min(tail, context);
  const Lines regionA(a.begin() + static_cast<std::ptrdiff_t>(from),
                      a.end() - static_cast<std::ptrdiff_t>(tail - after_));
  const Lines regionB(b.begin() + static_cast<std::ptrdiff_t>(from),
                      b.end() - static_cast<std::ptrdiff_t>(tail - after_));
  dtl::Diff<std::string_view, Lines> d(regionA, regionB);
  d.compose();
  d.composeUnifiedHunks();
  const auto offset = static_cast<long long>(from);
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
