// A line diff between two documents, as unified hunks with a few lines of context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tui {

/// One line of a diff.
struct DiffLine {
  enum Kind : std::int8_t { lineHunk, lineContext, lineRemoved, lineAdded };
  Kind kind = lineContext;
  std::string text;  // the line without its line feed; for a hunk, its "@@ ... @@" header
};

/// The difference between two documents.
struct LineDiff {
  /// The hunks' lines in order; empty when the documents are equal or the change is too
  /// large to show.
  std::vector<DiffLine> lines;
  std::int64_t removed = 0;  // lines of the first document the diff removes
  std::int64_t added = 0;    // lines of the second one it adds
  /// True when the changed region holds more lines than a full diff is computed for and
  /// more edits than a bounded search finds: removed and added then count the lines of
  /// that region on each side, lines is empty.
  bool tooLarge = false;
};

/// The most lines the changed region of both documents together may hold for a full line-
/// by-line diff. Past it a diff is made only if it needs few edits: at most
/// diffWorkBound / (the region's lines) of them (and at most diffLineBound / 2), else only
/// its size is given, so a diff never takes long.
inline constexpr std::int64_t diffLineBound = 2000;
inline constexpr size_t diffWorkBound = 4'000'000;

/// The lines of before and after compared: lines common to both ends are set aside first,
/// the rest is diffed with three lines of context around each change (hunks whose context
/// would meet are one).
LineDiff DiffDocuments(std::string_view before, std::string_view after);

}  // namespace tui
