// Cutting one line to the screen so that the cut shows: a mark stands where text is left
// out, and no character is ever split.
#pragma once

#include <string>
#include <string_view>

namespace rt {

/// The mark of text left out: "…", or "..." where the locale's character set is not UTF-8.
std::string_view Ellipsis();

/// line (escape sequences allowed) in at most width cells: as it is when it fits, else cut
/// before the first character that leaves no room for the mark, which stands there in the
/// style in force; the escape sequences after the cut are kept, so styles still end. Where
/// only spaces lie past the width (a filled box or column), they are cut with no mark.
std::string ElideEnd(std::string_view line, int width);

/// line (no escape sequences) in at most width cells with its end kept: as it is when it
/// fits, else the mark and the longest end of it that fits after the mark.
std::string ElideStart(std::string_view line, int width);

/// line (no escape sequences) in at most width cells, keeping its end: the first path in it
/// (from its first "/", its directories up to a name that holds a space or the last name)
/// gives up the run of whole directories that leaves the most of it, the run furthest left
/// of equals ("/home/me/…/profiles/x.json (day)");
/// when that is not enough, the words before the path (where they take at most half the
/// width) and the path and what follows it cut by ElideStart. A line with no directory to
/// give up is cut as ElideEnd cuts it.
std::string ElidePath(std::string_view line, int width);

}  // namespace rt
